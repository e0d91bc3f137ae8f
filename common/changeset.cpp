/*
 * Builds change sets from a store's edit journal and turns them into JSON text and back.
 * fromJournal reads the journal rows and hands them to netChanges. netChanges filters them by the
 * span and folds them per table, key text and column into one entry with the first old value and
 * the last new value. It drops fields that end where they began and sorts what is left. write lays
 * the entries out by hand, one per line, and read parses that text back, checking the format, the
 * version and every entry, and stopping at the first fault.
 */
#include "common/changeset.h"
#include "engine/session.h"
#include "engine/store.h"
#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <algorithm>
#include <map>
#include <tuple>

namespace kvt::changeset {

namespace {

// Times are written from toUTC(), so the trailing Z holds; read parses them back with
// Qt::ISODateWithMs and turns the result to UTC again.
const QString TimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ");

QString jsonString(const QString &s) {
    // One array of one string, its brackets cut off: the string escaped as JSON escapes it.
    const QByteArray a = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    // Compact output of a one-string array is ["..."], so cutting the first and last byte leaves
    // the quoted, escaped string; for a"b it gives "a\"b", quotes included.
    return QString::fromUtf8(a.mid(1, a.size() - 2));
}

QString jsonValue(const QVariant &v) {
    // Any non-null value goes out as a JSON string through toString, so a number is written
    // quoted; only a null variant becomes a bare null.
    return v.isNull() ? QStringLiteral("null") : jsonString(v.toString());
}

QVariant textOrNull(const QJsonValue &v) {
    // A JSON null becomes a null variant still typed as QString, so isNull holds for it; anything
    // else is taken as text.
    return v.isNull() ? QVariant(QMetaType(QMetaType::QString)) : v.toString();
}

// Null matches only null; other values compare as text, so the integer 1 and the string "1" count
// as the same, which lets netChanges drop a field set back to its old value.
bool sameValue(const QVariant &a, const QVariant &b) {
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a.toString() == b.toString();
}

} // namespace

// Walks the key text once, column by column. For columns RepName, RctGroup and "RepName=Q1;
// RctGroup=G1", the head "RepName=" moves pos to 8, "; RctGroup=" is found at 10 and gives "Q1",
// and pos moves to 12. "RctGroup=" then moves pos to 21, and the last column takes the rest, "G1".
bool splitKey(const QString &keyText, const QStringList &keyColumns, QStringList &values) {
    values.clear();
    int pos = 0;
    for (int i = 0; i < keyColumns.size(); ++i) {
        const QString head = keyColumns[i] + QLatin1Char('=');
        if (!keyText.mid(pos).startsWith(head))
            return false;
        pos += int(head.size());
        int end = int(keyText.size());
        if (i + 1 < keyColumns.size()) {
            // A value may hold "; " itself: the next column's name after it ends the value.
            end = int(keyText.indexOf(QStringLiteral("; ") + keyColumns[i + 1] + QLatin1Char('='), pos));
            if (end < 0)
                return false;
        }
        values << keyText.mid(pos, end - pos);
        // Skips the "; " separator; after the last column pos passes the end, and the loop stops
        // anyway.
        pos = end + 2;
    }
    // An empty column list gives false, which sends netChanges to its one-value fallback.
    return !keyColumns.isEmpty();
}

// The inverse of splitKey; a column with no value at its index gets an empty text.
QString keyText(const Entry &e) {
    QStringList parts;
    for (int i = 0; i < e.keyColumns.size(); ++i)
        parts << e.keyColumns[i] + QLatin1Char('=') + e.keyValues.value(i);
    return parts.join(QStringLiteral("; "));
}

QString shown(const QVariant &v) {
    return journal::valueText(v);
}

QVector<Entry> netChanges(const QVector<journal::Entry> &journal, const Span &span,
                          const std::function<QStringList(const QString &table)> &keyColumns) {
    QVector<journal::Entry> kept;
    for (const journal::Entry &j : journal) {
        // since is inclusive and until exclusive, so two adjacent spans never both keep one
        // change.
        if (span.since.isValid() && j.time < span.since)
            continue;
        if (span.until.isValid() && j.time >= span.until)
            continue;
        if (!span.user.isEmpty() && j.user != span.user)
            continue;
        // The table is matched in any letter case but the key text exactly; the key is only
        // checked when a table is given.
        if (!span.table.isEmpty() &&
            (j.table.compare(span.table, Qt::CaseInsensitive) != 0 || j.key != span.key))
            continue;
        kept << j;
    }
    // Oldest first: the journal's own numbers give the order in which the changes were made.
    std::sort(kept.begin(), kept.end(),
              [](const journal::Entry &a, const journal::Entry &b) { return a.id < b.id; });
    using Field = std::tuple<QString, QString, QString>; // table, key text, column
    // Ordered by table, key text and column; since kept is sorted by id, the first entry made for
    // a field holds its oldest old value, and each later change only overwrites new value, author
    // and time. For A→B then B→C the result is A→C; for A→B then B→A it is dropped below.
    std::map<Field, Entry> net;
    // Caches the callback's answer per lower-cased table name, so it runs once per table whatever
    // the letter case; an empty answer is cached too.
    QHash<QString, QStringList> columnsOf;
    for (const journal::Entry &j : kept) {
        const Field f{j.table, j.key, j.column};
        auto it = net.find(f);
        if (it == net.end()) {
            Entry e;
            e.table = j.table;
            const QString lower = j.table.toLower();
            if (!columnsOf.contains(lower))
                columnsOf.insert(lower, keyColumns ? keyColumns(j.table) : QStringList());
            e.keyColumns = columnsOf.value(lower);
            // A key that does not split, or a table with no known columns, is kept as one unnamed
            // column holding the whole key text.
            if (!splitKey(j.key, e.keyColumns, e.keyValues)) {
                e.keyColumns = QStringList{QString()};
                e.keyValues = QStringList{j.key};
            }
            e.field = j.column;
            e.oldValue = j.oldValue;
            it = net.emplace(f, e).first;
        }
        it->second.newValue = j.newValue;
        it->second.user = j.user;
        it->second.host = j.host;
        it->second.time = j.time;
    }
    QVector<Entry> out;
    for (auto &[field, e] : net) {
        if (sameValue(e.oldValue, e.newValue))
            continue;
        // The report filter runs after netting; an entry whose key columns lack RepName, such as a
        // fallback entry, never passes it.
        if (!span.reports.isEmpty()) {
            const int at = int(e.keyColumns.indexOf(QStringLiteral("RepName")));
            if (at < 0 || !span.reports.contains(e.keyValues.value(at)))
                continue;
        }
        out << e;
    }
    // Orders by table, then the key values as a list, then field, all by plain text comparison.
    std::stable_sort(out.begin(), out.end(), [](const Entry &a, const Entry &b) {
        return std::tie(a.table, a.keyValues, a.field) < std::tie(b.table, b.keyValues, b.field);
    });
    return out;
}

ChangeSet fromJournal(Store &store, const QString &dir, const Span &span) {
    ChangeSet set;
    // The source is filled before the journal check, so even an empty set names where it came
    // from.
    set.source = {QDir(dir).absolutePath(), journal::hostName(), store.displayName()};
    if (!store.hasTable(QString::fromLatin1(journal::TableName)))
        return set;
    // journal::read is narrowed by table, key and since only; netChanges applies the whole span
    // again, including until, user and reports.
    const QVector<journal::Entry> entries =
        journal::read(store.connection(), span.table, span.key, span.since);
    set.entries = netChanges(entries, span, [&](const QString &table) {
        const StoredTable *t = store.findTable(Database::sqlTableName(table));
        // A table the store does not hold gives no key columns, and netChanges then falls back to
        // the key text.
        return t ? t->primaryKey() : QStringList();
    });
    return set;
}

QByteArray write(const ChangeSet &set) {
    QString out;
    // The version goes out as a bare number, which read requires.
    out += QStringLiteral("{\n\"format\": %1,\n\"version\": %2,\n")
               .arg(jsonString(QString::fromLatin1(FormatName)))
               .arg(set.version);
    out += QStringLiteral("\"source\": {\"dir\": %1, \"host\": %2, \"store\": %3},\n")
               .arg(jsonString(set.source.dir), jsonString(set.source.host), jsonString(set.source.store));
    out += QStringLiteral("\"entries\": [");
    for (int i = 0; i < set.entries.size(); ++i) {
        const Entry &e = set.entries[i];
        QStringList key;
        // Key members follow keyColumns, so a set made from the journal lists them in key order.
        for (int k = 0; k < e.keyColumns.size(); ++k)
            key << jsonString(e.keyColumns[k]) + QStringLiteral(": ") + jsonString(e.keyValues.value(k));
        // One entry a line, its members in a fixed order: two sets compare line by line.
        out += (i ? QStringLiteral(",\n") : QStringLiteral("\n")) +
               QStringLiteral("{\"table\": %1, \"key\": {%2}, \"field\": %3, \"old\": %4, \"new\": %5, "
                              "\"user\": %6, \"host\": %7, \"time\": %8}")
                   .arg(jsonString(e.table), key.join(QStringLiteral(", ")), jsonString(e.field),
                        jsonValue(e.oldValue), jsonValue(e.newValue), jsonString(e.user), jsonString(e.host),
                        jsonString(e.time.toUTC().toString(TimeFormat)));
    }
    // An empty set closes as "[]" with no blank line inside.
    out += set.entries.isEmpty() ? QStringLiteral("]\n}\n") : QStringLiteral("\n]\n}\n");
    return out.toUtf8();
}

bool read(const QByteArray &text, ChangeSet &set, QString &error) {
    // The set is reset first; on failure it may still hold the entries read before the fault.
    set = ChangeSet();
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &pe);
    if (pe.error != QJsonParseError::NoError) {
        // The line of the fault, which in this format is the entry's own line.
        const int line = int(text.left(pe.offset).count('\n')) + 1;
        error =
            QStringLiteral("it is not a readable change set: %1 on line %2").arg(pe.errorString()).arg(line);
        return false;
    }
    const QJsonObject root = doc.object();
    // doc.object() of an array document is empty, so the isObject check is what refuses a
    // top-level array.
    if (!doc.isObject() || root.value(QStringLiteral("format")).toString() != QLatin1String(FormatName)) {
        error = QStringLiteral("it is not a change set of the report editor");
        return false;
    }
    const QJsonValue version = root.value(QStringLiteral("version"));
    // A missing, textual or fractional version is refused, since toInt gives 0 for a double that
    // is not a whole number.
    if (!version.isDouble() || version.toInt() < 1) {
        error = QStringLiteral("it names no format version");
        return false;
    }
    set.version = version.toInt();
    if (set.version > FormatVersion) {
        error = QStringLiteral("it is of format version %1, newer than this program reads (%2); use a newer "
                               "kvt-datadir")
                    .arg(set.version)
                    .arg(FormatVersion);
        return false;
    }
    // The source is optional; missing members become empty texts.
    const QJsonObject source = root.value(QStringLiteral("source")).toObject();
    set.source = {source.value(QStringLiteral("dir")).toString(),
                  source.value(QStringLiteral("host")).toString(),
                  source.value(QStringLiteral("store")).toString()};
    const QJsonValue entries = root.value(QStringLiteral("entries"));
    if (!entries.isArray()) {
        error = QStringLiteral("it holds no list of entries");
        return false;
    }
    const QJsonArray list = entries.toArray();
    for (int i = 0; i < list.size(); ++i) {
        const QJsonObject o = list[i].toObject();
        Entry e;
        // Builds the message from the raw object, since e may still be half filled, e.g. "entry 3
        // (RepCtrl.DB [RepName=Q1]) names no field". It always returns false, so each "return
        // fault" ends read.
        const auto fault = [&](const QString &what) {
            QString row = o.value(QStringLiteral("table")).toString();
            const QJsonObject key = o.value(QStringLiteral("key")).toObject();
            QStringList parts;
            for (auto it = key.begin(); it != key.end(); ++it)
                parts << it.key() + QLatin1Char('=') + it.value().toString();
            if (!parts.isEmpty())
                row += QStringLiteral(" [") + parts.join(QStringLiteral("; ")) + QLatin1Char(']');
            error = QStringLiteral("entry %1%2 %3")
                        .arg(i + 1)
                        .arg(row.isEmpty() ? QString() : QStringLiteral(" (") + row + QLatin1Char(')'), what);
            return false;
        };
        if (!list[i].isObject())
            return fault(QStringLiteral("is not an entry"));
        e.table = o.value(QStringLiteral("table")).toString();
        e.field = o.value(QStringLiteral("field")).toString();
        if (e.table.isEmpty())
            return fault(QStringLiteral("names no table"));
        if (e.field.isEmpty())
            return fault(QStringLiteral("names no field"));
        const QJsonValue key = o.value(QStringLiteral("key"));
        if (!key.isObject() || key.toObject().isEmpty())
            return fault(QStringLiteral("names no row key"));
        // The key's columns come sorted by name here; the applying side puts them in key order.
        const QJsonObject keyObject = key.toObject();
        for (auto it = keyObject.begin(); it != keyObject.end(); ++it) {
            if (!it.value().isString())
                return fault(QStringLiteral("has a row key whose value is not a text"));
            e.keyColumns << it.key();
            e.keyValues << it.value().toString();
        }
        // Both members must be present, either as a text or as null; a missing member or a number
        // is refused.
        for (const char *member : {"old", "new"}) {
            const QJsonValue v = o.value(QLatin1String(member));
            if (!v.isString() && !v.isNull())
                return fault(QStringLiteral("has no %1 value (a text or null)").arg(QLatin1String(member)));
        }
        e.oldValue = textOrNull(o.value(QStringLiteral("old")));
        e.newValue = textOrNull(o.value(QStringLiteral("new")));
        e.user = o.value(QStringLiteral("user")).toString();
        e.host = o.value(QStringLiteral("host")).toString();
        e.time = QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
        // A missing or malformed time refuses the entry rather than leaving it invalid.
        if (!e.time.isValid())
            return fault(QStringLiteral("has no time of change"));
        e.time = e.time.toUTC();
        set.entries << e;
    }
    return true;
}

} // namespace kvt::changeset
