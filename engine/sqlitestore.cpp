// The SQLite store: reads and posts straight on sqlite3 statements, because a fetch is on the path
// of every selection and Qt SQL's result caching and per-run column descriptions cost more than
// the read itself.
#include "engine/session.h"
#include "engine/sqlitestoredigest.h"
#include "engine/sqlitestorevalues.h"
#include "engine/store.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <cmath>
#include <limits>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>

namespace kvt {

namespace {

using namespace sqlitevalues;

QString errorText(sqlite3 *db) {
    return QString::fromUtf16(static_cast<const char16_t *>(sqlite3_errmsg16(db)));
}

bool tellsOfDamage(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Page cache sizes in KiB, negative as the pragma takes them.
constexpr int InteractiveCacheKiB = -16384;
constexpr int BulkCacheKiB = -2048;

/// A statement prepared for one use, finalized with its owner.
class OneStatement {
public:
    OneStatement(sqlite3 *db, const QString &sql) {
        const QByteArray u = sql.toUtf8();
        m_rc = sqlite3_prepare_v2(db, u.constData(), int(u.size()), &m_stmt, nullptr);
    }
    ~OneStatement() { sqlite3_finalize(m_stmt); }
    OneStatement(const OneStatement &) = delete;
    OneStatement &operator=(const OneStatement &) = delete;
    bool ok() const { return m_rc == SQLITE_OK; }
    sqlite3_stmt *get() const { return m_stmt; }

private:
    sqlite3_stmt *m_stmt = nullptr;
    int m_rc = SQLITE_OK;
};

class SqliteStore;

class SqliteBulkInsert final : public BulkInsert {
public:
    SqliteBulkInsert(SqliteStore &store, sqlite3 *db, const QString &insert, const QString &back)
        : m_store(store), m_db(db), m_insert(db, insert), m_back(db, back) {}
    bool prepared() const { return m_insert.ok() && m_back.ok(); }
    void insert(const std::vector<std::vector<QVariant>> &rows, size_t &failedRow) override;
    void readBack(const std::function<void(size_t, const QVector<QVariant> &)> &onRow) override;

private:
    SqliteStore &m_store;
    sqlite3 *m_db;
    OneStatement m_insert;
    OneStatement m_back;
    sqlite3_int64 m_first = 0;
    sqlite3_int64 m_last = -1;
};

class SqliteStore final : public Store {
public:
    SqliteStore(QString path, int busyTimeoutMs, bool create)
        : m_path(std::move(path)), m_busyTimeoutMs(busyTimeoutMs), m_create(create),
          m_connection(QStringLiteral("kvt-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}
    ~SqliteStore() override { close(); }

    QString displayName() const override { return QStringLiteral("store '%1'").arg(m_path); }

    void setBulkRead(bool on) override {
        // Lowering the size frees the cached pages above it at once; raising it again lets the
        // selections that follow fill it anew.
        QSqlQuery q(connection());
        q.exec(QStringLiteral("pragma cache_size = %1").arg(on ? BulkCacheKiB : InteractiveCacheKiB));
    }

    void open() override {
        const QFileInfo file(m_path);
        if (m_create && (file.exists() || file.isSymLink()))
            throw EngineError(QStringLiteral("Store '%1' already exists").arg(m_path));
        if (!m_create && !file.isFile())
            throw EngineError(QStringLiteral("Store '%1' does not exist").arg(m_path));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(m_path);
        // A second editor on the same store waits for its lock instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_busyTimeoutMs));
        if (!db.open()) {
            const QString msg = db.lastError().text();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connection);
            throw EngineError(QStringLiteral("Cannot open store '%1': %2").arg(m_path, msg));
        }
        if (m_create) {
            // SQLite makes its files readable by the owner's group only; a store follows the
            // umask, so that a group sharing the directory can write it.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ::chmod(QFile::encodeName(m_path).constData(), 0666 & ~mask);
        }
        QSqlQuery check(db);
        // Selections spread over a large category revisit the control table's pages; 16 MiB of
        // page cache keeps them in memory instead of SQLite's default 2 MiB. A bulk read (Expand
        // All) runs with the default, see setBulkRead().
        check.exec(QStringLiteral("pragma cache_size = %1").arg(InteractiveCacheKiB));
        if (!check.exec(QStringLiteral("select count(*) from sqlite_master"))) {
            const QSqlError error = check.lastError();
            check = QSqlQuery();
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connection);
            throw failure(error, QStringLiteral("Cannot read store '%1'").arg(m_path));
        }
        m_open = true;
        m_file = fileIdentity();
        m_digest = sqlitedigest::install(handle());
    }

    void close() override {
        if (!m_open)
            return;
        dropStatements();
        for (sqlite3_stmt *st : std::as_const(m_raw))
            sqlite3_finalize(st);
        m_raw.clear();
        m_catalog.reset();
        {
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
        m_open = false;
    }

    QSqlDatabase connection() const override { return QSqlDatabase::database(m_connection, false); }

    const std::vector<StoredTable> &catalog() override {
        if (m_catalog)
            return *m_catalog;
        std::vector<StoredTable> out;
        const QString context = QStringLiteral("Cannot read the tables of the %1").arg(displayName());
        // Every table's columns in one pass, then every index's.
        select(
            QStringLiteral("select m.name, p.name, p.type, p.\"notnull\", p.pk from sqlite_master m "
                           "join pragma_table_info(m.name) p where m.type = 'table' and m.name not like "
                           "'sqlite\\_%' escape '\\' order by m.rowid, p.cid"),
            {},
            [&](const QVector<QVariant> &r) {
                if (out.empty() || out.back().name != r[0].toString())
                    out.push_back({r[0].toString(), r[0].toString(), {}, {}});
                out.back().columns.push_back(
                    {r[1].toString(), r[2].toString(), r[3].toLongLong() != 0, int(r[4].toLongLong())});
                return true;
            },
            context);
        select(
            QStringLiteral("select m.name, l.name, l.\"unique\", i.name from sqlite_master m "
                           "join pragma_index_list(m.name) l join pragma_index_info(l.name) i "
                           "where m.type = 'table' and l.origin <> 'pk' order by m.rowid, l.name, i.seqno"),
            {},
            [&](const QVector<QVariant> &r) {
                for (StoredTable &t : out) {
                    if (t.name != r[0].toString())
                        continue;
                    if (t.indexes.empty() || t.indexes.back().name != r[1].toString())
                        t.indexes.push_back({r[1].toString(), r[2].toLongLong() != 0, {}});
                    t.indexes.back().columns << r[3].toString();
                }
                return true;
            },
            context);
        m_catalog = std::make_unique<std::vector<StoredTable>>(std::move(out));
        return *m_catalog;
    }

    TableInfo tableInfo(const QString &sql, const QString &tableName) override {
        // A store without any table (a file of 0 bytes is one) is reported as such: no table is
        // missing from it, it has lost all of them.
        if (!findTable(sql) && catalog().empty())
            throw EngineError(
                QStringLiteral("The store '%1' is empty (%2): it holds no tables. Restore the file "
                               "from a backup")
                    .arg(m_path, QFileInfo(m_path).size() == 0
                                     ? QStringLiteral("the file has 0 bytes")
                                     : QStringLiteral("no table is defined in it")));
        if (!findTable(sql))
            throw EngineError(QStringLiteral("Table '%1' does not exist in '%2'").arg(tableName, m_path));
        return Store::tableInfo(sql, tableName);
    }

    bool hasTable(const QString &name) override {
        bool found = false;
        select(
            QStringLiteral("select 1 from sqlite_master where type = 'table' and lower(name) = lower(?)"),
            {name}, [&](const QVector<QVariant> &) { return !(found = true); },
            QStringLiteral("Cannot read the tables of the %1").arg(displayName()));
        return found;
    }

    void createTables(const QStringList &statements, const QString &context) override {
        m_catalog.reset();
        for (const QString &s : statements)
            execute(s, {}, context);
    }

    QString journalStatement() const override {
        // Names unquoted, as the editor's own statements name them.
        return QStringLiteral(
            "create table if not exists EditJournal (JrnId integer primary key, JrnTime text not "
            "null, JrnUser text, JrnHost text, JrnTable text not null, JrnKey text not null, "
            "JrnColumn text not null, JrnOld text, JrnNew text)");
    }

    QString rowIdColumn() const override { return QStringLiteral("rowid"); }
    QString sameValueOperator() const override { return QStringLiteral("is"); }
    QString rowDigest(const QStringList &quotedColumns) const override {
        if (!m_digest || quotedColumns.isEmpty())
            return QString();
        return QString::fromLatin1(sqlitedigest::FunctionName) + QLatin1Char('(') +
               quotedColumns.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    QString rowDigestKind() const override {
        return m_digest ? QStringLiteral("sqlite row digest 1") : QString();
    }
    QString insertSuffix() const override { return QString(); }

    void fetch(const QString &sql, const QVariantList &binds, const std::vector<FieldType> &types,
               QVector<RecordData> &records, const QString &tableName) override {
        requireSameFile();
        const auto context = [&] { return QStringLiteral("Cannot read table '%1'").arg(tableName); };
        sqlite3_stmt *st = keptStatement(sql, context);
        for (int i = 0; i < binds.size(); ++i)
            bindValue(st, i + 1, binds[i]);
        const int n = int(types.size());
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            RecordData r;
            r.id = sqlite3_column_int64(st, 0);
            r.values.reserve(n);
            for (int i = 0; i < n; ++i)
                r.values.append(fieldValue(st, i + 1, types[size_t(i)], i, r.stored));
            records.push_back(std::move(r));
        }
        if (rc != SQLITE_DONE) { // a failed step is no end of the rows
            const QString msg = errorText(sqlite3_db_handle(st));
            const int code = sqlite3_extended_errcode(sqlite3_db_handle(st));
            sqlite3_reset(st);
            records.clear();
            throw failure(code, context(), msg);
        }
        sqlite3_reset(st); // a reset statement holds no read lock
    }

    void select(const QString &sql, const QVariantList &binds,
                const std::function<bool(const QVector<QVariant> &)> &onRow,
                const QString &context) override {
        sqlite3 *db = handle();
        OneStatement st(db, sql);
        if (!st.ok())
            throw failure(sqlite3_extended_errcode(db), context, errorText(db));
        for (int i = 0; i < binds.size(); ++i)
            bindValue(st.get(), i + 1, binds[i]);
        const int n = sqlite3_column_count(st.get());
        QVector<QVariant> row(n);
        ColumnReader columns(n);
        int rc;
        while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
            // A caller that kept the last row gets a new one, not a copy of the kept one to overwrite.
            if (!row.isDetached())
                row = QVector<QVariant>(n);
            for (int i = 0; i < n; ++i)
                row[i] = columns.value(st.get(), i);
            if (!onRow(row))
                return;
        }
        if (rc != SQLITE_DONE)
            throw failure(sqlite3_extended_errcode(db), context, errorText(db));
    }

    /// A kept statement, reset and unbound; a statement that does not prepare is named with the
    /// text context() gives (made only then: reads run on every selection), the damage message
    /// stays as it is.
    template <class Context> sqlite3_stmt *keptStatement(const QString &sql, const Context &context) {
        sqlite3_stmt *st = nullptr;
        try {
            st = rawStatement(sql);
        } catch (const EngineError &e) {
            if (m_damaged)
                throw;
            throw EngineError(context() + QStringLiteral(": ") + e.message());
        }
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        return st;
    }
    /// Raises the failure of a step of st, which is reset first: another writer's lock as such.
    [[noreturn]] void throwStepFailure(sqlite3_stmt *st, const QString &context) {
        sqlite3 *db = sqlite3_db_handle(st);
        const QString msg = errorText(db);
        const int code = sqlite3_extended_errcode(db);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED)
            throw EngineError(context + QStringLiteral(": ") + lockedMessage());
        throw failure(code, context, msg);
    }

    int write(const QString &sql, RecordData &buffer, const RecordData *original, int n,
              const QString &context) override {
        requireSameFile();
        sqlite3_stmt *st = keptStatement(sql, [&] { return context; });
        sqlite3 *db = sqlite3_db_handle(st);
        int k = 1;
        for (int i = 0; i < n; ++i)
            bindRecordValue(st, k++, buffer.values, buffer.stored, i);
        if (original) {
            sqlite3_bind_int64(st, k++, original->id);
            for (int i = 0; i < n; ++i)
                bindRecordValue(st, k++, original->values, original->stored, i);
        }
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_DONE)
            throwStepFailure(st, context);
        const int changes = sqlite3_changes(db);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        if (!original)
            buffer.id = sqlite3_last_insert_rowid(db);
        return changes;
    }

