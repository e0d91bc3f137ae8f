#include "tools/datadirdiff.h"
#include "engine/errors.h"
#include "reportdef/schema.h"
#include "tools/datadirrows.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <algorithm>
#include <deque>

namespace kvt::datadir {

int diffBatchRows = 20000;

namespace {

struct Difference {
    enum Kind { OnlyA, OnlyB, Changed };
    QString table; // file name
    QStringList keyColumns;
    QStringList keyValues;
    Kind kind = Changed;
    QString field;
    QString a, b; // as shown
};

/// Rows of a table in key order, read a batch at a time, so that a table of millions of rows is
/// compared without being held whole.
class KeyOrderedRows {
public:
    KeyOrderedRows(Store &store, const StoredTable &table, const QStringList &columns, int keyCount)
        : m_store(store), m_keyCount(keyCount) {
        QStringList cols, order, keys, marks;
        for (const QString &c : columns)
            cols << store.quoted(c);
        for (int i = 0; i < keyCount; ++i) {
            const QString k = store.inCodeOrder(store.quoted(columns[i]));
            order << k;
            keys << k;
            marks << QStringLiteral("?");
        }
        const QString head =
            QStringLiteral("select %1 from %2").arg(cols.join(QLatin1Char(',')), store.quoted(table.name));
        const QString tail =
            QStringLiteral(" order by %1 limit %2").arg(order.join(QLatin1Char(','))).arg(diffBatchRows);
        m_first = head + tail;
        m_after = head +
                  QStringLiteral(" where (%1) > (%2)")
                      .arg(keys.join(QLatin1Char(',')), marks.join(QLatin1Char(','))) +
                  tail;
        m_context = QStringLiteral("Cannot read table '%1' of %2").arg(table.name, store.displayName());
    }
    /// A batch in key order: the first, or the one after the key given.
    const QString &batchSql(bool first) const { return first ? m_first : m_after; }
    const QString &context() const { return m_context; }
    /// The current row, null at the end.
    const QVector<QVariant> *row() {
        if (m_rows.empty() && !m_done)
            fetch();
        return m_rows.empty() ? nullptr : &m_rows.front();
    }
    void next() {
        if (!m_rows.empty())
            m_rows.pop_front();
    }

private:
    void fetch() {
        QVariantList binds;
        for (int i = 0; i < m_keyCount; ++i)
            binds << m_lastKey.value(i);
        int n = 0;
        m_store.select(
            m_lastKey.isEmpty() ? m_first : m_after, binds,
            [&](const QVector<QVariant> &r) {
                m_rows.push_back(r);
                ++n;
                return true;
            },
            m_context);
        if (n < diffBatchRows)
            m_done = true;
        if (!m_rows.empty())
            m_lastKey = QVariantList(m_rows.back().begin(), m_rows.back().begin() + m_keyCount);
    }
    Store &m_store;
    int m_keyCount;
    QString m_first, m_after, m_context;
    std::deque<QVector<QVariant>> m_rows;
    QVariantList m_lastKey;
    bool m_done = false;
};

/// Texts in the order of their characters' codes, as the stores list keys (UTF-16 alone would put
/// characters beyond U+FFFF before U+E000..U+FFFF).
int codeOrder(const QString &a, const QString &b) {
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x == y)
            continue;
        const auto fixed = [](char16_t c) {
            return c >= 0xD800 && c <= 0xDFFF ? int(c) + 0x2000 : c >= 0xE000 ? int(c) - 0x800 : int(c);
        };
        return fixed(x) - fixed(y);
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

/// The text of a key value, without a copy when it is one already (keys are compared for every row).
const QString &textOf(const QVariant &v, QString &scratch) {
    if (v.typeId() == QMetaType::QString)
        return *static_cast<const QString *>(v.constData());
    scratch = v.toString();
    return scratch;
}

int compareKeys(const QVector<QVariant> &a, const QVector<QVariant> &b, int n) {
    QString sa, sb;
    for (int i = 0; i < n; ++i)
        if (const int c = codeOrder(textOf(a[i], sa), textOf(b[i], sb)); c != 0)
            return c;
    return 0;
}

/// Compares one table of both stores; appends what differs.
void compareTable(Store &a, Store &b, const QString &name, QVector<Difference> &out, const CommandIo &io) {
    const StoredTable *ta = a.findTable(name);
    const StoredTable *tb = b.findTable(name);
    const QString file = fileName(name);
    if (!ta && !tb)
        return;
    if (!ta || !tb) {
        Difference d;
        d.table = file;
        d.kind = ta ? Difference::OnlyA : Difference::OnlyB;
        out << d;
        return;
    }
    // The key first, then the columns both have, in A's order.
    const QStringList key = ta->primaryKey();
    QStringList columns = key;
    std::vector<int> types;
    for (const QString &k : key)
        for (const StoredColumn &c : ta->columns)
            if (c.name == k)
                types.push_back(columnType(c));
    const QStringList inB = tb->columnNames();
    for (const StoredColumn &c : ta->columns)
        if (!key.contains(c.name) && inB.contains(c.name, Qt::CaseInsensitive)) {
            columns << c.name;
            types.push_back(columnType(c));
        }
    const int nk = int(key.size());
    // Both are read in key order a batch at a time; B's rows are compared as they come, A's are held
    // a batch at a time alongside.
    KeyOrderedRows ra(a, *ta, columns, nk);
    const KeyOrderedRows rb(b, *tb, columns, nk);
    const auto keyValues = [&](const QVector<QVariant> &r) {
        QStringList v;
        for (int i = 0; i < nk; ++i)
            v << r[i].toString();
        return v;
    };
    const auto onlyOne = [&](const QVector<QVariant> &r, Difference::Kind kind) {
        Difference d;
        d.table = file;
        d.keyColumns = key;
        d.keyValues = keyValues(r);
        d.kind = kind;
        out << d;
    };
    const auto compareRows = [&](const QVector<QVariant> &x, const QVector<QVariant> &y) {
        for (int i = nk; i < columns.size(); ++i) {
            const QVariant &va = x[i], &vb = y[i];
            if (va == vb && va.isNull() == vb.isNull())
                continue;
            // Stores of two kinds hold one value in two forms (1 and true): compared as shown.
            const QString sa = shownValue(va, types[size_t(i)]), sb = shownValue(vb, types[size_t(i)]);
            if (sa == sb)
                continue;
            Difference d;
            d.table = file;
            d.keyColumns = key;
            d.keyValues = keyValues(x);
            d.field = columns[i];
            d.a = sa;
            d.b = sb;
            out << d;
        }
    };
    qint64 rows = 0;
    QVariantList lastB;
    int inBatch = 0;
    const auto onB = [&](const QVector<QVariant> &y) {
        if ((++rows & 0xffff) == 0) {
            if (io.cancelled && io.cancelled())
                throw EngineError(QStringLiteral("Stopped; nothing was changed"));
            if (io.progress)
                io.progress(QStringLiteral("%1: %2 rows compared").arg(ta->name).arg(rows));
        }
        for (;;) {
            const QVector<QVariant> *x = ra.row();
            const int c = x ? compareKeys(*x, y, nk) : 1;
            if (c < 0) {
                onlyOne(*x, Difference::OnlyA);
                ra.next();
                continue;
            }
            if (c > 0) {
                onlyOne(y, Difference::OnlyB);
            } else {
                compareRows(*x, y);
                ra.next();
            }
            break;
        }
        ++inBatch;
        for (int i = 0; i < nk; ++i)
            lastB[i] = y[i];
        return true;
    };
    do {
        const bool first = inBatch == 0 && rows == 0;
        inBatch = 0;
        const QVariantList after = lastB;
        lastB = QVariantList(nk);
        b.select(rb.batchSql(first), first ? QVariantList() : after, onB, rb.context());
    } while (inBatch == diffBatchRows);
    for (const QVector<QVariant> *x = ra.row(); x; ra.next(), x = ra.row())
        onlyOne(*x, Difference::OnlyA);
    if (io.progress)
        io.progress(QStringLiteral("%1: %2 rows compared").arg(ta->name).arg(rows));
}

QString kindText(Difference::Kind k) {
    return k == Difference::OnlyA   ? QStringLiteral("only in A")
           : k == Difference::OnlyB ? QStringLiteral("only in B")
                                    : QStringLiteral("changed");
}

} // namespace

int diffCommand(const QStringList &args, const CommandIo &io) {
    QStringList dirs;
    bool json = false;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--json"))
            json = true;
        else
            dirs << args[i];
    }
    QTextStream &out = *io.out, &err = *io.err;
    if (dirs.size() != 2) {
        err << "usage: kvt-datadir diff DIR_A DIR_B [--json]\n";
        return 2;
    }
    QVector<Difference> diffs;
    QHash<QString, QString> captions;
    try {
        std::unique_ptr<Store> a = openDirectoryStore(dirs[0]);
        std::unique_ptr<Store> b = openDirectoryStore(dirs[1]);
        // Each side reads one consistent state of its store.
        const bool readA = a->beginRead(), readB = b->beginRead();
        // A's labels, and B's where A has none.
        captions = fieldCaptions(*b);
        const QHash<QString, QString> fromA = fieldCaptions(*a);
        for (auto it = fromA.cbegin(); it != fromA.cend(); ++it)
            captions.insert(it.key(), it.value());
        for (const auto &t : reportdef::allTables())
            compareTable(*a, *b, t.sqlName, diffs, io);
        if (readA)
            a->commitRead();
        if (readB)
            b->commitRead();
    } catch (const EngineError &e) {
        err << "kvt-datadir: " << e.message() << "\n";
        return 2;
    }
    // Grouped by report: its row, its bands and its controls together; the text tables after them.
    const auto rank = [](const QString &file) {
        int i = 0;
        for (const auto &t : reportdef::allTables()) {
            if (t.fileName.compare(file, Qt::CaseInsensitive) == 0)
                return i;
            ++i;
        }
        return i;
    };
    std::stable_sort(diffs.begin(), diffs.end(), [&](const Difference &x, const Difference &y) {
        const bool tx = rank(x.table) >= 4, ty = rank(y.table) >= 4;
        if (tx != ty)
            return ty;
        if (!tx && reportOf(x.keyColumns, x.keyValues) != reportOf(y.keyColumns, y.keyValues))
            return reportOf(x.keyColumns, x.keyValues) < reportOf(y.keyColumns, y.keyValues);
        return rank(x.table) < rank(y.table);
    });
    if (json) {
        QJsonArray list;
        for (const Difference &d : diffs) {
            QJsonObject o{{QStringLiteral("table"), d.table}, {QStringLiteral("kind"), kindText(d.kind)}};
            if (!d.keyColumns.isEmpty()) {
                QJsonObject key;
                for (int i = 0; i < d.keyColumns.size(); ++i)
                    key.insert(d.keyColumns[i], d.keyValues.value(i));
                o.insert(QStringLiteral("key"), key);
                o.insert(QStringLiteral("row"), rowName(d.table, d.keyColumns, d.keyValues, captions));
                const QString report = reportOf(d.keyColumns, d.keyValues);
                if (!report.isEmpty())
                    o.insert(QStringLiteral("report"), report);
            }
            if (d.kind == Difference::Changed) {
                o.insert(QStringLiteral("field"), d.field);
                o.insert(QStringLiteral("caption"), captionOf(captions, d.field));
                o.insert(QStringLiteral("a"), d.a);
                o.insert(QStringLiteral("b"), d.b);
            }
            list << o;
        }
        const QJsonObject root{{QStringLiteral("a"), dirs[0]},
                               {QStringLiteral("b"), dirs[1]},
                               {QStringLiteral("equal"), diffs.isEmpty()},
                               {QStringLiteral("differences"), list}};
        out << QJsonDocument(root).toJson(QJsonDocument::Indented);
    } else if (!diffs.isEmpty()) {
        out << "A: " << dirs[0] << "\nB: " << dirs[1] << "\n";
        QString group = QStringLiteral("\x01");
        for (const Difference &d : diffs) {
            const bool text = rank(d.table) >= 4;
            const QString g = text ? QStringLiteral("Texts")
                                   : QStringLiteral("Report ") + reportOf(d.keyColumns, d.keyValues);
            if (g != group) {
                out << g << "\n";
                group = g;
            }
            if (d.keyColumns.isEmpty()) {
                out << "  table " << d.table << ": " << kindText(d.kind) << "\n";
                continue;
            }
            const QString row = rowName(d.table, d.keyColumns, d.keyValues, captions);
            if (d.kind != Difference::Changed)
                out << "  " << row << ": " << kindText(d.kind) << "\n";
            else
                out << "  " << row << ": " << captionOf(captions, d.field) << ": A " << d.a << ", B " << d.b
                    << "\n";
        }
    }
    out.flush();
    return diffs.isEmpty() ? 0 : 1;
}

} // namespace kvt::datadir
