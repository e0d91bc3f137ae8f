// Connection strings, connections and table definitions of the server store: libpq reads the
// connection strings exactly as the server's driver does, and the tables are made from their
// generic definitions with the names as written kept in comments.
#include "engine/pgstorenames.h"
#include "engine/session.h"
#include "engine/store.h"
#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>
#include <libpq-fe.h>

namespace kvt {

namespace pgstore {

QString describeServer(const QString &server, const QString &database) {
    return QStringLiteral("database '%1' on server '%2'").arg(database, server);
}

} // namespace pgstore

namespace {

using pgstore::describeServer;
using pgstore::NotifyChannel;
using pgstore::RowIdColumn;

// Makes an SQL string literal by doubling each single quote: it's becomes 'it''s'. Comment texts
// go into statements as literals, not as bound values.
QString sqlString(const QString &text) {
    QString s = text;
    s.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

// Lowercases before definitionQuoted is applied. Since the server folds unquoted names to lower
// case, the quoted name can then also be written unquoted in any case.
QString pgIdent(const QString &ident) {
    return definitionQuoted(ident.toLower());
}

/// The server's column type for a declared type.
QString pgType(const QString &declared) {
    // Only the type from mapDeclaredType is used; the size is dropped.
    int type = 0, size = 0;
    mapDeclaredType(declared, type, size);
    switch (type) {
    // Currency and BCD become double precision, the same as float.
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        return QStringLiteral("double precision");
    // All integer kinds, AutoInc included, widen to bigint.
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
        return QStringLiteral("bigint");
    case ftBoolean:
        // As in the SQLite store, a logical is a number (0 or 1): statements written for one store
        // then run on the other.
        return QStringLiteral("smallint");
    case ftBlob:
    case ftGraphic:
    case ftBytes:
    case ftVarBytes:
    case ftTypedBinary:
        return QStringLiteral("bytea");
    default:
        // No length limit: data written by others may be longer than the declared size, and is kept.
        return QStringLiteral("text");
    }
}

// A parsed connection string. keywords and values are parallel lists, matched by index. error is
// set only when parsing failed, and then both lists are empty.
struct Conninfo {
    QStringList keywords;
    QStringList values;
    QString error;
};

// Parses with libpq's own PQconninfoParse, so both the keyword=value form and the URI form are
// read as the driver will read them. Options with no value are left out, so the result holds only
// what the string sets. The option array and the error message that libpq allocates are both freed
// here.
Conninfo parseConninfo(const QString &conninfo) {
    Conninfo out;
    char *err = nullptr;
    const QByteArray utf8 = conninfo.toUtf8();
    PQconninfoOption *opts = PQconninfoParse(utf8.constData(), &err);
    if (!opts) {
        // When libpq gives no message, a fixed text fills error, so callers can always test
        // error.isEmpty().
        out.error = err ? QString::fromUtf8(err).trimmed() : QStringLiteral("it cannot be read");
        if (err)
            PQfreemem(err);
        return out;
    }
    // libpq ends the option array with an entry whose keyword is null.
    for (PQconninfoOption *o = opts; o->keyword; ++o) {
        if (!o->val)
            continue;
        out.keywords << QString::fromUtf8(o->keyword);
        out.values << QString::fromUtf8(o->val);
    }
    PQconninfoFree(opts);
    return out;
}

// An absent key and a key with an empty value both give an empty string, so callers cannot tell
// them apart.
QString optionValue(const Conninfo &c, const char *key) {
    const int i = c.keywords.indexOf(QString::fromLatin1(key));
    return i >= 0 ? c.values[i] : QString();
}

// Reads libpq's default for one keyword from PQconndefaults, which takes environment variables
// such as PGUSER and PGHOST into account. Gives an empty string when there is no default or the
// defaults cannot be built.
QString defaultValue(const char *key) {
    QString v;
    if (PQconninfoOption *defs = PQconndefaults()) {
        for (PQconninfoOption *o = defs; o->keyword; ++o)
            if (qstrcmp(o->keyword, key) == 0 && o->val)
                v = QString::fromUtf8(o->val);
        PQconninfoFree(defs);
    }
    return v;
}

// Writes the options back as keyword='value' pairs joined by spaces. Backslashes are escaped
// before quotes, so the backslash added before a quote is not doubled again: the value a'b\c
// becomes key='a\'b\\c'.
QString keywordForm(const Conninfo &c) {
    QStringList parts;
    for (int i = 0; i < c.keywords.size(); ++i) {
        QString v = c.values[i];
        v.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        v.replace(QLatin1Char('\''), QLatin1String("\\'"));
        parts << c.keywords[i] + QStringLiteral("='") + v + QLatin1Char('\'');
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

namespace serverstore {

// Returns an empty string when the connection string is acceptable, otherwise the reason. On
// request it also reports the server and database for messages. The server comes from host, then
// hostaddr, then libpq's default host, then localhost. The database comes from dbname, else from
// the user. For example "host=db1 user=ann" gives server db1 and database ann.
QString checkConnection(const QString &conninfo, QString *server, QString *database) {
    if (conninfo.trimmed().isEmpty())
        return QStringLiteral("The server connection is empty: it needs a connection string such as "
                              "'host=SERVER dbname=DATABASE'");
    const Conninfo c = parseConninfo(conninfo.trimmed());
    if (!c.error.isEmpty())
        return QStringLiteral("The server connection cannot be read: %1").arg(c.error);
    const QString host =
        !optionValue(c, "host").isEmpty() ? optionValue(c, "host") : optionValue(c, "hostaddr");
    const QString db = optionValue(c, "dbname");
    const QString user = !optionValue(c, "user").isEmpty() ? optionValue(c, "user") : defaultValue("user");
    if (server)
        *server = !host.isEmpty()                   ? host
                  : !defaultValue("host").isEmpty() ? defaultValue("host")
                                                    : QStringLiteral("localhost");
    if (database)
        *database = !db.isEmpty() ? db : user;
    // Checked last, so server and database are already filled even when the string is refused for
    // holding a password.
    if (!optionValue(c, "password").isEmpty())
        return QStringLiteral("The server connection holds a password; remove it and give the password in "
                              "~/.pgpass (or the file PGPASSFILE names, or a service file) instead");
    return QString();
}

// Only the first line of the file is read and trimmed; any later lines are ignored. An unreadable
// file, an empty first line or a string that checkConnection refuses each throws EngineError; in
// the last case the file path is appended to the reason.
QString readConnectionFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        throw EngineError(
            QStringLiteral("Cannot read the server connection file '%1': %2").arg(path, f.errorString()));
    QString line = QString::fromUtf8(f.readLine()).trimmed();
    if (line.isEmpty())
        throw EngineError(
            QStringLiteral("The server connection file '%1' is empty: it needs one line such as "
                           "'host=SERVER dbname=DATABASE'")
                .arg(path));
    const QString problem = checkConnection(line);
    if (!problem.isEmpty())
        throw EngineError(QStringLiteral("%1 (in '%2')").arg(problem, path));
    return line;
}

// Checks the string, then opens a Qt PostgreSQL connection registered under connectionName. All
// options reach the driver through setConnectOptions, none through the QSqlDatabase's host or name
// setters. When opening fails, the registration is removed again so the name can be reused, and
// the server's message is thrown.
QSqlDatabase connect(const QString &connectionName, const QString &conninfo) {
    QString server, database;
    const QString problem = checkConnection(conninfo, &server, &database);
    if (!problem.isEmpty())
        throw EngineError(problem);
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        throw EngineError(QStringLiteral("Cannot connect to the %1: the PostgreSQL driver of Qt SQL is not "
                                         "installed (Debian package libqt6sql6-psql)")
                              .arg(describeServer(server, database)));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    // Every option goes in as libpq reads it; the driver adds them to its connection string. A
    // server that cannot be reached, or a network link that went down, is noticed within seconds
    // instead of at the system's limits (minutes), unless the connection string says otherwise.
    Conninfo options = parseConninfo(conninfo.trimmed());
    // A default is added only when the string does not set that keyword itself:
    // "connect_timeout=30 host=h" keeps 30 and gains the other five. tcp_user_timeout is in
    // milliseconds.
    for (const auto &[key, value] :
         {std::pair{"connect_timeout", "5"}, std::pair{"keepalives", "1"}, std::pair{"keepalives_idle", "5"},
          std::pair{"keepalives_interval", "2"}, std::pair{"keepalives_count", "2"},
          std::pair{"tcp_user_timeout", "5000"}})
        if (!options.keywords.contains(QLatin1String(key))) {
            options.keywords << QString::fromLatin1(key);
            options.values << QString::fromLatin1(value);
        }
    db.setConnectOptions(keywordForm(options));
    if (!db.open()) {
        // The server's own text is preferred; Qt's generic text is used only when the driver gives
        // none.
        QString msg = db.lastError().databaseText().trimmed();
        if (msg.isEmpty())
            msg = db.lastError().text().trimmed();
        // The handle is dropped before removeDatabase, because Qt warns and keeps the connection
        // while a QSqlDatabase still refers to it.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        throw EngineError(
            QStringLiteral("Cannot connect to the %1: %2").arg(describeServer(server, database), msg));
    }
    return db;
}

// Lists the ordinary tables (relkind 'r') of the current schema that carry the hidden row id
// column, ordered by oid. A failed query gives an empty list, not an error.
QStringList tables(QSqlDatabase &db) {
    QStringList out;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select c.relname from pg_class c join pg_attribute a on a.attrelid = c.oid "
                               "where c.relkind = 'r' and c.relnamespace = current_schema()::regnamespace "
                               "and a.attname = '%1' order by c.oid")
                    .arg(QString::fromLatin1(RowIdColumn))))
        return out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// The only setup statement creates the function that every table's kvt_notify trigger calls; it
// sends the changed table's name on the notification channel. The function must exist before
// createStatements' triggers are made, and "or replace" lets the statement run again on a server
// that already has it.
QStringList setupStatements() {
    return {
        QStringLiteral("create or replace function kvt_row_changed() returns trigger language plpgsql as $$ "
                       "begin perform pg_notify('%1', TG_TABLE_NAME); return null; end $$")
            .arg(QString::fromLatin1(NotifyChannel))};
}

QStringList createStatements(const QStringList &sqliteDdl) {
    // SQLite reads the definitions; the server's statements are made from what it understood.
    const QString name = QStringLiteral("kvt-ddl-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QStringList out;
    QString error;
    {
        QSqlDatabase mem = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        mem.setDatabaseName(QStringLiteral(":memory:"));
        mem.open();
        QSqlQuery q(mem);
        // Stops at the first failing definition. tableNames then stays empty, so no server
        // statement is made.
        for (const QString &s : sqliteDdl)
            if (!q.exec(s)) {
                error = s + QStringLiteral(": ") + q.lastError().text();
                break;
            }
        QStringList tableNames;
        // Tables come in sqlite_master's rowid order, so the server tables are created in the same
        // sequence.
        if (error.isEmpty() &&
            q.exec(QStringLiteral("select name from sqlite_master where type = 'table' order by rowid")))
            while (q.next())
                tableNames << q.value(0).toString();
        for (const QString &table : tableNames) {
            const QString t = pgIdent(table);
            QStringList defs, comments;
            std::vector<std::pair<int, QString>> pk;
            QSqlQuery cols(mem);
            // For each column, table_info gives the name in field 1, the declared type in field 2,
            // the notnull flag in field 3 and the column's position in the primary key in field 5
            // (0 when it is not part of the key).
            cols.exec(QStringLiteral("pragma table_info(\"%1\")").arg(table));
            while (cols.next()) {
                const QString col = cols.value(1).toString();
                const QString declared = cols.value(2).toString();
                QString def = pgIdent(col) + QLatin1Char(' ') + pgType(declared);
                if (cols.value(3).toInt() != 0)
                    def += QStringLiteral(" not null");
                defs << def;
                if (cols.value(5).toInt() > 0)
                    pk.emplace_back(cols.value(5).toInt(), pgIdent(col));
                // Each column comment keeps the name as written and the declared type, separated
                // by a tab, e.g. "CustNo\tINTEGER", because the server column is lowercased and
                // its type is mapped.
                comments << QStringLiteral("comment on column %1.%2 is %3")
                                .arg(t, pgIdent(col), sqlString(col + QLatin1Char('\t') + declared));
            }
            // Indexed: a post finds its row by it, also in a table of many rows.
            defs << QString::fromLatin1(RowIdColumn) + QStringLiteral(" bigserial unique");
            if (!pk.empty()) {
                // Sorting on the key position gives the declared key order. If a is at position 2
                // and b at position 1, the key is primary key (b,a).
                std::sort(pk.begin(), pk.end());
                QStringList keys;
                for (const auto &p : pk)
                    keys << p.second;
                defs << QStringLiteral("primary key (%1)").arg(keys.join(QLatin1Char(',')));
            }
            out << QStringLiteral("create table %1 (%2)").arg(t, defs.join(QLatin1Char(',')));
            // The table comment keeps the table name as written, before lowercasing.
            out << QStringLiteral("comment on table %1 is %2").arg(t, sqlString(table));
            out << comments;
            QSqlQuery idx(mem);
            // index_list gives the name in field 1, the unique flag in field 2 and the origin in
            // field 3. Only 'c' rows are taken; the primary key's index already comes from the
            // create table above.
            idx.exec(QStringLiteral("pragma index_list(\"%1\")").arg(table));
            QStringList indexes;
            QList<bool> unique;
            while (idx.next())
                if (idx.value(3).toString() == QLatin1String("c")) { // made by CREATE INDEX
                    indexes << idx.value(1).toString();
                    unique << (idx.value(2).toInt() != 0);
                }
            for (int i = 0; i < indexes.size(); ++i) {
                QSqlQuery ic(mem);
                // Field 2 of index_info is the column name, in index order.
                ic.exec(QStringLiteral("pragma index_info(\"%1\")").arg(indexes[i]));
                QStringList columns;
                while (ic.next())
                    columns << pgIdent(ic.value(2).toString());
                // Index names are one name space per schema on the server, per table in the editor.
                const QString ix = pgIdent(table + QLatin1Char('_') + indexes[i]);
                out << QStringLiteral("create %1index %2 on %3 (%4)")
                           .arg(unique[i] ? QStringLiteral("unique ") : QString(), ix, t,
                                columns.join(QLatin1Char(',')));
                out << QStringLiteral("comment on index %1 is %2").arg(ix, sqlString(indexes[i]));
            }
            // A statement-level trigger sends one notification per statement, however many rows it
            // touched. Truncate is included, which PostgreSQL allows only on statement-level
            // triggers.
            out << QStringLiteral(
                       "create trigger kvt_notify after insert or update or delete or truncate on %1 "
                       "for each statement execute function kvt_row_changed()")
                       .arg(t);
        }
        // The query is reset and the memory connection closed before the block ends, so
        // removeDatabase finds the connection unused.
        q = QSqlQuery();
        mem.close();
    }
    QSqlDatabase::removeDatabase(name);
    // Thrown only after cleanup, so a failure leaves no connection registered under the name.
    if (!error.isEmpty())
        throw EngineError(error);
    return out;
}

} // namespace serverstore

} // namespace kvt
