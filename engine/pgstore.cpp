// The server store: a database on a PostgreSQL server, reached through Qt SQL's QPSQL driver.
// Names are kept in lower case on the server, so that the SQL of the layers above (written without
// quotes) finds them; the names as written and their declared types are kept in comments, so that
// tables, fields and conversions are exactly those of the SQLite store.
#include "engine/pgstorenames.h"
#include "engine/pgstoretrips.h"
#include "engine/session.h"
#include "engine/store.h"
#include <QFile>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <cmath>
#include <libpq-fe.h>
#include <limits>
#include <optional>

namespace kvt {

namespace {

using pgstore::describeServer;
using pgstore::NotifyChannel;
using pgstore::RowIdColumn;

QVariant bindable(const QVariant &v) {
    // Logicals are numbers on the server, as in the SQLite store.
    if (v.typeId() == QMetaType::Bool)
        return QVariant(v.toBool() ? 1 : 0);
    if (v.isNull())
        return QVariant(QMetaType::fromType<QString>());
    return v;
}

QVariant storedBindable(const StoredValue &v) {
    switch (v.kind) {
    case StoredValue::Integer:
        return QVariant(qlonglong(v.integer));
    case StoredValue::Float:
        return QVariant(v.real);
    case StoredValue::Text:
        return QVariant(QString::fromUtf8(v.bytes));
    case StoredValue::Blob:
        return QVariant(v.bytes);
    }
    return QVariant();
}

QVariant recordBindable(const RecordData &r, int column) {
    for (const StoredValue &v : r.stored)
        if (v.column == column)
            return storedBindable(v);
    return bindable(r.values.value(column));
}

/// What a write binds: the buffer's values, then for an update the row's identity and the values
/// it was read with.
QVariantList writeBinds(const RecordData &buffer, const RecordData *original, int n) {
    QVariantList binds;
    for (int i = 0; i < n; ++i)
        binds << recordBindable(buffer, i);
    if (original) {
        binds << original->id;
        for (int i = 0; i < n; ++i)
            binds << recordBindable(*original, i);
    }
    return binds;
}

/// Null as the driver takes a bound value: a null text or byte array too.
bool boundNull(const QVariant &v) {
    if (v.isNull())
        return true;
    if (v.typeId() == QMetaType::QString)
        return static_cast<const QString *>(v.constData())->isNull();
    if (v.typeId() == QMetaType::QByteArray)
        return static_cast<const QByteArray *>(v.constData())->isNull();
    return false;
}

bool fitsInt32(qint64 i) {
    return i >= std::numeric_limits<qint32>::min() && i <= std::numeric_limits<qint32>::max();
}

/// The value of a column as its field holds it; the server's column types fit the fields, so only
/// whole numbers beyond 32 bits and logicals other than 0 and 1 keep a stored form.
QVariant fieldValue(const QVariant &raw, FieldType type, int index, std::vector<StoredValue> &stored) {
    if (raw.isNull())
        return QVariant();
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc: {
        const qint64 i = raw.toLongLong();
        if (fitsInt32(i))
            return qint32(i);
        StoredValue v;
        v.column = index;
        v.kind = StoredValue::Integer;
        v.integer = i;
        v.readable = false;
        stored.push_back(v);
        return QVariant();
    }
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        return raw.toDouble();
    case ftBoolean: {
        const qint64 i = raw.toLongLong();
        if (i != 0 && i != 1) {
            StoredValue v;
            v.column = index;
            v.kind = StoredValue::Integer;
            v.integer = i;
            stored.push_back(v);
        }
        return i != 0;
    }
    case ftBlob:
    case ftGraphic:
    case ftBytes:
    case ftVarBytes:
    case ftTypedBinary:
        return raw.toByteArray();
    default:
        return raw.toString();
    }
}

class ServerStore;

class ServerBulkInsert final : public BulkInsert {
public:
    ServerBulkInsert(ServerStore &store, QString table, QStringList columns)
        : m_store(store), m_table(std::move(table)), m_columns(std::move(columns)) {}
    void insert(const std::vector<std::vector<QVariant>> &rows, size_t &failedRow) override;
    void readBack(const std::function<void(size_t, const QVector<QVariant> &)> &onRow) override;

private:
    ServerStore &m_store;
    QString m_table;
    QStringList m_columns;
    qlonglong m_first = 0;
    qlonglong m_last = -1;
};

class ServerStore final : public Store {
public:
    ServerStore(QString conninfo, int busyTimeoutMs, bool create)
        : m_conninfo(std::move(conninfo)), m_busyTimeoutMs(busyTimeoutMs), m_create(create),
          m_connection(QStringLiteral("kvt-pg-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        serverstore::checkConnection(m_conninfo, &m_server, &m_database);
    }
    ~ServerStore() override { close(); }

    QString displayName() const override { return describeServer(m_server, m_database); }

    void open() override {
        QSqlDatabase db = serverstore::connect(m_connection, m_conninfo);
        if (countingRoundTrips())
            traceRoundTrips(db.driver());
        QSqlQuery q(db);
        if (!q.exec(sessionSettings()) || !q.next()) {
            const QString msg = q.lastError().text();
            q = QSqlQuery();
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connection);
            throw EngineError(QStringLiteral("Cannot use %1: %2").arg(displayName(), msg));
        }
        m_open = true;
        m_tables.clear();
        for (const QString &t : q.value(2).toString().split(QLatin1Char('\t'), Qt::SkipEmptyParts))
            m_tables.insert(t);
        if (!m_create && q.value(3).toLongLong() == 0) {
            q = QSqlQuery();
            close();
            throw EngineError(QStringLiteral("The %1 holds no tables of the editor; make them with "
                                             "kvt-datadir create DIR --server CONNECTION")
                                  .arg(displayName()));
        }
        QSqlDriver *driver = db.driver();
        driver->subscribeToNotification(QString::fromLatin1(NotifyChannel));
        // The driver stays the same object when the connection is made anew.
        QObject::connect(
            driver, &QSqlDriver::notification, driver,
            [this](const QString &, QSqlDriver::NotificationSource source, const QVariant &payload) {
                if (source == QSqlDriver::OtherSource && onRemoteChange)
                    onRemoteChange(payload.toString());
            });
    }

