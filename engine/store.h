#pragma once
// The store behind a database: one interface, one implementation per kind of store (an SQLite file
// in the data directory, or a database on a PostgreSQL server named by a connection file there).
// Data sets build their SQL through it and read and write their records through it; nothing above
// the engine sees which kind it has.
#include "engine/dataset.h"
#include "engine/errors.h"
#include "engine/session.h"
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <vector>

class QSqlError;

namespace kvt {

/// A column of a stored table as its definition wrote it.
struct StoredColumn {
    QString name;     // as written ("RctWidth")
    QString declared; // declared type as written ("VARCHAR(32)")
    bool notNull = false;
    int keyPosition = 0; // 1.. within the primary key, 0 outside it
};

/// An index of a stored table (the primary key's own index is not listed).
struct StoredIndex {
    QString name; // as written
    bool unique = false;
    QStringList columns;
};

/// A table of a store as it was made, whatever the store's own spelling of names and types.
struct StoredTable {
    QString name;    // as written ("RepCtrl")
    QString sqlName; // as the store's SQL addresses it
    std::vector<StoredColumn> columns;
    std::vector<StoredIndex> indexes;

    QStringList columnNames() const;
    /// The primary key's columns in key order.
    QStringList primaryKey() const;
};

/// A name as the definitions below write it, quoted ("RepCtrl" -> "\"RepCtrl\"").
QString definitionQuoted(const QString &name);

/// A table's definition as statements every kind of store takes (see Store::createTables()):
/// CREATE TABLE with the declared types, then CREATE INDEX.
QStringList definitionStatements(const StoredTable &table);

/// Rows added in bulk to one table (import and copy), each batch read back to be checked.
class BulkInsert {
public:
    virtual ~BulkInsert() = default;
    /// Adds rows, values in column order. Raises EngineError; failedRow is set to the index of
    /// the row that the store refused (rows.size() when the failure was not one row's).
    virtual void insert(const std::vector<std::vector<QVariant>> &rows, size_t &failedRow) = 0;
    /// Reads back the rows of the last insert() in their order, values as the store holds them.
    virtual void readBack(const std::function<void(size_t row, const QVector<QVariant> &values)> &onRow) = 0;
};

class Store {
public:
    virtual ~Store();

    /// Names the store in messages ("store '/data/KVT3.sqlite'", "database 'kvt' on server 'db1'").
    virtual QString displayName() const = 0;

    /// Opens the connection; raises EngineError with a message that names the store.
    virtual void open() = 0;
    virtual void close() = 0;
    virtual QSqlDatabase connection() const = 0;

    /// Every table of the store in the order they were made, read in one pass and kept until
    /// createTables() changes them.
    virtual const std::vector<StoredTable> &catalog() = 0;
    /// The table of that name (any letter case) among the editor's, or null.
    const StoredTable *findTable(const QString &name);
    /// Whether the store holds a table of that name (any letter case), the editor's or not.
    virtual bool hasTable(const QString &name) = 0;
    /// Description of a table by its SQL name (any letter case). Raises when it does not exist.
    virtual TableInfo tableInfo(const QString &sqlName, const QString &tableName);
    /// Makes tables from statements as definitionStatements() and the report definitions write
    /// them, in the store's own spelling. Raises EngineError with context.
    virtual void createTables(const QStringList &statements, const QString &context) = 0;
    /// The statement that makes the edit journal when it is missing.
    virtual QString journalStatement() const = 0;