    std::unique_ptr<BulkInsert> bulkInsert(const QString &table, const QStringList &columns) override {
        QStringList cols, marks;
        for (const QString &c : columns) {
            cols << quoted(c);
            marks << QStringLiteral("?");
        }
        sqlite3 *db = handle();
        auto bulk = std::make_unique<SqliteBulkInsert>(
            *this, db,
            QStringLiteral("insert into %1 (%2) values (%3)")
                .arg(quoted(table), cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
            QStringLiteral("select %1 from %2 where rowid >= ? and rowid <= ? order by rowid")
                .arg(cols.join(QLatin1Char(',')), quoted(table)));
        if (!bulk->prepared())
            throw failure(sqlite3_extended_errcode(db), QStringLiteral("Table '%1'").arg(table),
                          errorText(db));
        return bulk;
    }

    void beginWrite(const QString &context) override {
        requireSameFile();
        // Immediate: the write lock is taken (or waited for) now, never upgraded half-way.
        execute(QStringLiteral("begin immediate"), {}, context);
    }
    void commitWrite(const QString &context) override { execute(QStringLiteral("commit"), {}, context); }
    void rollbackWrite() override {
        try {
            runRaw(rawStatement(QStringLiteral("rollback")));
        } catch (const EngineError &) {
        }
    }
    void execute(const QString &sql, const QVariantList &binds, const QString &context) override {
        requireSameFile();
        sqlite3_stmt *st = keptStatement(sql, [&] { return context; });
        for (int i = 0; i < binds.size(); ++i)
            bindValue(st, i + 1, binds[i]);
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            throwStepFailure(st, context);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }

    bool beginRead() override {
        try {
            return runRaw(rawStatement(QStringLiteral("begin")));
        } catch (const EngineError &) {
            return false;
        }
    }

    void commitRead() override {
        try {
            if (!runRaw(rawStatement(QStringLiteral("commit"))))
                runRaw(rawStatement(QStringLiteral("rollback")));
        } catch (const EngineError &) {
        }
    }

    EngineError failure(const QSqlError &error, const QString &context) override {
        bool ok = false;
        const int code = error.nativeErrorCode().toInt(&ok);
        if (ok && tellsOfDamage(code))
            return failure(code, context,
                           error.databaseText().isEmpty() ? error.text() : error.databaseText());
        return failure(ok ? code : 0, context, error.text());
    }

    /// The error to raise for a failed SQLite call: the damage error when the result code
    /// (primary or extended) tells of a damaged store; otherwise context and message.
    EngineError failure(int code, const QString &context, const QString &message) {
        if (tellsOfDamage(code)) {
            m_damaged = true;
            if (onDamage)
                return onDamage(message);
            return EngineError(QStringLiteral("The store '%1' is damaged (%2)").arg(m_path, message));
        }
        return EngineError(context.isEmpty() ? message : context + QStringLiteral(": ") + message);
    }

protected:
    bool forwardOnlyResults() const override { return true; }

private:
    /// The file the store was opened on: device, inode and whether it held anything.
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        bool empty = true;
        bool operator==(const FileIdentity &o) const { return device == o.device && inode == o.inode; }
    };
    std::optional<FileIdentity> fileIdentity() const {
        struct stat st {};
        if (::stat(QFile::encodeName(m_path).constData(), &st) != 0)
            return std::nullopt;
        return FileIdentity{st.st_dev, st.st_ino, st.st_size == 0};
    }
    /// The connection keeps the file it opened: once another file has taken its name (or none has,
    /// or it was emptied) a write would go where nobody reads it, and reads show what is gone.
    void requireSameFile() const {
        if (!m_file)
            return;
        const std::optional<FileIdentity> now = fileIdentity();
        if (now && *now == *m_file && (m_file->empty || !now->empty))
            return;
        throw EngineError(
            QStringLiteral("The store '%1' was replaced or removed while the editor was open. Close "
                           "the editor and open it again")
                .arg(m_path));
    }