    void close() override {
        if (!m_open)
            return;
        dropStatements();
        m_catalog.reset();
        {
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
        m_trips.reset();
        m_open = false;
    }

    quint64 roundTrips() const override { return m_trips ? m_trips->count() : 0; }

    QSqlDatabase connection() const override { return QSqlDatabase::database(m_connection, false); }

    const std::vector<StoredTable> &catalog() override {
        if (m_catalog)
            return *m_catalog;
        // Columns and indexes of every table of the editor's kind in one round trip: a column row
        // (kind 0) carries its written name and declared type in its comment, an index row (kind 1)
        // its written name in its comment and its columns in a tab-separated list.
        const QString sql =
            QStringLiteral(
                "select r.oid::bigint, coalesce(obj_description(r.oid, 'pg_class'), r.relname), r.relname, "
                "0, a.attnum, "
                "a.attname, col_description(a.attrelid, a.attnum), format_type(a.atttypid, a.atttypmod), "
                "a.attnotnull, "
                "coalesce((select k.n from pg_index i, unnest(i.indkey) with ordinality as k(attnum, n) "
                "where i.indrelid = a.attrelid and i.indisprimary and k.attnum = a.attnum), 0)::int "
                "from pg_class r join pg_attribute a on a.attrelid = r.oid "
                "where r.relkind = 'r' and r.relnamespace = current_schema()::regnamespace and a.attnum > 0 "
                "and not a.attisdropped and a.attname <> '%1' and exists (select 1 from pg_attribute x "
                "where x.attrelid = r.oid and x.attname = '%1') "
                "union all "
                "select r.oid::bigint, null, null, 1, 0, ic.relname, obj_description(ic.oid, 'pg_class'), "
                "array_to_string(array(select a.attname from unnest(i.indkey) with ordinality as k(attnum, "
                "n) "
                "join pg_attribute a on a.attrelid = i.indrelid and a.attnum = k.attnum order by k.n), "
                "chr(9)), "
                "i.indisunique, 0 "
                "from pg_index i join pg_class ic on ic.oid = i.indexrelid join pg_class r on r.oid = "
                "i.indrelid "
                "where r.relnamespace = current_schema()::regnamespace and not i.indisprimary and exists "
                "(select 1 from pg_attribute x where x.attrelid = r.oid and x.attname = '%1') "
                "order by 1, 4, 5, 6")
                .arg(QString::fromLatin1(RowIdColumn));
        std::vector<StoredTable> out;
        QHash<QString, QString> names; // server name -> name as written, of the table being read
        qlonglong oid = -1;
        select(
            sql, {},
            [&](const QVector<QVariant> &r) {
                if (r[0].toLongLong() != oid) {
                    oid = r[0].toLongLong();
                    out.push_back({r[1].toString(), r[2].toString(), {}, {}});
                    names.clear();
                }
                StoredTable &t = out.back();
                const QString comment = r[6].toString();
                const int tab = comment.indexOf(QLatin1Char('\t'));
                if (r[3].toInt() == 0) {
                    const QString name = tab > 0 ? comment.left(tab) : r[5].toString();
                    names.insert(r[5].toString(), name);
                    t.columns.push_back({name, tab > 0 ? comment.mid(tab + 1) : r[7].toString(),
                                         r[8].toBool(), r[9].toInt()});
                } else {
                    StoredIndex ix{comment.isEmpty() ? r[5].toString() : comment, r[8].toBool(), {}};
                    const QStringList columns = r[7].toString().split(QLatin1Char('\t'), Qt::SkipEmptyParts);
                    if (columns.contains(QLatin1String(RowIdColumn)))
                        return true; // the store's own index of its row identity
                    for (const QString &a : columns)
                        ix.columns << names.value(a, a);
                    t.indexes.push_back(ix);
                }
                return true;
            },
            QStringLiteral("Cannot read the tables of the %1").arg(displayName()));
        m_catalog = std::make_unique<std::vector<StoredTable>>(std::move(out));
        return *m_catalog;
    }

    bool hasTable(const QString &name) override {
        // A table found stays: tables of the store are made, not dropped, while editors work.
        if (m_tables.contains(name.toLower()))
            return true;
        bool found = false;
        select(
            QStringLiteral("select 1 from pg_class where relkind = 'r' and relname = lower(?) and "
                           "relnamespace = current_schema()::regnamespace"),
            {name}, [&](const QVector<QVariant> &) { return !(found = true); },
            QStringLiteral("Cannot read the tables of the %1").arg(displayName()));
        if (found)
            m_tables.insert(name.toLower());
        return found;
    }

    void createTables(const QStringList &statements, const QString &context) override {
        m_catalog.reset();
        QStringList all;
        try {
            if (!m_setUp)
                all << serverstore::setupStatements();
            all << serverstore::createStatements(statements);
        } catch (const EngineError &e) {
            throw EngineError(context + QStringLiteral(": ") + e.message());
        }
        for (const QString &s : all)
            execute(s, {}, context);
        m_setUp = true;
    }

    QString journalStatement() const override {
        // Names unquoted, so the server folds them as it folds the editor's own.
        return QStringLiteral(
            "create table if not exists EditJournal (JrnId bigserial primary key, JrnTime text not "
            "null, JrnUser text, JrnHost text, JrnTable text not null, JrnKey text not null, "
            "JrnColumn text not null, JrnOld text, JrnNew text)");
    }

    QString rowIdColumn() const override { return QString::fromLatin1(RowIdColumn); }
    QString sameValueOperator() const override { return QStringLiteral("is not distinct from"); }
    QString inCodeOrder(const QString &quotedColumn) const override {
        return quotedColumn + QStringLiteral(" collate \"C\"");
    }
    QString rowDigest(const QStringList &quotedColumns) const override {
        if (rowDigestKind().isEmpty() || quotedColumns.isEmpty())
            return QString();
        // Each value hashed by its type's own hash (a double by its value, not by its text).
        return QStringLiteral("hash_record_extended(row(%1), 0)").arg(quotedColumns.join(QLatin1Char(',')));
    }
    QString rowDigestKind() const override {
        // Records are hashed from server version 14 on.
        const PGconn *c = pgConnection();
        return c && PQserverVersion(c) >= 140000 ? QStringLiteral("postgresql hash_record_extended")
                                                 : QString();
    }
    QString insertSuffix() const override {
        return QStringLiteral(" returning ") + QString::fromLatin1(RowIdColumn);
    }

    /// A kept statement; one that does not prepare is named with context.
    QSqlQuery &kept(const QString &sql, const QString &context) {
        try {
            return statement(sql);
        } catch (const EngineError &e) {
            if (m_lost) // said as it is: the statement is not at fault
                throw;
            throw EngineError(context + QStringLiteral(": ") + e.message());
        }
    }

    void fetch(const QString &sql, const QVariantList &binds, const std::vector<FieldType> &types,
               QVector<RecordData> &records, const QString &tableName) override {
        // A read runs again once on a new connection when the old one turns out to be lost.
        readAgainIfLost([&] {
            records.clear();
            fetchOnce(sql, binds, types, records, tableName);
        });
    }

    void fetchOnce(const QString &sql, const QVariantList &binds, const std::vector<FieldType> &types,
                   QVector<RecordData> &records, const QString &tableName) {
        QSqlQuery q(connection());
        if (!q.exec(inlined(sql, binds))) {
            const QSqlError error = q.lastError();
            q.finish();
            throw failure(error, QStringLiteral("Cannot read table '%1'").arg(tableName));
        }
        const int n = int(types.size());
        while (q.next()) {
            RecordData r;
            r.id = q.value(0).toLongLong();
            r.values.reserve(n);
            for (int i = 0; i < n; ++i)
                r.values.append(fieldValue(q.value(i + 1), types[size_t(i)], i, r.stored));
            records.push_back(std::move(r));
        }
        q.finish();
    }

    void select(const QString &sql, const QVariantList &binds,
                const std::function<bool(const QVector<QVariant> &)> &onRow,
                const QString &context) override {
        bool begun = false; // rows handed on are not handed on again
        readAgainIfLost([&] {
            if (begun)
                throw EngineError(lostMessage());
            selectOnce(sql, binds, onRow, context, begun);
        });
    }

    void selectOnce(const QString &sql, const QVariantList &binds,
                    const std::function<bool(const QVector<QVariant> &)> &onRow, const QString &context,
                    bool &begun) {
        // The values go into the text as the driver writes them for a prepared statement: a
        // statement prepared for one run would cost three round trips (prepare, run, free).
        QSqlQuery q(connection());
        if (!q.exec(inlined(sql, binds)))
            throw failure(q.lastError(), context);
        const int n = q.record().count();
        QVector<QVariant> row(n);
        while (q.next()) {
            // A caller that kept the last row gets a new one, not a copy of the kept one to overwrite.
            if (!row.isDetached())
                row = QVector<QVariant>(n);
            for (int i = 0; i < n; ++i)
                row[i] = q.value(i);
            begun = true;
            if (!onRow(row))
                return;
        }
    }

    int write(const QString &sql, RecordData &buffer, const RecordData *original, int n,
              const QString &context) override {
        ensureConnected();
        QSqlQuery q(connection());
        if (!q.exec(inlined(sql, writeBinds(buffer, original, n)))) {
            const QSqlError error = q.lastError();
            q.finish();
            throw writeFailure(error, context);
        }
        int changes = q.numRowsAffected();
        if (!original) {
            if (q.next())
                buffer.id = q.value(0).toLongLong();
            changes = 1;
        }
        q.finish();
        return changes;
    }

    std::vector<int> updateRows(std::vector<RowUpdate> &updates, const QString &context) override {
        ensureConnected();
        PGconn *c = pgConnection();
        if (!c)
            return Store::updateRows(updates, context);
        std::vector<int> changed;
        changed.reserve(updates.size());
        // Many statements in one text: the server runs them in turn inside the open transaction and
        // answers each, one round trip for each thousand rows instead of one for each row.
        constexpr size_t PerRoundTrip = 1000;
        for (size_t from = 0; from < updates.size(); from += PerRoundTrip) {
            const size_t to = qMin(updates.size(), from + PerRoundTrip);
            QString text;
            for (size_t i = from; i < to; ++i) {
                const RowUpdate &u = updates[i];
                text += inlined(u.sql, writeBinds(u.buffer, &u.original, u.columns)) + QLatin1String(";\n");
            }
            if (!PQsendQuery(c, text.toUtf8().constData()))
                throw failure(
                    QSqlError(QString(), QString::fromUtf8(PQerrorMessage(c)), QSqlError::ConnectionError),
                    context);
            std::optional<QSqlError> error;
            while (PGresult *r = PQgetResult(c)) {
                const ExecStatusType status = PQresultStatus(r);
                if (status == PGRES_COMMAND_OK)
                    changed.push_back(QByteArray(PQcmdTuples(r)).toInt());
                else if (!error)
                    error = QSqlError(QString(),
                                      QString::fromUtf8(PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY)),
                                      QSqlError::StatementError,
                                      QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE)));
                PQclear(r);
            }
            if (error)
                throw writeFailure(*error, context);
            if (changed.size() != to)
                throw failure(QSqlError(QString(), QStringLiteral("the server did not answer every update"),
                                        QSqlError::StatementError),
                              context);
        }
        return changed;
    }

    std::unique_ptr<BulkInsert> bulkInsert(const QString &table, const QStringList &columns) override {
        return std::make_unique<ServerBulkInsert>(*this, table, columns);
    }

    void beginWrite(const QString &context) override {
        m_withCommit.clear();
        // Nothing is written yet: a connection found lost here is made anew and the write begins.
        readAgainIfLost([&] {
            QSqlDatabase c = connection();
            if (!c.transaction())
                throw failure(c.lastError(), context);
        });
        m_inWrite = true;
    }
    void executeWithCommit(const QString &sql, const QVariantList &binds, const QString &context) override {
        m_withCommit.push_back({inlined(sql, binds), context});
    }

    void commitWrite(const QString &context) override {
        m_inWrite = false;
        if (!m_withCommit.empty()) {
            commitWithStatements(context);
            return;
        }
        QSqlDatabase c = connection();
        if (!c.commit()) {
            const QSqlError error = c.lastError();
            const EngineError e = failure(error, context);
            if (m_lost) // the commit may have been done: only the answer is known to be lost
                throw CommitInDoubt(e.message());
            c.rollback();
            throw e;
        }
    }
    void rollbackWrite() override {
        m_inWrite = false;
        m_withCommit.clear();
        if (!m_lost)
            connection().rollback();
    }
    void execute(const QString &sql, const QVariantList &binds, const QString &context) override {
        ensureConnected();
        QSqlQuery q(connection());
        if (!q.exec(inlined(sql, binds))) {
            const QSqlError error = q.lastError();
            q.finish();
            throw writeFailure(error, context);
        }
        q.finish();
    }

    // Every statement on the server reads one consistent view of its own and holds no lock that
    // would keep others from writing, so there is nothing to share.
    bool beginRead() override { return false; }
    void commitRead() override {}

    EngineError failure(const QSqlError &error, const QString &context) override {
        if (connectionGone()) {
            m_lost = true;
            return EngineError(lostMessage());
        }
        QString msg = error.databaseText().trimmed();
        if (msg.isEmpty())
            msg = error.text().trimmed();
        if (error.type() == QSqlError::ConnectionError || !connection().isOpen())
            msg = QStringLiteral("the connection to the %1 failed: %2").arg(displayName(), msg);
        return EngineError(context.isEmpty() ? msg : context + QStringLiteral(": ") + msg);
    }

    /// A failed write: a wait for another editor's lock that ran out (lock_not_available) as such.
    EngineError writeFailure(const QSqlError &error, const QString &context) {
        if (error.nativeErrorCode() == QLatin1String("55P03"))
            return EngineError(context + QStringLiteral(": ") + lockedMessage());
        return failure(error, context);
    }

    /// The words for a connection that went away, with what the user needs to know.
    QString lostMessage() const {
        return QStringLiteral(
                   "The connection to the server %1, database %2 was lost; your changes are kept. The "
                   "editor reconnects when the server is back")
            .arg(m_server, m_database);
    }