    /// An identifier as the store's SQL spells it.
    QString quoted(const QString &ident) const;
    /// The column that identifies a row and orders rows as they were added.
    virtual QString rowIdColumn() const = 0;
    /// The comparison that also matches two empty values ("is", "is not distinct from").
    virtual QString sameValueOperator() const = 0;
    /// A text column in an order by or a comparison, ordered by its characters' codes alone (not
    /// by a language's rules), so that two stores of any kind list keys in the same order.
    virtual QString inCodeOrder(const QString &quotedColumn) const { return quotedColumn; }
    /// An expression over the quoted columns whose value is the same for two rows whose values are
    /// stored alike and, but for a chance of one in 2^64, differs otherwise; empty when the store
    /// has none. It lets a comparison of millions of rows read one value a row instead of all.
    virtual QString rowDigest(const QStringList &quotedColumns) const {
        Q_UNUSED(quotedColumns);
        return QString();
    }
    /// Which digests rowDigest() makes: two stores' digests compare only where these are equal
    /// and not empty.
    virtual QString rowDigestKind() const { return QString(); }
    /// Added to an insert so that it yields the new row's identifier (may be empty).
    virtual QString insertSuffix() const = 0;

    /// Runs a select whose first column is the row identifier and whose next ones are the fields;
    /// a failure names the table.
    virtual void fetch(const QString &sql, const QVariantList &binds, const std::vector<FieldType> &types,
                       QVector<RecordData> &records, const QString &tableName) = 0;
    /// Runs a select and hands every row to onRow, values as the store holds them; onRow returns
    /// false to stop. A failure raises EngineError with context.
    virtual void select(const QString &sql, const QVariantList &binds,
                        const std::function<bool(const QVector<QVariant> &)> &onRow,
                        const QString &context) = 0;
    /// Runs an insert (values of buffer) or an update (values of buffer, then the identifier and the
    /// values of original). Yields the number of rows changed; sets the identifier of an insert.
    virtual int write(const QString &sql, RecordData &buffer, const RecordData *original, int columns,
                      const QString &context) = 0;
    /// Updates of different rows, each as write() runs one; yields each one's number of rows changed.
    /// A store may send them together (a server then answers many in one round trip). A failure
    /// raises EngineError with context.
    struct RowUpdate {
        QString sql;
        RecordData buffer, original;
        int columns = 0;
    };
    virtual std::vector<int> updateRows(std::vector<RowUpdate> &updates, const QString &context) {
        std::vector<int> changed;
        changed.reserve(updates.size());
        for (RowUpdate &u : updates)
            changed.push_back(write(u.sql, u.buffer, &u.original, u.columns, context));
        return changed;
    }
    /// Adds rows to a table in bulk, inside the write transaction that is open.
    virtual std::unique_ptr<BulkInsert> bulkInsert(const QString &table, const QStringList &columns) = 0;

    /// A write transaction, so that a post and its journal rows are stored together or not at all.
    /// beginWrite() raises EngineError; rollbackWrite() never does.
    virtual void beginWrite(const QString &context) = 0;
    virtual void commitWrite(const QString &context) = 0;
    virtual void rollbackWrite() = 0;
    /// Runs a statement without rows; a failure raises EngineError with context.
    virtual void execute(const QString &sql, const QVariantList &binds, const QString &context) = 0;
    /// A statement of the open write transaction whose outcome counts only with the commit: a
    /// store may send it with commitWrite(), and a server then answers both in one round trip. A
    /// failure raises EngineError with context, here or from commitWrite().
    virtual void executeWithCommit(const QString &sql, const QVariantList &binds, const QString &context) {
        execute(sql, binds, context);
    }

    /// A prepared statement kept while the store is open (reused across calls with the same text).
    /// A caller that keeps a statement running between calls passes itself as owner, so nobody
    /// else re-runs it underneath. Raises EngineError when the text does not prepare. Callers
    /// finish() it when done.
    QSqlQuery &statement(const QString &sql, const void *owner = nullptr);
    /// Drops the statements kept for owner.
    void releaseStatements(const void *owner);

    /// A read transaction shared by the reads that follow; false when none was begun.
    virtual bool beginRead() = 0;
    virtual void commitRead() = 0;

    /// A pass that reads most of a table once (every band of a category) begins and ends; a store
    /// with a page cache of its own keeps it small meanwhile, so the pass does not fill memory with
    /// pages nobody reads again.
    virtual void setBulkRead(bool /*on*/) {}

