/*
 * Brings a change set into DIR's store, all or nothing, after checking every entry first. The set
 * is read and each entry is checked against the table's key and columns, then grouped into one
 * RowPlan per table and key. Each table's rows are read at once, and each Planned entry is classed
 * by comparing shown values: DIR holds the new value (Already), the old one (Apply) or another
 * (Conflict). Unless conflicts stop the run, each row with Apply entries becomes one RowUpdate
 * matched on its identity and the values read. These updates go out together with their journal
 * entries in one write transaction, committed only when every update found its row.
 */
#include "tools/datadirapply.h"
#include "common/changeset.h"
#include "engine/dataset.h"
#include "engine/errors.h"
#include "engine/journal.h"
#include "engine/session.h"
#include "tools/datadirrows.h"
#include "tools/keyorderedrows.h"
#include <QFile>
#include <QTextStream>
#include <map>

namespace kvt::datadir {

// Empty unless set, so the call before writing is skipped in normal runs.
std::function<void()> afterApplyRead;

namespace {

/// One entry of the set, checked against DIR.
struct Planned {
    // Position in set.entries, from 0.
    int index = 0; // in the set, from 0
    // Points into the ChangeSet read in applyCommand, which outlives every plan.
    const changeset::Entry *entry = nullptr;
    int column = 0;              // in the table's columns
    // Converted by storedValue from the entry's texts, so they can be written and shown in the
    // column's type.
    QVariant oldValue, newValue; // as the column holds them
    // Starts as Conflict and is set for every entry once DIR's rows are read.
    enum Outcome { Apply, Already, Conflict } outcome = Conflict;
    QString current; // DIR's value as shown ("(no such row)" when the row is missing)
};

/// The entries of one row of DIR.
struct RowPlan {
    // Points into the store's catalog.
    const StoredTable *table = nullptr;
    QStringList keyValues; // in key order
    QVector<Planned> entries;
    // Stays -1 when readRows finds no row with this key, which makes every entry of the row a
    // conflict.
    qint64 id = -1;            // the row in the store, -1 when missing
    // Indexed by Planned::column, since readRows asks for the table's columns in catalog order.
    QVector<QVariant> current; // its values as stored, in column order
};

// Gives "where: caption: old -> new", with old and new taken from the entry as written in the set.
// When the row belongs to a report, the row name is prefixed: a row named "report" in report R1
// becomes "report R1", any other name becomes "report R1, <name>".
QString describe(const RowPlan &row, const Planned &p, const QHash<QString, QString> &captions) {
    const QString file = fileName(row.table->name);
    const QStringList key = row.table->primaryKey();
    const QString report = reportOf(key, row.keyValues);
    const QString name = rowName(file, key, row.keyValues, captions);
    QString where = name;
    if (!report.isEmpty())
        where = name == QLatin1String("report") ? QStringLiteral("report ") + report
                                                : QStringLiteral("report %1, %2").arg(report, name);
    return QStringLiteral("%1: %2: %3 -> %4")
        .arg(where, captionOf(captions, p.entry->field), changeset::shown(p.entry->oldValue),
             changeset::shown(p.entry->newValue));
}

/// Reads the current rows of one table's plans, many keys a statement.
void readRows(Store &store, std::vector<RowPlan *> &rows) {
    // rows.front() below needs at least one row.
    if (rows.empty())
        return;
    // The caller groups rows by table, so every plan in the list shares this table.
    const StoredTable &t = *rows.front()->table;
    KeyOrderedRead read{t.name, t.primaryKey(), {store.rowIdColumn()}};
    for (const StoredColumn &c : t.columns)
        read.values << store.quoted(c.name);
    QVector<QVector<QVariant>> keys;
    for (const RowPlan *r : rows)
        keys << QVector<QVariant>(r->keyValues.begin(), r->keyValues.end());
    // Each row found comes as its key, its identity, then its values.
    const int nk = int(read.keyColumns.size());
    const QHash<QString, QVector<QVariant>> found = rowsByKey(store, read, keys);
    for (size_t i = 0; i < rows.size(); ++i) {
        // Looked up by the same keyText form rowsByKey keys its result with; a key that is not
        // found leaves id at -1.
        const auto it = found.constFind(keyText(keys[qsizetype(i)], nk));
        if (it == found.cend())
            continue;
        rows[i]->id = it->at(nk).toLongLong();
        rows[i]->current = it->mid(nk + 1);
    }
}

} // namespace

// args[0] is the command name; flags may stand anywhere, and every other word is taken as FILE or
// DIR.
int applyCommand(const QStringList &args, const CommandIo &io) {
    QTextStream &out = *io.out, &err = *io.err;
    QStringList files;
    bool dryRun = false, skipConflicts = false;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--dry-run"))
            dryRun = true;
        else if (args[i] == QLatin1String("--skip-conflicts"))
            skipConflicts = true;
        else
            files << args[i];
    }
    if (files.size() != 2) {
        err << "usage: kvt-datadir apply FILE DIR [--dry-run] [--skip-conflicts]\n";
        return 2;
    }
    const QString file = files[0], dir = files[1];
    // Every refusal returns 2 before the store is touched for writing.
    const auto refuse = [&](const QString &why) {
        err << "kvt-datadir: the change set '" << file << "' is refused, nothing was written: " << why
            << "\n";
        return 2;
    };
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("it cannot be read (%1)").arg(f.errorString()));
    changeset::ChangeSet set;
    QString error;
    if (!changeset::read(f.readAll(), set, error))
        return refuse(error);

    std::unique_ptr<Store> store;
    try {
        store = openDirectoryStore(dir);
    } catch (const EngineError &e) {
        err << "kvt-datadir: " << e.message() << "\n";
        return 2;
    }
    // Every entry is checked against DIR before anything is written.
    std::map<std::pair<QString, QStringList>, RowPlan> rows; // by table and key, in a stable order
    for (int i = 0; i < set.entries.size(); ++i) {
        const changeset::Entry &e = set.entries[i];
        const QString named =
            QStringLiteral("entry %1 (%2 [%3])").arg(i + 1).arg(e.table, changeset::keyText(e));
        const StoredTable *t = store->findTable(Database::sqlTableName(e.table));
        if (!t)
            return refuse(
                QStringLiteral("%1 is for table %2, which %3 does not hold").arg(named, e.table, dir));
        const QStringList key = t->primaryKey();
        QStringList keyValues;
        // Takes the key values in the table's key order, whatever order the entry lists them in,
        // and stops at the first key column the entry lacks.
        for (const QString &k : key) {
            const int at = int(e.keyColumns.indexOf(k));
            if (at < 0)
                break;
            keyValues << e.keyValues[at];
        }
        // For a key (Report, Band), an entry naming only Report yields one value against two
        // columns and is refused. So is an entry naming an extra key column.
        if (key.isEmpty() || keyValues.size() != key.size() || e.keyColumns.size() != key.size())
            return refuse(QStringLiteral("%1 does not name a row of %2 by its key (%3)")
                              .arg(named, e.table, key.join(QStringLiteral(", "))));
        const int column = int(t->columnNames().indexOf(e.field));
        // Tested before the column lookup, so a key field is refused as a key change rather than
        // as an unknown field.
        if (key.contains(e.field))
            return refuse(QStringLiteral("%1 changes key field %2; a change set changes no row's key")
                              .arg(named, e.field));
        if (column < 0)
            return refuse(QStringLiteral("%1 changes field %2, which table %3 of %4 does not have")
                              .arg(named, e.field, e.table, dir));
        Planned p;
        p.index = i;
        p.entry = &e;
        p.column = column;
        const int type = columnType(t->columns[size_t(column)]);
        // Both values must convert to the column's type, the old one too, because it is compared
        // with DIR's value.
        if (!storedValue(e.oldValue, type, p.oldValue) || !storedValue(e.newValue, type, p.newValue))
            return refuse(QStringLiteral("%1 has a value that field %2 cannot hold").arg(named, e.field));
        RowPlan &row = rows[{t->name, keyValues}];
        row.table = t;
        row.keyValues = keyValues;
        row.entries << p;
    }

    QHash<QString, QString> captions;
    int toApply = 0, already = 0, conflicts = 0;
    try {
        captions = fieldCaptions(*store);
        // Pointers into the std::map stay valid, because its nodes never move while it is
        // unchanged.
        std::map<QString, std::vector<RowPlan *>> byTable;
        for (auto &[k, row] : rows)
            byTable[row.table->name].push_back(&row);
        for (auto &[name, list] : byTable)
            readRows(*store, list);
    } catch (const EngineError &e) {
        err << "kvt-datadir: " << e.message() << "\n";
        return 2;
    }
    // Three ways: DIR holds the old value (write), the new one (done), or another (conflict).
    for (auto &[k, row] : rows)
        for (Planned &p : row.entries) {
            const int type = columnType(row.table->columns[size_t(p.column)]);
            if (row.id < 0) {
                p.current = QStringLiteral("(no such row)");
                p.outcome = Planned::Conflict;
            } else {
                // value() gives a null QVariant when the column is out of range. The new value is
                // tested first, so an entry whose old and new values are shown alike counts as
                // Already.
                p.current = shownValue(row.current.value(p.column), type);
                if (p.current == shownValue(p.newValue, type))
                    p.outcome = Planned::Already;
                else if (p.current == shownValue(p.oldValue, type))
                    p.outcome = Planned::Apply;
                else
                    p.outcome = Planned::Conflict;
            }
            (p.outcome == Planned::Apply ? toApply : p.outcome == Planned::Already ? already : conflicts)++;
        }
    // Conflicts are listed in every mode: plain, dry run and skipped.
    for (const auto &[k, row] : rows)
        for (const Planned &p : row.entries)
            if (p.outcome == Planned::Conflict)
                out << "conflict: " << describe(row, p, captions) << "; " << dir << " holds " << p.current
                    << "\n";
    if (dryRun) {
        for (const auto &[k, row] : rows)
            for (const Planned &p : row.entries)
                if (p.outcome != Planned::Conflict)
                    out << (p.outcome == Planned::Apply ? "would apply: " : "already applied: ")
                        << describe(row, p, captions) << "\n";
    }
    // Only a run that wrote, or a dry run, reports toApply as applied. A plain run with nothing to
    // write prints "applied 0".
    const auto summary = [&](bool written) {
        out << (written  ? "applied "
                : dryRun ? "would apply "
                         : "applied ")
            << (written || dryRun ? toApply : 0) << ", already applied " << already << ", conflicts "
            << conflicts << (conflicts && skipConflicts ? " (skipped)" : "") << "\n";
        out.flush();
    };
    // Returns 1 before any write, in a dry run too. With --skip-conflicts, the Apply entries are
    // written and the conflicts are left as they are.
    if (conflicts > 0 && !skipConflicts) {
        out << "nothing was written: " << conflicts << " conflict" << (conflicts == 1 ? "" : "s")
            << " (--skip-conflicts writes the rest)\n";
        out.flush();
        return 1;
    }
    if (dryRun || toApply == 0) {
        summary(false);
        return 0;
    }

    // The writes run as the editor's posts do: each row is matched by its identity and by the values
    // read above, so a change made meanwhile (by an editor posting the same row) is never overwritten,
    // and an editor that read the row before this write finds its own post refused as a conflict.
    if (afterApplyRead)
        afterApplyRead();
    // Filled alongside the updates and recorded inside the same transaction, so the journal holds
    // only what was committed.
    QVector<journal::Entry> journaled;
    // Every row's update, sent together when all are made.
    std::vector<Store::RowUpdate> updates;
    std::vector<const RowPlan *> updatedRows;
    const QString context = QStringLiteral("Cannot apply the change set to %1").arg(store->displayName());
    int written = 0;
    try {
        store->beginWrite(context);
        try {
            for (auto &[k, row] : rows) {
                QVector<const Planned *> changes;
                for (const Planned &p : row.entries)
                    if (p.outcome == Planned::Apply)
                        changes << &p;
                if (changes.isEmpty())
                    continue;
                // Checked once per row; the throw lands in the rollback below, so a stop writes
                // nothing.
                if (io.cancelled && io.cancelled())
                    throw EngineError(QStringLiteral("Stopped; nothing was written"));
                QStringList sets, conds;
                Store::RowUpdate update;
                update.original.id = row.id;
                update.columns = int(changes.size());
                // The store's own operator for matching a column to its earlier value, used in
                // every condition.
                const QString same = QLatin1Char(' ') + store->sameValueOperator() + QStringLiteral(" ?");
                for (const Planned *p : changes) {
                    const QString col = store->quoted(row.table->columns[size_t(p->column)].name);
                    sets << col + QStringLiteral(" = ?");
                    conds << col + same;
                    update.buffer.values << p->newValue;
                    update.original.values << row.current.value(p->column);
                }
                // For two changed columns this gives "update T set A = ?,B = ? where <id> = ? and
                // A <op> ? and B <op> ?". The row must still have the identity and the values read
                // above, or the update changes nothing.
                update.sql = QStringLiteral("update %1 set %2 where %3 = ? and %4")
                                 .arg(store->quoted(row.table->name), sets.join(QLatin1Char(',')),
                                      store->rowIdColumn(), conds.join(QStringLiteral(" and ")));
                updates.push_back(std::move(update));
                // Kept parallel to updates, so index i of updateRows' answer leads back to its
                // row.
                updatedRows.push_back(&row);
                for (const Planned *p : changes) {
                    // Journaled as the author made it, with where it came from.
                    journal::Entry j;
                    // The journal keeps the author's time and user; the host also names the change
                    // set file.
                    j.time = p->entry->time;
                    j.user = p->entry->user;
                    j.host = QStringLiteral("%1, applied from %2").arg(p->entry->host, file);
                    j.table = fileName(row.table->name);
                    j.key = journal::keyText(row.table->primaryKey(),
                                             QVariantList(row.keyValues.begin(), row.keyValues.end()));
                    j.column = row.table->columns[size_t(p->column)].name;
                    const int type = columnType(row.table->columns[size_t(p->column)]);
                    // DIR's value as read, which matched the entry's old value in shown form.
                    j.oldValue = journalValue(row.current.value(p->column), type);
                    j.newValue = journalValue(p->newValue, type);
                    journaled << j;
                }
                written += int(changes.size());
            }
            if (io.progress)
                io.progress(QStringLiteral("Writing %1 changes to %2 rows").arg(written).arg(updates.size()));
            // One count per update; a zero means the row changed or vanished after it was read.
            const std::vector<int> changed = store->updateRows(updates, context);
            for (size_t i = 0; i < changed.size(); ++i)
                if (changed[i] == 0) {
                    const RowPlan &row = *updatedRows[i];
                    throw EngineError(
                        QStringLiteral("%1 was changed by someone else while the change set was "
                                       "applied; nothing was written, run apply again")
                            .arg(rowName(fileName(row.table->name), row.table->primaryKey(), row.keyValues,
                                         captions)));
                }
            // Recorded before the commit, so the journal and the rows are committed together or
            // not at all.
            journal::recordAs(*store, journaled);
            store->commitWrite(context);
        } catch (const CommitInDoubt &) {
            // No rollback here: after a lost commit answer, the state of the transaction cannot be
            // told.
            throw; // the answer was lost: whether it was written is not known
        } catch (...) {
            // Every other failure, including a stop, a row changed by another writer or a journal
            // error, undoes all writes before going on.
            store->rollbackWrite();
            throw;
        }
    } catch (const CommitInDoubt &e) {
        err << "kvt-datadir: " << e.message()
            << "; whether the change set was written is not known: run apply again (what was written counts "
               "as "
               "applied)\n";
        return 2;
    } catch (const EngineError &e) {
        err << "kvt-datadir: " << e.message() << "\n";
        return 2;
    }
    summary(true);
    return 0;
}

} // namespace kvt::datadir
