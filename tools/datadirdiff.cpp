#include "tools/datadirdiff.h"
#include "engine/errors.h"
#include "reportdef/schema.h"
#include "tools/datadirrows.h"
#include "tools/keyorderedrows.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <algorithm>

namespace kvt::datadir {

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

/// A table both stores hold: its name in each, the key, the other columns both have (in A's order)
/// and the field types of all of them, the key's first.
struct PlannedTable {
    QString nameA, nameB;
    QStringList key;
    QStringList columns;
    std::vector<int> types;
};

/// The table as both stores hold it; false, with the difference noted, when only one of them does.
bool planTable(Store &a, Store &b, const QString &name, PlannedTable &plan, QVector<Difference> &out) {
    const StoredTable *ta = a.findTable(name);
    const StoredTable *tb = b.findTable(name);
    if (!ta && !tb)
        return false;
    if (!ta || !tb) {
        Difference d;
        d.table = fileName(name);
        d.kind = ta ? Difference::OnlyA : Difference::OnlyB;
        out << d;
        return false;
    }
    plan.nameA = ta->name;
    plan.nameB = tb->name;
    plan.key = ta->primaryKey();
    for (const QString &k : plan.key)
        for (const StoredColumn &c : ta->columns)
            if (c.name == k)
                plan.types.push_back(columnType(c));
    const QStringList inB = tb->columnNames();
    for (const StoredColumn &c : ta->columns)
        if (!plan.key.contains(c.name) && inB.contains(c.name, Qt::CaseInsensitive)) {
            plan.columns << c.name;
            plan.types.push_back(columnType(c));
        }
    return true;
}

/// Whether two values are stored alike (a driver may give none in a typed value: an empty text is
/// not none).
bool sameStored(const QVariant &x, const QVariant &y) {
    return x.isNull() == y.isNull() && x == y;
}

/// Compares one table of both stores; appends what differs, in key order.
void compareTable(Store &a, Store &b, const PlannedTable &plan, QVector<Difference> &out,
                  const CommandIo &io) {
    const QString file = fileName(plan.nameA);
    const int nk = int(plan.key.size());
    const auto quotedColumns = [&](Store &s) {
        QStringList q;
        for (const QString &c : plan.columns)
            q << s.quoted(c);
        return q;
    };
    const KeyOrderedRead wholeA{plan.nameA, plan.key, quotedColumns(a)};
    const KeyOrderedRead wholeB{plan.nameB, plan.key, quotedColumns(b)};
    // Stores that make the same digests are compared by them, one value a row; the rows whose
    // digests differ are then read whole. Others are compared value by value.
    const bool byDigest =
        !plan.columns.isEmpty() && !a.rowDigestKind().isEmpty() && a.rowDigestKind() == b.rowDigestKind();
    KeyOrderedRead readA = wholeA, readB = wholeB;
    if (byDigest) {
        readA.values = QStringList{a.rowDigest(wholeA.values)};
        readB.values = QStringList{b.rowDigest(wholeB.values)};
    }

    const auto keyValues = [&](const QVector<QVariant> &r) {
        QStringList v;
        for (int i = 0; i < nk; ++i)
            v << r[i].toString();
        return v;
    };
    const auto onlyOne = [&](const QVector<QVariant> &r, Difference::Kind kind) {
        Difference d;
        d.table = file;
        d.keyColumns = plan.key;
        d.keyValues = keyValues(r);
        d.kind = kind;
        out << d;
    };
    const auto compareRows = [&](const QVector<QVariant> &x, const QVector<QVariant> &y) {
        for (int i = nk; i < x.size(); ++i) {
            const QVariant &va = x[i], &vb = y[i];
            if (sameStored(va, vb))
                continue;
            // Stores of two kinds hold one value in two forms (1 and true): compared as shown.
            const int type = plan.types[size_t(i)];
            const QString sa = shownValue(va, type), sb = shownValue(vb, type);
            if (sa == sb)
                continue;
            Difference d;
            d.table = file;
            d.keyColumns = plan.key;
            d.keyValues = keyValues(x);
            d.field = plan.columns[i - nk];
            d.a = sa;
            d.b = sb;
            out << d;
        }
    };
    const auto sameValues = [&](const QVector<QVariant> &x, const QVector<QVariant> &y) {
        for (int i = nk; i < x.size(); ++i)
            if (!sameStored(x[i], y[i]))
                return false;
        return true;
    };

    // What the digests leave to look at: rows on one side only, and keys whose rows differ.
    struct Found {
        Difference::Kind kind;
        QVector<QVariant> key;
    };
    std::vector<Found> found;
    // A is read a batch at a time alongside B, whose rows are compared as they come.
    KeyOrderedRows ra(a, readA);
    qint64 rows = 0;
    const auto onlyOneFound = [&](const QVector<QVariant> &r, Difference::Kind kind) {
        if (byDigest)
            found.push_back({kind, r.mid(0, nk)});
        else
            onlyOne(r, kind);
    };
    readInKeyOrder(b, readB, [&](const QVector<QVariant> &y) {
        if ((++rows & 0xffff) == 0) {
            if (io.cancelled && io.cancelled())
                throw EngineError(QStringLiteral("Stopped; nothing was changed"));
            if (io.progress)
                io.progress(QStringLiteral("%1: %2 rows compared").arg(plan.nameA).arg(rows));
        }
        const QVector<QVariant> *x = ra.row();
        int c;
        while (x && (c = compareKeys(*x, y, nk)) < 0) {
            onlyOneFound(*x, Difference::OnlyA);
            ra.next();
            x = ra.row();
        }
        if (!x || c > 0) {
            onlyOneFound(y, Difference::OnlyB);
            return;
        }
        if (!sameValues(*x, y)) {
            if (byDigest)
                found.push_back({Difference::Changed, x->mid(0, nk)});
            else
                compareRows(*x, y);
        }
        ra.next();
    });
    for (const QVector<QVariant> *x = ra.row(); x; ra.next(), x = ra.row())
        onlyOneFound(*x, Difference::OnlyA);
    if (byDigest) {
        QVector<QVector<QVariant>> changed;
        for (const Found &f : found)
            if (f.kind == Difference::Changed)
                changed << f.key;
        const auto inA = rowsByKey(a, wholeA, changed);
        const auto inB = rowsByKey(b, wholeB, changed);
        for (const Found &f : found) {
            if (f.kind != Difference::Changed) {
                onlyOne(f.key, f.kind);
                continue;
            }
            // Without a read state that holds still, a row may have gone meanwhile.
            const QString k = keyText(f.key, nk);
            const auto ia = inA.constFind(k), ib = inB.constFind(k);
            if (ia != inA.cend() && ib != inB.cend())
                compareRows(*ia, *ib);
            else if (ia != inA.cend())
                onlyOne(*ia, Difference::OnlyA);
            else if (ib != inB.cend())
                onlyOne(*ib, Difference::OnlyB);
        }
    }
    if (io.progress)
        io.progress(QStringLiteral("%1: %2 rows compared").arg(plan.nameA).arg(rows));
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
        // A's labels, and B's where A has none.
        captions = fieldCaptions(*b);
        const QHash<QString, QString> fromA = fieldCaptions(*a);
        for (auto it = fromA.cbegin(); it != fromA.cend(); ++it)
            captions.insert(it.key(), it.value());
        // Each side reads one consistent state of its store.
        const bool readA = a->beginRead(), readB = b->beginRead();
        for (const auto &t : reportdef::allTables()) {
            PlannedTable p;
            if (planTable(*a, *b, t.sqlName, p, diffs))
                compareTable(*a, *b, p, diffs, io);
        }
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
