/*
 * Helpers shared by the Paradox import and export. Cancellation and progress go through optional
 * callbacks in ParadoxOptions. storeTypeOf and paradoxFieldOf map Paradox field types to and from
 * store declared types. needsOf parses an editor table's create statements into columns, primary
 * key and index statements, which compatible and the import use to check and build tables.
 * findFile matches file names ignoring case.
 */
#include "tools/paradoxtypes.h"
#include "tools/datadirparadox.h"
#include <QDir>
#include <QRegularExpression>

namespace kvt::datadir {

using paradox::Field;

void checkCancel(const ParadoxOptions &o) {
    // Cancels only when the callback is set and returns true; an unset callback never cancels.
    if (o.cancelled && o.cancelled())
        throw Failure{QStringLiteral("Interrupted; nothing was changed")};
}

void say(const ParadoxOptions &o, const QString &line) {
    if (o.progress)
        o.progress(line);
}

QString storeTypeOf(const Field &f) {
    switch (f.type) {
    case paradox::Alpha:
        return QStringLiteral("VARCHAR(%1)").arg(f.length);
    case paradox::Memo:
    case paradox::FormattedMemo:
        return QStringLiteral("TEXT");
    case paradox::Number:
    case paradox::Currency:
    case paradox::Bcd:
        return QStringLiteral("DOUBLE");
    case paradox::Short:
        return QStringLiteral("SMALLINT");
    case paradox::Long:
    case paradox::AutoInc:
        return QStringLiteral("INTEGER");
    case paradox::Logical:
        return QStringLiteral("BOOLEAN");
    case paradox::Date:
        return QStringLiteral("VARCHAR(10)");
    case paradox::Time:
        return QStringLiteral("VARCHAR(12)");
    case paradox::Timestamp:
        return QStringLiteral("VARCHAR(23)");
    // Any type not listed, including Blob, is stored as BLOB.
    default:
        return QStringLiteral("BLOB");
    }
}

Needs needsOf(const reportdef::TableDef &t) {
    Needs n;
    // Finds each "name TYPE" pair whose type is one of the six listed. For "CREATE TABLE T (Id
    // INTEGER NOT NULL, Name VARCHAR(40))" it gives (Id, INTEGER) and (Name, VARCHAR(40)).
    static const QRegularExpression col(
        QStringLiteral("(\\w+) (VARCHAR\\(\\d+\\)|DOUBLE|INTEGER|BOOLEAN|SMALLINT|TEXT)"));
    static const QRegularExpression pk(QStringLiteral("PRIMARY KEY \\(([^)]*)\\)"));
    for (const QString &s : t.createStatements) {
        if (s.startsWith(QLatin1String("CREATE TABLE"))) {
            auto it = col.globalMatch(s);
            while (it.hasNext()) {
                auto m = it.next();
                n.columns.emplace_back(m.captured(1), m.captured(2));
            }
            // Only the first PRIMARY KEY clause counts. "PRIMARY KEY (A, B)" gives A and B, with
            // spaces trimmed.
            const auto m = pk.match(s);
            if (m.hasMatch())
                for (const QString &c : m.captured(1).split(QLatin1Char(',')))
                    n.primaryKey << c.trimmed();
        } else {
            // Any statement not starting with CREATE TABLE is kept as an index statement and run
            // after the table is made.
            n.indexStatements << s;
        }
    }
    return n;
}

// Text declarations take only text fields, and DOUBLE also accepts the integer types. INTEGER and
// SMALLINT both accept Short, Long and AutoInc regardless of width. A declaration with no rule
// gives false.
bool compatible(const QString &declared, int type) {
    if (declared.startsWith(QLatin1String("VARCHAR")) || declared == QLatin1String("TEXT"))
        return type == paradox::Alpha || type == paradox::Memo || type == paradox::FormattedMemo;
    if (declared == QLatin1String("DOUBLE"))
        return type == paradox::Number || type == paradox::Currency || type == paradox::Bcd ||
               type == paradox::Short || type == paradox::Long || type == paradox::AutoInc;
    if (declared == QLatin1String("INTEGER") || declared == QLatin1String("SMALLINT"))
        return type == paradox::Long || type == paradox::AutoInc || type == paradox::Short;
    if (declared == QLatin1String("BOOLEAN"))
        return type == paradox::Logical;
    return false;
}

Field paradoxFieldOf(const QString &name, const QString &declared, const QString &table) {
    Field f;
    f.name = name;
    static const QRegularExpression varchar(QStringLiteral("^VARCHAR\\((\\d+)\\)$"));
    const auto m = varchar.match(declared);
    if (m.hasMatch()) {
        f.type = paradox::Alpha;
        f.length = m.captured(1).toInt();
        // Lengths outside 1 to 255 are refused; for example, VARCHAR(300) throws.
        if (f.length < 1 || f.length > 255)
            throw Failure{QStringLiteral("Column %1 of table %2 is %3: too long for a Paradox alpha field")
                              .arg(name, table, declared)};
    } else if (declared == QLatin1String("DOUBLE") || declared == QLatin1String("REAL")) {
        f.type = paradox::Number;
        f.length = 8;
    } else if (declared == QLatin1String("INTEGER")) {
        f.type = paradox::Long;
        f.length = 4;
    } else if (declared == QLatin1String("SMALLINT")) {
        f.type = paradox::Short;
        f.length = 2;
    } else if (declared == QLatin1String("BOOLEAN")) {
        f.type = paradox::Logical;
        f.length = 1;
    } else if (declared == QLatin1String("TEXT")) {
        f.type = paradox::Memo;
        f.length = 10;
    } else if (declared == QLatin1String("BLOB")) {
        f.type = paradox::Blob;
        f.length = 10;
    } else {
        throw Failure{QStringLiteral("Column %1 of table %2 has the type %3, which has no Paradox form")
                          .arg(name, table, declared)};
    }
    return f;
}

QString findFile(const QString &dir, const QString &name) {
    // Hidden files are included. The name is returned as it is on disk, the first match in
    // entryList order.
    const QStringList all = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    for (const QString &n : all)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return n;
    return QString();
}

} // namespace kvt::datadir