protected:
    bool forwardOnlyResults() const override {
        // The driver reads a forward-only result row by row from the connection, which then runs
        // nothing else until it is read out; results are taken whole instead.
        return false;
    }
    QString storedName(const QString &ident) const override { return ident.toLower(); }

private:
    /// Settings of every session, read with the tables in one round trip: a write waits this long
    /// for another editor's lock on the row, then fails; the server's notices about what it makes
    /// need not reach anybody; the names of the tables (which hasTable() need not ask again), and
    /// how many of them are the editor's.
    QString sessionSettings() const {
        return QStringLiteral(
                   "select set_config('lock_timeout', '%1', false), "
                   "set_config('client_min_messages', 'warning', false), "
                   "(select string_agg(c.relname, chr(9)) from pg_class c where c.relkind = 'r' and "
                   "c.relnamespace = current_schema()::regnamespace), "
                   "(select count(*) from pg_class c join pg_attribute a on a.attrelid = c.oid where "
                   "c.relkind = 'r' and c.relnamespace = current_schema()::regnamespace and "
                   "a.attname = '%2')")
            .arg(m_busyTimeoutMs)
            .arg(QString::fromLatin1(RowIdColumn));
    }

    PGconn *pgConnection() const {
        const QSqlDatabase db = connection();
        const QVariant h = db.isValid() ? db.driver()->handle() : QVariant();
        // Qt names the type by its typedef or by the struct behind it, depending on how it was made.
        const bool pg =
            h.isValid() && (qstrcmp(h.typeName(), "PGconn*") == 0 || qstrcmp(h.typeName(), "pg_conn*") == 0);
        return pg ? *static_cast<PGconn *const *>(h.constData()) : nullptr;
    }

    /// Whether libpq has found the connection broken (the server went away or restarted).
    bool connectionGone() const {
        if (!m_open)
            return false;
        if (!connection().isOpen())
            return true;
        PGconn *c = pgConnection();
        return c && PQstatus(c) != CONNECTION_OK;
    }

    /// Makes the connection anew; raises the lost message while the server cannot be reached.
    void reconnect() {
        QSqlDatabase db = connection();
        db.close();
        m_lost = true;
        m_inWrite = false;
        if (!db.open())
            throw EngineError(lostMessage());
        QSqlQuery q(db);
        if (!q.exec(sessionSettings()) || !q.next()) {
            q = QSqlQuery();
            db.close();
            throw EngineError(lostMessage());
        }
        q = QSqlQuery();
        db.driver()->subscribeToNotification(QString::fromLatin1(NotifyChannel));
        connectionRenewed();
        m_lost = false;
        // Rows may have changed while nobody was told: whoever shows them reads them again, once
        // the step under way is done.
        QStringList tables;
        for (const StoredTable &t : catalog())
            tables << t.sqlName.toLower();
        QMetaObject::invokeMethod(
            db.driver(),
            [this, tables] {
                if (onRemoteChange)
                    for (const QString &t : tables)
                        onRemoteChange(t);
            },
            Qt::QueuedConnection);
    }

    void ensureConnected() {
        if (m_lost && !m_inWrite)
            reconnect();
    }

    /// Runs a step that writes nothing; when it fails on a lost connection outside a write, the
    /// connection is made anew and the step runs once more.
    template <class Step> void readAgainIfLost(const Step &step) {
        ensureConnected();
        try {
            step();
        } catch (const EngineError &) {
            if (!m_lost || m_inWrite)
                throw;
            reconnect();
            step();
        }
    }

    /// The statement with its values written in as the driver writes them into a run of a
    /// prepared one; a mark inside quotes is text, not a value. Qt's driver prepares with a
    /// statement of its own and runs with the values written in, so a kept statement costs a
    /// round trip more than the text run as it is, and saves the server only a little planning.
    QString inlined(const QString &sql, const QVariantList &binds) const {
        if (binds.isEmpty())
            return sql;
        const QSqlDriver *driver = connection().driver();
        QString out;
        out.reserve(sql.size() + 16 * binds.size());
        QChar quote;
        int k = 0;
        for (const QChar ch : sql) {
            if (!quote.isNull()) {
                if (ch == quote)
                    quote = QChar();
            } else if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
                quote = ch;
            } else if (ch == QLatin1Char('?') && k < binds.size()) {
                const QVariant v = bindable(binds[k++]);
                QSqlField f(QString(), v.metaType());
                if (!boundNull(v))
                    f.setValue(v);
                out += driver->formatValue(f);
                continue;
            }
            out += ch;
        }
        return out;
    }

    /// The statements kept for the commit and the commit itself in one round trip. The server
    /// stops at the first that fails, and the transaction is then rolled back.
    void commitWithStatements(const QString &context) {
        QStringList texts;
        for (const auto &st : m_withCommit)
            texts << st.first;
        texts << QStringLiteral("commit");
        const auto statements = std::move(m_withCommit);
        m_withCommit.clear();
        QSqlQuery q(connection());
        bool ok = q.exec(texts.join(QStringLiteral(";\n")));
        qsizetype i = 0;
        for (; ok && i + 1 < texts.size(); ++i)
            ok = q.nextResult();
        if (ok)
            return;
        const QSqlError error = q.lastError();
        q = QSqlQuery();
        const EngineError e =
            writeFailure(error, size_t(i) < statements.size() ? statements[size_t(i)].second : context);
        if (m_lost) // the commit may have been done: only the answer is known to be lost
            throw CommitInDoubt(e.message());
        connection().rollback();
        throw e;
    }

    void traceRoundTrips(QSqlDriver *driver) {
        const QVariant h = driver->handle();
        // The driver names the type as libpq's header spells it ("pg_conn*", "PGconn*").
        if (qstrcmp(h.typeName(), "PGconn*") == 0 || qstrcmp(h.typeName(), "pg_conn*") == 0)
            if (PGconn *conn = *static_cast<PGconn *const *>(h.constData()))
                m_trips = std::make_unique<RoundTripCounter>(conn);
    }

    QString m_conninfo;
    int m_busyTimeoutMs;
    bool m_create;
    QString m_connection;
    QString m_server;
    QString m_database;
    bool m_open = false;
    bool m_setUp = false;
    bool m_lost = false;    // the connection broke; the next step makes it anew
    bool m_inWrite = false; // inside a write transaction, which a lost connection ends
    std::unique_ptr<std::vector<StoredTable>> m_catalog;
    std::unique_ptr<RoundTripCounter> m_trips;
    QSet<QString> m_tables;                                // names (lower case) of tables known to exist
    std::vector<std::pair<QString, QString>> m_withCommit; // statement, context
};

