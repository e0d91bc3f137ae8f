// What every store shares: the catalog's table lookup, the kept statements, identifier quoting,
// and the choice of store for a data directory.
#include "engine/store.h"
#include "engine/journal.h"
#include "engine/session.h"
#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <algorithm>

namespace kvt {

QStringList StoredTable::columnNames() const {
    QStringList out;
    for (const StoredColumn &c : columns)
        out << c.name;
    return out;
}

QStringList StoredTable::primaryKey() const {
    // Collects only columns with a positive keyPosition and sorts the (position, name) pairs. A
    // key whose columns carry positions 2 and 1 therefore lists the position-1 column first.
    std::vector<std::pair<int, QString>> pk;
    for (const StoredColumn &c : columns)
        if (c.keyPosition > 0)
            pk.emplace_back(c.keyPosition, c.name);
    std::sort(pk.begin(), pk.end());
    QStringList out;
    for (const auto &p : pk)
        out << p.second;
    return out;
}

// Generic definitions quote every name the same way, whichever store reads them.
QString definitionQuoted(const QString &ident) {
    QString s = ident;
    // Doubles each embedded quote, then wraps the name in quotes: a"b becomes "a""b".
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// Builds one CREATE TABLE, with a table-level PRIMARY KEY clause only when some column has a key
// position. It is followed by one CREATE INDEX per listed index, in list order, and every name
// goes through definitionQuoted.
QStringList definitionStatements(const StoredTable &t) {
    QStringList defs;
    for (const StoredColumn &c : t.columns) {
        QString def = definitionQuoted(c.name);
        if (!c.declared.isEmpty())
            def += QLatin1Char(' ') + c.declared;
        if (c.notNull)
            def += QStringLiteral(" NOT NULL");
        defs << def;
    }
    QStringList keys;
    for (const QString &k : t.primaryKey())
        keys << definitionQuoted(k);
    if (!keys.isEmpty())
        defs << QStringLiteral("PRIMARY KEY (%1)").arg(keys.join(QStringLiteral(", ")));
    QStringList out{QStringLiteral("CREATE TABLE %1 (%2)")
                        .arg(definitionQuoted(t.name), defs.join(QStringLiteral(", ")))};
    for (const StoredIndex &ix : t.indexes) {
        QStringList cols;
        for (const QString &c : ix.columns)
            cols << definitionQuoted(c);
        out << QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                   .arg(ix.unique ? QStringLiteral("UNIQUE ") : QString(), definitionQuoted(ix.name),
                        definitionQuoted(t.name), cols.join(QStringLiteral(", ")));
    }
    return out;
}

Store::~Store() = default;

namespace {
// A single process-wide flag behind the static setter and getter, not tied to any one store.
bool countRoundTrips = false;
}

void Store::setCountingRoundTrips(bool on) {
    countRoundTrips = on;
}
bool Store::countingRoundTrips() {
    return countRoundTrips;
}

const StoredTable *Store::findTable(const QString &name) {
    // Scans catalog() in order and returns the first table whose written name or SQL name matches,
    // ignoring case. The pointer refers into the vector catalog() returns.
    for (const StoredTable &t : catalog())
        if (t.name.compare(name, Qt::CaseInsensitive) == 0 ||
            t.sqlName.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

TableInfo Store::tableInfo(const QString &sqlName, const QString &tableName) {
    const StoredTable *t = findTable(sqlName);
    if (!t)
        throw EngineError(
            QStringLiteral("Table '%1' does not exist in the %2").arg(tableName, displayName()));
    TableInfo info;
    info.sqlName = t->name;
    for (const StoredColumn &sc : t->columns) {
        ColumnInfo c;
        c.name = sc.name;
        mapDeclaredType(sc.declared, c.type, c.size);
        c.primaryKey = sc.keyPosition > 0;
        info.columns.push_back(c);
    }
    info.primaryKey = t->primaryKey();
    for (const StoredIndex &ix : t->indexes)
        info.indexes.insert(ix.name.toLower(), ix.columns);
    return info;
}

QString Store::quoted(const QString &ident) const {
    const QString name = storedName(ident);
    // The drivers read a dot as the border between schema and table, and a name in quotes as one
    // already quoted; such a name is one name here.
    if (name.contains(QLatin1Char('.')) || name.startsWith(QLatin1Char('"')))
        return definitionQuoted(name);
    return connection().driver()->escapeIdentifier(name, QSqlDriver::TableName);
}

QSqlQuery &Store::statement(const QString &sql, const void *owner) {
    // The key is the owner's address in hex, a newline, then the SQL. The same text kept by two
    // owners gives two statements, and releaseStatements finds an owner's statements by that
    // prefix.
    const QString key = owner ? QString::number(quintptr(owner), 16) + QLatin1Char('\n') + sql : sql;
    auto it = m_statements.find(key);
    // A kept statement is reused only if it was prepared under the current connection generation;
    // an older one is prepared again below.
    if (it != m_statements.end() && it->generation == m_generation)
        return *it->query;
    if (it != m_statements.end()) {
        QSqlQuery &q = *it->query;
        // Assigning into the existing object keeps its address, so references handed out before
        // connectionRenewed() still reach a live, freshly prepared query.
        q = QSqlQuery(connection());
        q.setForwardOnly(forwardOnlyResults());
        if (!q.prepare(sql))
            throw failure(q.lastError(), QString());
        it->generation = m_generation;
        return q;
    }
    auto q = std::make_shared<QSqlQuery>(connection());
    q->setForwardOnly(forwardOnlyResults());
    if (!q->prepare(sql))
        throw failure(q->lastError(), QString());
    // The entry owns the query through a shared_ptr, so the returned reference stays valid when
    // the hash grows and moves its entries.
    return *m_statements.insert(key, {q, m_generation}).value().query;
}

void Store::releaseStatements(const void *owner) {
    // Statements kept without an owner are never released by this call.
    if (!owner)
        return;
    const QString prefix = QString::number(quintptr(owner), 16) + QLatin1Char('\n');
    for (auto it = m_statements.begin(); it != m_statements.end();)
        it = it.key().startsWith(prefix) ? m_statements.erase(it) : std::next(it);
}

void Store::dropStatements() {
    m_statements.clear();
}

bool isReservedTableName(const QString &name) {
    const QString n = name.trimmed();
    // The journal and protection names match whole, ignoring case and surrounding spaces. Any
    // leading underscore counts, and the "sqlite_" and "pg_" prefixes match in any case.
    return n.compare(QLatin1String(journal::TableName), Qt::CaseInsensitive) == 0 ||
           n.compare(QLatin1String(protection::TableName), Qt::CaseInsensitive) == 0 ||
           n.startsWith(QLatin1Char('_')) || n.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive) ||
           n.startsWith(QLatin1String("pg_"), Qt::CaseInsensitive);
}

QString existingStore(const QString &dir) {
    // The SQLite file is checked before the connection file, so when both exist the file's path is
    // returned.
    for (const char *name : {Database::StoreFileName, Database::ServerFileName}) {
        QString path = QDir(dir).filePath(QString::fromLatin1(name));
        // A link that points nowhere is a store too: nothing may be made through it.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            return path;
    }
    return QString();
}

std::unique_ptr<Store> makeDirectoryStore(const QString &dir, int busyTimeoutMs) {
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        throw EngineError(QStringLiteral("Data directory '%1' does not exist").arg(dir));
    const QString file = QDir(dir).filePath(QString::fromLatin1(Database::StoreFileName));
    const QString link = QDir(dir).filePath(QString::fromLatin1(Database::ServerFileName));
    const bool hasLink = QFileInfo::exists(link);
    // When both files are present the function refuses, rather than picking one.
    if (hasLink && QFileInfo::exists(file))
        throw EngineError(
            QStringLiteral("The data directory '%1' holds both '%2' and '%3', so it is not clear which "
                           "store to use; remove the one that is not in use")
                .arg(dir, QString::fromLatin1(Database::StoreFileName),
                     QString::fromLatin1(Database::ServerFileName)));
    // With the connection file present, its contents name the server; otherwise the SQLite file
    // path is used, and nothing is created here.
    return hasLink ? makeServerStore(serverstore::readConnectionFile(link), busyTimeoutMs)
                   : makeSqliteStore(file, busyTimeoutMs);
}

std::unique_ptr<Store> newStore(const QString &filePath, const QString &server) {
    // Both kinds get a 5000 ms busy timeout and are made with create set. A server database whose
    // catalog already lists tables is refused after opening.
    std::unique_ptr<Store> store =
        server.isEmpty() ? makeSqliteStore(filePath, 5000, true) : makeServerStore(server, 5000, true);
    store->open();
    if (!server.isEmpty() && !store->catalog().empty())
        throw EngineError(QStringLiteral("The %1 already holds the editor's tables; nothing was changed")
                              .arg(store->displayName()));
    return store;
}

} // namespace kvt