    /// The error to raise for a failure reported through Qt SQL.
    virtual EngineError failure(const QSqlError &error, const QString &context) = 0;

    /// Round trips to the store's server since it opened: the statements sent, each waited for.
    /// Only a store opened while counting is on counts them (tests and the bench turn it on: it
    /// traces every message); a store without a server makes none.
    virtual quint64 roundTrips() const { return 0; }
    static void setCountingRoundTrips(bool on);
    static bool countingRoundTrips();

    /// Told when another editor changed rows of a table (by SQL name, lower case).
    std::function<void(const QString &sqlTable)> onRemoteChange;
    /// Told when the store finds itself damaged (its file is no database, or malformed); yields
    /// the error to raise. Without it the store's own words are raised.
    std::function<EngineError(const QString &what)> onDamage;

protected:
    /// Forgets the kept statements (before the connection goes).
    void dropStatements();
    /// The connection was made anew: kept statements are prepared again on their next use, in
    /// place, so that whoever holds one keeps a valid object.
    void connectionRenewed() { ++m_generation; }
    /// Whether results are read row by row from the connection (else fetched whole).
    virtual bool forwardOnlyResults() const = 0;
    /// The name as the store's catalog keeps it (the server folds names to lower case).
    virtual QString storedName(const QString &ident) const { return ident; }

private:
    struct Kept {
        std::shared_ptr<QSqlQuery> query;
        int generation = 0;
    };
    QHash<QString, Kept> m_statements;
    int m_generation = 0;
};

/// Whether a table of that name is one the store keeps for itself (the journal, the protection, the
/// catalogs of either kind of store, names starting with "_"), so that no other table may take it.
bool isReservedTableName(const QString &name);

/// The path of the store a data directory holds (either of Database's store files), empty when it
/// holds none.
QString existingStore(const QString &dir);

/// The store of a data directory, not yet opened: the file KVT3.sqlite, or the server database that
/// KVT3.pgconn names. Never creates anything; raises EngineError naming what is missing or wrong.
std::unique_ptr<Store> makeDirectoryStore(const QString &dir, int busyTimeoutMs = 5000);

/// A new, empty store, opened: a file at filePath (which must not exist yet) when server is
/// empty, else the database on the server that the connection string names (which must hold none
/// of the editor's tables). Raises EngineError.
std::unique_ptr<Store> newStore(const QString &filePath, const QString &server);

/// Connection strings of server stores (libpq keyword form or postgresql:// URI).
namespace serverstore {

constexpr const char *ConnectionFileName = "KVT3.pgconn";

/// Checks a connection string: empty when usable, else the reason (a password in it is refused).
/// server and database are set to what it names (libpq's defaults where it names none).
QString checkConnection(const QString &conninfo, QString *server = nullptr, QString *database = nullptr);

/// Reads DIR/KVT3.pgconn: its first line, trimmed. Raises EngineError when it cannot be read.
QString readConnectionFile(const QString &path);

/// The statements that make a table on the server from its SQLite definition (CREATE TABLE and
/// CREATE INDEX statements): lower-case names, the names and declared types as written kept in
/// comments, a row identifier, and the trigger that tells other editors of changes.
QStringList createStatements(const QStringList &sqliteDdl);
/// The statements run once per server database before the first table: the trigger function.
QStringList setupStatements();

/// Opens a Qt SQL connection of the given name on a server; raises EngineError naming server and
/// database. The caller removes the connection.
QSqlDatabase connect(const QString &connectionName, const QString &conninfo);

/// Names the tables of the editor's kind in a server database (empty when it holds none).
QStringList tables(QSqlDatabase &db);

} // namespace serverstore

std::unique_ptr<Store> makeSqliteStore(const QString &path, int busyTimeoutMs, bool create = false);
std::unique_ptr<Store> makeServerStore(const QString &conninfo, int busyTimeoutMs, bool create = false);

} // namespace kvt
