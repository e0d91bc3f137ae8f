// Databases: a named store opened through the factory, its tables' descriptions, access checks, kept
// statements and the data sets that follow another editor's changes.
#include "engine/dataset.h"
#include "engine/errors.h"
#include "engine/session.h"
#include "engine/store.h"
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

namespace kvt {
namespace {

// Registry of databases by name, keyed in lower case so every lookup ignores case; the
// function-local static is built on first use.
QHash<QString, Database *> &databases() {
    static QHash<QString, Database *> d;
    return d;
}

} // namespace

QString lockedMessage() {
    return QStringLiteral("another user is writing to the same table and did not finish in time; the change "
                          "is kept unsaved, try again");
}

Database::Database(const QString &name) {
    setDatabaseName(name);
}

// The entry is dropped only while it still points at this object, since a later database given the
// same name has replaced it in the registry.
Database::~Database() {
    close();
    if (!m_name.isEmpty() && databases().value(m_name.toLower()) == this)
        databases().remove(m_name.toLower());
}

// Renaming unregisters the old key only if it belongs to this object. Inserting overwrites any
// other database already under the same lower-cased key. An empty name is never registered.
void Database::setDatabaseName(const QString &name) {
    if (!m_name.isEmpty() && databases().value(m_name.toLower()) == this)
        databases().remove(m_name.toLower());
    m_name = name;
    if (!m_name.isEmpty())
        databases().insert(m_name.toLower(), this);
}

void Database::setParams(const QStringList &params) {
    if (m_open)
        throw EngineError(QStringLiteral("Cannot change the parameters of an open database"));
    m_params = params;
}

// Parameters are "NAME=value" strings. The first entry whose name matches without regard to case
// is rewritten with the name spelled as given now, so setParam("path", "/d") turns "PATH=/x" into
// "path=/d". Otherwise one entry is appended.
void Database::setParam(const QString &name, const QString &value) {
    if (m_open)
        throw EngineError(QStringLiteral("Cannot change the parameters of an open database"));
    const QString prefix = name + QLatin1Char('=');
    for (QString &p : m_params) {
        if (p.startsWith(prefix, Qt::CaseInsensitive)) {
            p = prefix + value;
            return;
        }
    }
    m_params.append(prefix + value);
}

// Returns the value after the first matching name. A missing parameter and an empty value both
// give an empty string.
QString Database::param(const QString &name) const {
    const QString prefix = name + QLatin1Char('=');
    for (const QString &p : m_params)
        if (p.startsWith(prefix, Qt::CaseInsensitive))
            return p.mid(prefix.size());
    return QString();
}

Session *Database::session() const {
    return Session::find(m_sessionName);
}

QString Database::storePath() const {
    return QDir(param(QStringLiteral("PATH"))).filePath(QString::fromLatin1(StoreFileName));
}

// The session is opened before the store, and the PATH directory must exist. The damage hook is
// installed before the store opens, so damage found while opening is recorded too. Only the first
// damage's reason and path are kept. The hook returns the error rather than throwing it. If
// anything throws, m_store and m_open stay as they were.
void Database::open() {
    if (m_open)
        return;
    Session *s = session();
    if (!s)
        throw EngineError(QStringLiteral("Session '%1' does not exist").arg(m_sessionName));
    s->open();
    const QString dir = param(QStringLiteral("PATH"));
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        throw EngineError(QStringLiteral("Data directory '%1' does not exist").arg(dir));
    std::unique_ptr<Store> opened = makeDirectoryStore(dir, m_busyTimeoutMs);
    opened->onDamage = [this](const QString &what) {
        if (!isDamaged()) {
            m_damage = what;
            m_damagePath = storePath();
        }
        return EngineError(damagedMessage());
    };
    opened->open();
    opened->onRemoteChange = [this](const QString &table) { remoteChange(table); };
    m_store = std::move(opened);
    // Table descriptions read under an earlier open may no longer hold, so they are read again.
    m_tables.clear();
    m_open = true;
    ++m_openCount;
}

void Database::close() {
    if (!m_open)
        return;
    // The list is copied because a closing data set may unregister itself and change m_dataSets
    // during the loop.
    const auto sets = m_dataSets;
    for (DataSet *ds : sets)
        ds->close();
    m_dataSets.clear();
    m_tables.clear();
    m_granted.clear();
    // -1 makes the next open ask the store again whether it keeps protections.
    m_protection = -1;
    m_readDepth = 0;
    m_bulkDepth = 0;
    m_readOwned = false;
    m_store.reset();
    m_open = false;
}

QSqlDatabase Database::connection() const {
    return m_store ? m_store->connection() : QSqlDatabase();
}

QString Database::storeName() const {
    return m_store ? m_store->displayName() : QStringLiteral("store '%1'").arg(storePath());
}

// Trims the name and drops a ".DB" ending in any case, so " Rep.db " gives "Rep".
QString Database::sqlTableName(const QString &tableName) {
    QString n = tableName.trimmed();
    if (n.endsWith(QLatin1String(".DB"), Qt::CaseInsensitive))
        n.chop(3);
    return n;
}

// Descriptions are cached under the lower-cased SQL name, so "Rep.DB" and "rep" share one entry.
// The cache is filled only while the store is open.
const TableInfo &Database::tableInfo(const QString &tableName) {
    const QString sql = sqlTableName(tableName);
    auto it = m_tables.find(sql.toLower());
    if (it != m_tables.end())
        return *it;
    if (!m_store)
        throw EngineError(QStringLiteral("Database '%1' is not open").arg(m_name));
    return *m_tables.insert(sql.toLower(), m_store->tableInfo(sql, tableName));
}

void Database::checkAccess(const QString &sqlTable) {
    if (m_granted.contains(sqlTable, Qt::CaseInsensitive))
        return;
    if (!m_store)
        throw EngineError(QStringLiteral("Database '%1' is not open").arg(m_name));
    Store &store = *m_store;
    // Whether the store keeps protections at all is asked once per open, not once per table.
    if (m_protection < 0)
        m_protection = store.hasTable(QString::fromLatin1(protection::TableName)) ? 1 : 0;
    // Tables without protection are granted at once and remembered until close.
    if (m_protection == 0 || !protection::isProtected(store, sqlTable)) {
        m_granted << sqlTable;
        return;
    }
    Session *s = session();
    // Each session password is tried. If none fits, the session's onPassword handler may set
    // retry, for instance after a password was added, and the loop tries again. Without a handler,
    // or with retry left false, the check throws.
    for (;;) {
        if (s) {
            for (const QString &p : s->passwords())
                if (protection::passwordFits(store, sqlTable, p)) {
                    m_granted << sqlTable;
                    return;
                }
        }
        bool retry = false;
        if (s && s->onPassword)
            s->onPassword(*s, retry);
        if (!retry)
            throw EngineError(
                QStringLiteral("Table '%1' is protected and no valid password was given").arg(sqlTable));
    }
}

QSqlQuery &Database::statement(const QString &sql, const void *owner) {
    if (!m_store)
        throw EngineError(QStringLiteral("Database '%1' is not open").arg(m_name));
    return m_store->statement(sql, owner);
}

void Database::releaseStatements(const void *owner) {
    if (m_store)
        m_store->releaseStatements(owner);
}

QString Database::damagedMessage() const {
    return QStringLiteral(
               "The store '%1' is damaged (%2). Nothing more is written to it, and what can still be "
               "read is shown read-only. Restore the file from a backup")
        .arg(m_damagePath, m_damage);
}

void Database::requireWritable() const {
    if (isDamaged())
        throw EngineError(damagedMessage());
}

// Without a store the error text is returned as it stands, or prefixed by its context: context
// "Saving" and text "x" give "Saving: x".
EngineError Database::failure(const QSqlError &error, const QString &context) {
    if (m_store)
        return m_store->failure(error, context);
    const QString msg = error.text();
    return EngineError(context.isEmpty() ? msg : context + QStringLiteral(": ") + msg);
}

// Registering the same data set twice leaves one entry.
void Database::registerDataSet(DataSet *ds) {
    if (std::find(m_dataSets.begin(), m_dataSets.end(), ds) == m_dataSets.end())
        m_dataSets.push_back(ds);
}

void Database::unregisterDataSet(DataSet *ds) {
    m_dataSets.erase(std::remove(m_dataSets.begin(), m_dataSets.end(), ds), m_dataSets.end());
}

// The list is copied because a table's refresh may close or unregister data sets. The table name
// is compared without regard to case. The afterRemoteChange hook then gets the name lower-cased.
void Database::remoteChange(const QString &sqlTable) {
    const auto sets = m_dataSets;
    for (DataSet *ds : sets) {
        auto *t = qobject_cast<Table *>(ds);
        if (!t || t->sqlTableName().compare(sqlTable, Qt::CaseInsensitive) != 0)
            continue;
        if (std::find(m_dataSets.begin(), m_dataSets.end(), ds) == m_dataSets.end())
            continue; // closed by an earlier refresh's handlers
        t->remoteChanged();
    }
    if (afterRemoteChange)
        afterRemoteChange(sqlTable.toLower());
}

// Lookup ignores case and gives nullptr when no database has the name.
Database *Database::find(const QString &name) {
    return databases().value(name.toLower(), nullptr);
}

QList<Database *> Database::all() {
    return databases().values();
}

} // namespace kvt