    sqlite3 *handle() const {
        const QVariant h = connection().driver()->handle();
        sqlite3 *db = h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0
                          ? *static_cast<sqlite3 *const *>(h.constData())
                          : nullptr;
        if (!db)
            throw EngineError(QStringLiteral("The %1 is not open").arg(displayName()));
        return db;
    }

    /// A statement prepared straight on the SQLite handle, kept while the store is open, for the
    /// reads and writes that need none of Qt SQL's result machinery.
    sqlite3_stmt *rawStatement(const QString &sql) {
        auto it = m_raw.find(sql);
        if (it != m_raw.end())
            return *it;
        sqlite3 *db = handle();
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare16_v3(db, sql.utf16(), int(sql.size() * sizeof(char16_t)),
                                 SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
            const QString msg = errorText(db);
            const int code = sqlite3_extended_errcode(db);
            sqlite3_finalize(st);
            throw failure(code, QString(), msg);
        }
        m_raw.insert(sql, st);
        return st;
    }

    /// Runs a statement without rows (begin, commit, rollback); false when SQLite refuses it.
    static bool runRaw(sqlite3_stmt *st) {
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        return rc == SQLITE_DONE;
    }

    QString m_path;
    int m_busyTimeoutMs;
    bool m_create;
    QString m_connection;
    bool m_open = false;
    bool m_digest = false; // the row digest function is installed
    bool m_damaged = false;
    std::optional<FileIdentity> m_file;
    QHash<QString, sqlite3_stmt *> m_raw;
    std::unique_ptr<std::vector<StoredTable>> m_catalog;
};

void SqliteBulkInsert::insert(const std::vector<std::vector<QVariant>> &rows, size_t &failedRow) {
    failedRow = rows.size();
    m_first = 0;
    m_last = -1;
    for (size_t r = 0; r < rows.size(); ++r) {
        int col = 1;
        for (const QVariant &v : rows[r])
            bindValue(m_insert.get(), col++, v);
        if (sqlite3_step(m_insert.get()) != SQLITE_DONE) {
            const QString msg = errorText(m_db);
            const int code = sqlite3_extended_errcode(m_db);
            sqlite3_reset(m_insert.get());
            failedRow = r;
            throw m_store.failure(code, QString(), msg);
        }
        sqlite3_reset(m_insert.get());
        m_last = sqlite3_last_insert_rowid(m_db);
        if (r == 0)
            m_first = m_last;
    }
}

void SqliteBulkInsert::readBack(const std::function<void(size_t, const QVector<QVariant> &)> &onRow) {
    sqlite3_stmt *st = m_back.get();
    // Reset on every way out, the caller's refusal of a row included.
    struct Reset {
        sqlite3_stmt *st;
        ~Reset() { sqlite3_reset(st); }
    } reset{st};
    sqlite3_bind_int64(st, 1, m_first);
    sqlite3_bind_int64(st, 2, m_last);
    const int n = sqlite3_column_count(st);
    QVector<QVariant> row(n);
    size_t k = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        for (int i = 0; i < n; ++i)
            row[i] = columnValue(st, i);
        onRow(k++, row);
    }
    if (rc != SQLITE_DONE)
        throw m_store.failure(sqlite3_extended_errcode(m_db), QString(), errorText(m_db));
}

} // namespace

std::unique_ptr<Store> makeSqliteStore(const QString &path, int busyTimeoutMs, bool create) {
    return std::make_unique<SqliteStore>(path, busyTimeoutMs, create);
}

} // namespace kvt
