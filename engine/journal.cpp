/*
 * Records each post's changed columns as text rows of the EditJournal table, reads those rows back
 * newest first, and undoes or redoes a post by writing its values again. A post calls record
 * inside its transaction, and onPosted tells the attached UndoStack, which pushes the Step. undo
 * and redo call revert, which finds the row by its key, checks that every changed column still
 * holds the value to be replaced, and only then edits and posts through a separate Table. Only one
 * UndoStack listens at a time, through the file-level pointer and hook.
 */
#include "engine/journal.h"
#include "engine/dataset.h"
#include "engine/errors.h"
#include "engine/session.h"
#include "engine/store.h"
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTimeZone>
#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace kvt::journal {

// The hook stays empty until UndoStack::attach sets it, and detach clears it again.
std::function<void(const Step &)> onPosted;

namespace {

// Every journal value is stored as text: null or invalid values become a null string (NULL in the
// column), booleans become "True" or "False", bytes become hex, and doubles keep 15 digits. revert
// compares values through this same form.
QVariant asText(const QVariant &v) {
    if (v.isNull() || !v.isValid())
        return QVariant(QMetaType(QMetaType::QString));
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromLatin1(v.toByteArray().toHex());
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

} // namespace

QString userName() {
    // The environment is tried first, then the process's account entry, and "unknown" only when
    // both give nothing.
    for (const char *var : {"USER", "LOGNAME", "USERNAME"}) {
        QString v = qEnvironmentVariable(var);
        if (!v.isEmpty())
            return v;
    }
#ifdef Q_OS_UNIX
    // A process started without a login environment (a service, a desktop launcher) still has its account.
    if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_name && *pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
#endif
    return QStringLiteral("unknown");
}

QString hostName() {
    return QSysInfo::machineHostName();
}

QString keyText(const QStringList &columns, const QVariantList &values) {
    QStringList parts;
    // Columns and values are paired up to the shorter list: {"A","B"} with {1,"x"} gives "A=1;
    // B=x".
    for (int i = 0; i < columns.size() && i < values.size(); ++i)
        parts << columns[i] + QLatin1Char('=') + asText(values[i]).toString();
    return parts.join(QStringLiteral("; "));
}

void record(Database &db, const QString &tableName, const QString &key, const QVector<Change> &changes) {
    // An empty change list writes nothing and does not create the journal table.
    if (changes.isEmpty())
        return;
    Store &store = *db.store();
    const QString context = QStringLiteral("Cannot write the edit journal of table '%1'").arg(tableName);
    // Made inside the post's transaction, so a store that takes no writes gets no journal either.
    // Once found, the store knows it is there, and a post need not ask the server again.
    if (!store.hasTable(QString::fromLatin1(TableName)))
        store.execute(store.journalStatement(), {}, context);
    // All rows of the post in one statement, sent with the commit where the store can.
    QStringList rows;
    QVariantList binds;
    // One timestamp, user and host are shared by all rows of the post, so the post's rows can be
    // grouped by them.
    const QString time = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    const QString user = userName(), host = hostName();
    for (const Change &c : changes) {
        rows << QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?)");
        // Eight binds per row, in the column order of the insert below.
        binds << time << user << host << tableName << key << c.column << asText(c.oldValue)
              << asText(c.newValue);
    }
    const QString insert = QStringLiteral("insert into EditJournal (JrnTime, JrnUser, JrnHost, JrnTable, "
                                          "JrnKey, JrnColumn, JrnOld, JrnNew) values ");
    store.executeWithCommit(insert + rows.join(QStringLiteral(", ")), binds, context);
}

void recordAs(Store &store, const QVector<Entry> &entries) {
    if (entries.isEmpty())
        return;
    const QString context = QStringLiteral("Cannot write the edit journal");
    if (!store.hasTable(QString::fromLatin1(TableName)))
        store.execute(store.journalStatement(), {}, context);
    const QString insert = QStringLiteral("insert into EditJournal (JrnTime, JrnUser, JrnHost, JrnTable, "
                                          "JrnKey, JrnColumn, JrnOld, JrnNew) values ");
    // In batches: one statement per row would cost a round trip each on a server.
    constexpr int Batch = 500;
    // Entries go in batches of 500 rows, so 1200 entries take three statements of 500, 500 and 200
    // rows, each statement having at most 4000 binds.
    for (int from = 0; from < entries.size(); from += Batch) {
        QStringList rows;
        QVariantList binds;
        for (int i = from; i < qMin(from + Batch, int(entries.size())); ++i) {
            const Entry &e = entries[i];
            rows << QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?)");
            binds << e.time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")) << e.user << e.host
                  << e.table << e.key << e.column << asText(e.oldValue) << asText(e.newValue);
        }
        store.execute(insert + rows.join(QStringLiteral(", ")), binds, context);
    }
}