void ServerBulkInsert::insert(const std::vector<std::vector<QVariant>> &rows, size_t &failedRow) {
    failedRow = rows.size();
    m_first = 0;
    m_last = -1;
    QStringList cols;
    for (const QString &c : m_columns)
        cols << m_store.quoted(c);
    // Many rows per statement: the server answers each statement over the network.
    const int columns = std::max(1, int(m_columns.size()));
    const size_t perStatement = size_t(std::max(1, 2000 / columns));
    const QString marks = QLatin1Char('(') +
                          QStringList(QVector<QString>(columns, QStringLiteral("?"))).join(QLatin1Char(',')) +
                          QLatin1Char(')');
    for (size_t first = 0; first < rows.size(); first += perStatement) {
        const size_t count = std::min(rows.size() - first, perStatement);
        const QString sql =
            QStringLiteral("insert into %1 (%2) values %3 returning %4")
                .arg(m_store.quoted(m_table), cols.join(QLatin1Char(',')),
                     QStringList(QVector<QString>(qsizetype(count), marks)).join(QLatin1Char(',')),
                     QString::fromLatin1(RowIdColumn));
        QSqlQuery &q = m_store.kept(sql, QStringLiteral("Table '%1'").arg(m_table));
        int k = 0;
        for (size_t i = 0; i < count; ++i)
            for (const QVariant &v : rows[first + i])
                q.bindValue(k++, bindable(v));
        if (!q.exec()) {
            const QSqlError error = q.lastError();
            q.finish();
            failedRow = count == 1 ? first : rows.size();
            throw m_store.failure(error, QStringLiteral("rows %1 to %2").arg(first + 1).arg(first + count));
        }
        while (q.next()) {
            const qlonglong id = q.value(0).toLongLong();
            if (m_last < 0 || id < m_first)
                m_first = id;
            m_last = std::max(m_last, id);
        }
        q.finish();
    }
}

void ServerBulkInsert::readBack(const std::function<void(size_t, const QVector<QVariant> &)> &onRow) {
    QStringList cols;
    for (const QString &c : m_columns)
        cols << m_store.quoted(c);
    size_t k = 0;
    m_store.select(
        QStringLiteral("select %1 from %2 where %3 >= ? and %3 <= ? order by %3")
            .arg(cols.join(QLatin1Char(',')), m_store.quoted(m_table), QString::fromLatin1(RowIdColumn)),
        {m_first, m_last},
        [&](const QVector<QVariant> &row) {
            onRow(k++, row);
            return true;
        },
        QStringLiteral("Table '%1'").arg(m_table));
}

} // namespace

std::unique_ptr<Store> makeServerStore(const QString &conninfo, int busyTimeoutMs, bool create) {
    const QString problem = serverstore::checkConnection(conninfo);
    if (!problem.isEmpty())
        throw EngineError(problem);
    return std::make_unique<ServerStore>(conninfo, busyTimeoutMs, create);
}

} // namespace kvt