QVector<Entry> read(const QSqlDatabase &db, const QString &tableName, const QString &key,
                    const QDateTime &since) {
    // "1 = 1" lets each filter be appended as " and ..." without tracking whether it is the first
    // condition.
    QString sql =
        QStringLiteral("select JrnId, JrnTime, JrnUser, JrnHost, JrnTable, JrnKey, JrnColumn, JrnOld, "
                       "JrnNew from EditJournal where 1 = 1");
    QVariantList binds;
    if (!tableName.isEmpty()) {
        // Table names are matched ignoring case, while key texts must match exactly.
        sql += QStringLiteral(" and lower(JrnTable) = lower(?) and JrnKey = ?");
        binds << tableName << key;
    }
    if (since.isValid()) {
        sql += QStringLiteral(" and JrnTime >= ?");
        // The time is bound in the same fixed-width UTC text as it is written, so text order
        // matches time order.
        binds << since.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    }
    sql += QStringLiteral(" order by JrnId desc");
    QSqlQuery q(db);
    q.prepare(sql);
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, binds[i]);
    if (!q.exec())
        throw EngineError(QStringLiteral("Cannot read the edit journal: ") + q.lastError().text());
    QVector<Entry> out;
    while (q.next()) {
        Entry e;
        e.id = q.value(0).toLongLong();
        e.time = QDateTime::fromString(q.value(1).toString(), Qt::ISODateWithMs);
        // The stored text is UTC, so the parsed time is marked UTC.
        e.time.setTimeSpec(Qt::UTC);
        e.user = q.value(2).toString();
        e.host = q.value(3).toString();
        e.table = q.value(4).toString();
        e.key = q.value(5).toString();
        e.column = q.value(6).toString();
        e.oldValue = q.value(7);
        e.newValue = q.value(8);
        out << e;
    }
    return out;
}

QVector<Entry> read(Database &db, const QString &tableName, const QString &key) {
    if (!db.store() || !db.store()->hasTable(QString::fromLatin1(TableName)))
        return {}; // a store from before the journal
    return read(db.connection(), tableName, key);
}

QString valueText(const QVariant &v) {
    return v.isNull() ? QStringLiteral("(empty)") : v.toString();
}

QString line(const Entry &e) {
    return QStringLiteral("%1 %2@%3 %4 [%5] %6: %7 -> %8")
        .arg(e.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), e.user, e.host, e.table, e.key, e.column,
             valueText(e.oldValue), valueText(e.newValue));
}

RevertResult revert(Database &db, const Step &step, bool undo) {
    RevertResult result;
    // A separate Table on the same database and session is used, so the caller's open data sets
    // are not moved.
    Table t(nullptr, QStringLiteral("journal-revert"));
    t.setDatabaseName(db.databaseName());
    t.setSessionName(db.sessionName());
    t.setTableName(step.table);
    t.open();
    const auto onRow = [&] {
        for (int i = 0; i < step.keyColumns.size(); ++i) {
            Field *f = t.findField(step.keyColumns[i]);
            // Keys are compared as journal text, so an integer 1 in the row matches a journaled
            // "1".
            if (!f || asText(f->value()) != asText(step.keyValues.value(i)))
                return false;
        }
        return true;
    };
    bool found = false;
    for (t.first(); !t.eof(); t.next())
        if (onRow()) {
            found = true;
            break;
        }
    const auto newestSince = [&] {
        const QVector<Entry> entries = read(db, step.table, step.key);
        return entries.isEmpty() ? Entry() : entries.first();
    };
    if (!found) {
        result.missing = true;
        result.since = newestSince();
        return result;
    }
    // Every changed column must still hold the value this step would replace (the new value for
    // undo, the old value for redo); otherwise nothing is written and since names the newest
    // journal entry for the row.
    for (const Change &c : step.changes) {
        Field *f = t.findField(c.column);
        const QVariant expected = undo ? c.newValue : c.oldValue;
        if (!f || asText(f->value()) != asText(expected)) {
            result.since = newestSince();
            return result;
        }
    }
    t.edit();
    try {
        for (const Change &c : step.changes) {
            const QVariant v = undo ? c.oldValue : c.newValue;
            Field *f = t.findField(c.column);
            if (v.isNull())
                f->clear();
            else if (v.typeId() == QMetaType::QString)
                f->setAsString(v.toString()); // as the journal holds it
            else
                f->setValue(v);
        }
        t.post();
    } catch (...) {
        // On a failure the pending edit is cancelled before the error is rethrown, which leaves
        // the Table in Browse state.
        if (t.state() != DataSetState::Browse)
            t.cancel();
        throw;
    }
    result.done = true;
    return result;
}

namespace {
UndoStack *listening = nullptr;
}

void UndoStack::attach() {
    listening = this;
    onPosted = [](const Step &s) {
        // Pushes are skipped while the stack is reverting, so a post made by its own undo or redo
        // is not pushed as a new step and does not clear the redo list.
        if (listening && !listening->m_reverting)
            listening->push(s);
    };
}

void UndoStack::detach() {
    // Only the listening stack clears the hook, so detaching a stack that is not listening has no
    // effect.
    if (listening == this) {
        listening = nullptr;
        onPosted = nullptr;
    }
}

void UndoStack::push(const Step &step) {
    m_undo.push_back(step);
    // A new post clears the redo list.
    m_redo.clear();
}

RevertResult UndoStack::move(Database &db, QVector<Step> &from, QVector<Step> &to, bool undo) {
    if (from.isEmpty())
        return {};
    // The flag is set only around revert and cleared on both the normal path and the throwing
    // path.
    m_reverting = true;
    RevertResult r;
    try {
        r = revert(db, from.last(), undo);
    } catch (...) {
        m_reverting = false;
        throw;
    }
    m_reverting = false;
    // A step refused because the row moved on under it stays refused: it leaves the stack, so the
    // next undo goes on to the step before it. A failure that throws keeps it for another try.
    if (r.done)
        to.push_back(from.takeLast());
    else
        from.removeLast();
    return r;
}

RevertResult UndoStack::undo(Database &db) {
    return move(db, m_undo, m_redo, true);
}
RevertResult UndoStack::redo(Database &db) {
    return move(db, m_redo, m_undo, false);
}

} // namespace kvt::journal
