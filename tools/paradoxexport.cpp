/*
 * Writes the suite's tables from a data directory's store as Paradox files, so that the target
 * folder either keeps its old set or receives the whole new one. It first settles any swap an
 * earlier run left half done and refuses folders with lock files or with files that would be
 * overwritten without --replace. Each table gets a structure from describe(), is written into a
 * work folder inside the target and read back against the store. Then every file is synced, the
 * old file's mode and group are copied, and swapIntoPlace moves older backups aside, old files to
 * .bak and the new files in. Failures remove the work folder unless a swap was left pending.
 */
#include "datamodule/protect.h"
#include "engine/errors.h"
#include "engine/session.h"
#include "engine/store.h"
#include "paradox/paradox.h"
#include "reportdef/schema.h"
#include "tools/datadir.h"
#include "tools/datadirparadox.h"
#include "tools/exportswap.h"
#include "tools/paradoxtypes.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace kvt::datadir {
namespace {

using paradox::Field;
using paradox::TableDef;

// One table's export state: recorded is set when the structure came from the store's recorded
// Paradox tables, orderBy is the order rows are read and written in, and rows counts what
// writeTable() wrote.
struct Target {
    const reportdef::TableDef *suite = nullptr;
    QString sqlName;  // as in the store
    QString fileName; // .DB file to write
    TableDef def;
    bool recorded = false;
    QStringList orderBy;
    QString tmpPath;
    int rows = 0;
};

// The Paradox structure of a store table: the recorded one, else one made from the column types.
void describe(Store &c, Target &t) {
    // Looks up the store's own spelling of the table; an unknown table is a Failure.
    const StoredTable *table = c.findTable(t.sqlName);
    if (!table)
        throw Failure{QStringLiteral("The %1 has no table %2").arg(c.displayName(), t.sqlName)};
    std::vector<std::pair<QString, QString>> storeCols;
    // Key columns by their position in the key. The map keeps them sorted, so position 1 comes
    // first.
    std::map<int, QString> pk;
    for (const StoredColumn &col : table->columns) {
        storeCols.emplace_back(col.name, col.declared.toUpper());
        if (col.keyPosition > 0)
            pk[col.keyPosition] = col.name;
    }

    const QString context =
        QStringLiteral("Cannot read the recorded Paradox structure of table %1").arg(t.sqlName);
    // The recorded structure is used only when the store has the table that records it. The name
    // is matched regardless of case.
    if (c.findTable(QString::fromLatin1(ParadoxTablesTable))) {
        c.select(
            QStringLiteral(
                "SELECT FileName, FileVersion, CodePage, TextCodePage, Encrypted, PrimaryKeyFields FROM %1 "
                "WHERE lower(TableName)=lower(?)")
                .arg(QString::fromLatin1(ParadoxTablesTable)),
            {t.sqlName},
            [&](const QVector<QVariant> &m) {
                t.recorded = true;
                t.fileName = m[0].toString();
                t.def.fileVersion = m[1].toInt();
                // CodePage wins when positive; otherwise TextCodePage is used, which may itself be
                // zero.
                t.def.codePage = m[2].toInt() > 0 ? m[2].toInt() : m[3].toInt();
                t.def.encrypted = m[4].toInt() != 0;
                t.def.primaryKeyFields = m[5].toInt();
                // Returning false stops after the first matching row.
                return false;
            },
            context);
        if (t.recorded) {
            c.select(
                QStringLiteral(
                    "SELECT FieldName, FieldType, FieldLength FROM %1 WHERE lower(TableName)=lower(?) "
                    "ORDER BY Position")
                    .arg(QString::fromLatin1(ParadoxFieldsTable)),
                {t.sqlName},
                [&](const QVector<QVariant> &f) {
                    t.def.fields.push_back({f[0].toString(), f[1].toInt(), f[2].toInt()});
                    return true;
                },
                context);
            // The recorded fields must match the store column for column, by count and by name
            // ignoring case. For example, 5 store columns against 4 recorded fields gives "has 5
            // columns, its recorded Paradox structure 4".
            if (t.def.fields.size() != storeCols.size())
                throw Failure{
                    QStringLiteral("Table %1 of the store has %2 columns, its recorded Paradox structure %3")
                        .arg(t.sqlName)
                        .arg(storeCols.size())
                        .arg(t.def.fields.size())};
            for (size_t i = 0; i < storeCols.size(); ++i)
                if (storeCols[i].first.compare(t.def.fields[i].name, Qt::CaseInsensitive) != 0)
                    throw Failure{
                        QStringLiteral(
                            "Column %1 of table %2 in the store differs from its recorded Paradox field %3")
                            .arg(storeCols[i].first, t.sqlName, t.def.fields[i].name)};
            // With a recorded structure, rows go out in the store's row id order.
            t.orderBy << c.rowIdColumn();
            return;
        }
    }
    // Without a record, the structure is made from the store: the suite's file name, file version
    // 70, code page 1252 and one field per column.
    t.fileName = t.suite->fileName;
    t.def.fileVersion = 70;
    t.def.codePage = 1252;
    for (const auto &[name, declared] : storeCols)
        t.def.fields.push_back(paradoxFieldOf(name, declared, t.sqlName));
    // Paradox keys are the leading fields.
    int lead = 0;
    // Counts the leading columns that are key positions 1, 2 and so on. With key {1:ID, 2:NR} and
    // columns ID, NR, TEXT, lead is 2; with key {1:NR, 2:ID} and columns ID, NR, lead is 0.
    // operator[] only runs after count() has found the key.
    while (lead < int(storeCols.size()) && pk.count(lead + 1) &&
           pk[lead + 1] == storeCols[size_t(lead)].first)
        ++lead;
    // Keys are kept only when every key column leads. In the second example, 0 differs from the
    // key size 2, so the file gets no key fields; a table without a key also gets 0.
    t.def.primaryKeyFields = lead == int(pk.size()) ? lead : 0;
    // Rows are ordered by the store key in key position order, even when the file gets no key. A
    // table without a key falls back to the row id.
    for (const auto &[pos, name] : pk)
        t.orderBy << c.quoted(name);
    if (t.orderBy.isEmpty())
        t.orderBy << c.rowIdColumn();
}

std::vector<QVariant> rowOf(const QVector<QVariant> &values, const TableDef &def) {
    std::vector<QVariant> row;
    row.reserve(def.fields.size());
    for (size_t i = 0; i < def.fields.size(); ++i) {
        QVariant v = values.value(int(i));
        // A short row is padded with null values through value(). A non-null logical becomes true
        // for any non-zero integer, so 2 is written as true.
        if (!v.isNull() && def.fields[i].type == paradox::Logical)
            v = v.toLongLong() != 0;
        row.push_back(v);
    }
    return row;
}

QStringList companions(const QString &fileName) {
    const QString base = QFileInfo(fileName).completeBaseName();
    // "X.DB" gives X.DB, X.PX and X.MB; completeBaseName drops only the last suffix, so "A.B.DB"
    // keeps "A.B".
    return {fileName, base + QStringLiteral(".PX"), base + QStringLiteral(".MB")};
}

void writeTable(Store &c, Target &t, const QString &tmpDir, const QString &password,
                const ParadoxOptions &o) {
    t.tmpPath = QDir(tmpDir).filePath(t.fileName);
    QStringList cols;
    for (const Field &f : t.def.fields)
        cols << c.quoted(f.name);
    // The same statement drives both writing and the check below, so the check's i-th store row is
    // the i-th record written.
    const QString select =
        QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
            .arg(cols.join(QStringLiteral(", ")), c.quoted(t.sqlName), t.orderBy.join(QStringLiteral(", ")));
    const QString context = QStringLiteral("Cannot read table %1 of the %2").arg(t.sqlName, c.displayName());
    {
        // The writer lives in its own scope, so it is finished and destroyed before the reader
        // opens the file.
        paradox::Writer w(t.tmpPath, t.def, password);
        c.select(
            select, {},
            [&](const QVector<QVariant> &r) {
                // Checked once per row, so a signal stops a large table mid-way.
                checkCancel(o);
                w.append(rowOf(r, t.def));
                ++t.rows;
                return true;
            },
            context);
        w.finish();
    }
    // Read back through the library and compare with the store, row by row.
    paradox::ReadOptions ro;
    // The read-back falls back to 1252 when the structure names no code page.
    ro.defaultCodePage = t.def.codePage > 0 ? t.def.codePage : 1252;
    paradox::Reader r(t.tmpPath, ro);
    // A row count that differs fails at once, before any field is compared.
    if (r.recordCount() != t.rows)
        throw Failure{QStringLiteral("%1: %2 rows written, %3 read back")
                          .arg(t.fileName)
                          .arg(t.rows)
                          .arg(r.recordCount())};
    const TableDef &back = r.definition();
    // Field count, key field count and encryption must all read back as written, then each field
    // definition in turn.
    if (back.fields.size() != t.def.fields.size() || back.primaryKeyFields != t.def.primaryKeyFields ||
        back.encrypted != t.def.encrypted)
        throw Failure{QStringLiteral("%1: the written structure reads back differently").arg(t.fileName)};
    for (size_t i = 0; i < back.fields.size(); ++i)
        if (!(back.fields[i] == t.def.fields[i]))
            throw Failure{
                QStringLiteral("%1: field %2 reads back differently").arg(t.fileName, t.def.fields[i].name)};
    int i = 0;
    c.select(
        select, {},
        [&](const QVector<QVariant> &row) {
            checkCancel(o);
            const auto want = rowOf(row, t.def);
            // Records are read by index in store order; each value is compared with sameValue()
            // and the first difference names the record (counted from 1) and the field.
            const auto got = r.record(i);
            for (size_t f = 0; f < want.size(); ++f)
                if (!paradox::sameValue(want[f], got[f]))
                    throw Failure{QStringLiteral("%1, record %2, field '%3': written '%4', read back '%5'")
                                      .arg(t.fileName)
                                      .arg(i + 1)
                                      .arg(t.def.fields[f].name, want[f].toString(), got[f].toString())};
            ++i;
            return true;
        },
        context);
}

/// Whether the folder's file system has no room left (less than one block of a table).
bool diskFull(const QString &dir) {
    QStorageInfo disk(dir);
    disk.refresh();
    // Less than 64 KiB free counts as full. A folder whose file system cannot be queried never
    // counts as full.
    return disk.isValid() && disk.bytesAvailable() < 64 * 1024;
}

QString diskFullMessage(const QString &fileName, const QString &pxDir) {
    return QStringLiteral("Cannot write '%1' in '%2': the disk is full. Nothing was changed.")
        .arg(fileName, QFileInfo(pxDir).absoluteFilePath());
}

QString writeErrorMessage(const QString &fileName, const QString &pxDir, int error) {
    // Out of space and out of quota both give the disk-full text; any other errno gives the
    // system's own message.
    if (error == ENOSPC || error == EDQUOT)
        return diskFullMessage(fileName, pxDir);
    return QStringLiteral("Cannot write '%1' in '%2': %3. Nothing was changed.")
        .arg(fileName, QFileInfo(pxDir).absoluteFilePath(), QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

QString exportParadox(const QString &dir, const QString &pxDir, const ParadoxOptions &options) {
    // A file in PXDIR's place is refused. A missing PXDIR is allowed and is created later.
    if (QFileInfo::exists(pxDir) && !QFileInfo(pxDir).isDir())
        return QStringLiteral("'%1' exists and is not a directory").arg(pxDir);
    // Either lock file in PXDIR stops the export before anything is read or written.
    for (const char *lock : {"PARADOX.LCK", "PDOXUSRS.LCK"}) {
        const QString found =
            QFileInfo(pxDir).isDir() ? findFile(pxDir, QString::fromLatin1(lock)) : QString();
        if (!found.isEmpty())
            return QStringLiteral(
                       "'%1' holds the lock file %2 of the suite's table engine: close the suite's programs "
                       "first; nothing was changed")
                .arg(pxDir, found);
    }
    // A swap an earlier run left half-done is finished (or undone) before anything else.
    if (QFileInfo(pxDir).isDir()) {
        QString said;
        // A refusal here, such as a live run's swap or a manifest that cannot be followed, stops
        // the export before the store is opened.
        if (QString refused = recoverSwap(pxDir, &said); !refused.isEmpty())
            return refused;
        if (!said.isEmpty())
            say(options, said);
    }
    // The store is checked only after the swap is settled, so a leftover swap is recovered even
    // when DIR is wrong.
    if (existingStore(dir).isEmpty())
        return QStringLiteral("'%1' holds no store (%2)")
            .arg(dir, QDir(dir).filePath(QString::fromLatin1(Database::StoreFileName)));

    QString tmpDir;
    std::vector<Target> targets;
    bool createdDir = false;
    bool keepWork = false; // the moves stopped half-way: the next run needs the work folder
    try {
        std::unique_ptr<Store> store = makeDirectoryStore(dir);
        store->open();
        Store &c = *store;
        for (const auto &suite : reportdef::allTables()) {
            Target t;
            t.suite = &suite;
            const StoredTable *found = c.findTable(suite.sqlName);
            if (!found)
                throw Failure{QStringLiteral("The store in '%1' has no table %2").arg(dir, suite.sqlName)};
            // The store's spelling of the table is used from here on, not the suite's.
            t.sqlName = found->name;
            describe(c, t);
            // A recorded structure keeps its own encryption flag; otherwise the table is encrypted
            // when the store protects it.
            if (!t.recorded)
                t.def.encrypted = protection::isProtected(c, t.sqlName);
            for (const QString &f : companions(t.fileName)) {
                const QString old = QFileInfo(pxDir).isDir() ? findFile(pxDir, f) : QString();
                // Every companion file is checked for every table before any file is written, so
                // without --replace an existing table changes nothing.
                if (!old.isEmpty() && !options.replace)
                    throw Failure{
                        QStringLiteral("'%1' already holds %2; nothing was changed (--replace replaces it)")
                            .arg(pxDir, old)};
            }
            targets.push_back(std::move(t));
        }
        const QString password = builtInTablePassword();
        // Taken before mkpath, so the cleanup removes only a folder this run made.
        createdDir = !QFileInfo::exists(pxDir);
        if (!QDir().mkpath(pxDir))
            throw Failure{QStringLiteral("Cannot create directory '%1'").arg(pxDir)};
        // Leftovers of dead runs go before this run's work folder is made, so they never collect.
        removeDeadWork(pxDir);
        tmpDir = workPath(pxDir, QStringLiteral("kvt-export"));
        if (!QDir().mkpath(tmpDir))
            throw Failure{QStringLiteral("Cannot create directory '%1'").arg(tmpDir)};
        for (Target &t : targets) {
            try {
                writeTable(c, t, tmpDir, password, options);
                say(options, QStringLiteral("%1: %2 rows").arg(t.fileName).arg(t.rows));
            } catch (const paradox::Error &e) {
                // Library and read-back failures become the disk-full message when the disk is
                // low, since a full disk may be why they failed.
                throw Failure{diskFull(tmpDir) ? diskFullMessage(t.fileName, pxDir) : e.message()};
            } catch (const Failure &f) {
                // A write that failed unnoticed shows only in the read-back.
                throw Failure{diskFull(tmpDir) ? diskFullMessage(t.fileName, pxDir) : f.message};
            }
        }
        // One more check after the last table, so a stop requested then still happens before
        // anything is synced or moved.
        checkCancel(options);

        // All tables are written and verified: they are synced to disk before any old one moves.
        const QStringList made = QDir(tmpDir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        // Hidden files count too. errno is read right after the failed sync, before anything can
        // change it.
        for (const QString &f : made)
            if (!syncPath(QDir(tmpDir).filePath(f)))
                throw Failure{writeErrorMessage(f, pxDir, errno)};
        // The folder itself is synced so the new files' entries are on disk as well.
        if (!syncPath(tmpDir))
            throw Failure{writeErrorMessage(QFileInfo(tmpDir).fileName(), pxDir, errno)};

        // A replaced table keeps its mode and group, so that whoever could use it still can.
        for (const QString &f : made) {
            const QString old = findFile(pxDir, f);
            const QByteArray path = QFile::encodeName(QDir(tmpDir).filePath(f));
            struct stat st {};
            if (!old.isEmpty() &&
                ::stat(QFile::encodeName(QDir(pxDir).filePath(old)).constData(), &st) == 0) {
                ::chmod(path.constData(), st.st_mode & 07777);
                if (::chown(path.constData(), uid_t(-1), st.st_gid) != 0) {
                    // Not a member of that group: the file keeps the folder's.
                }
            }
        }

        // The old files become backups (an older backup is set aside in the work folder, removed
        // with it at the end), then the new ones take their places.
        const QString work = QFileInfo(tmpDir).fileName();
        // Old files are the companions of each target, deduplicated, in whatever spelling
        // findFile() finds them.
        QStringList olds;
        for (const Target &t : targets)
            for (const QString &f : companions(t.fileName)) {
                const QString old = findFile(pxDir, f);
                if (!old.isEmpty() && !olds.contains(old))
                    olds << old;
            }
        // A written file may have an old copy under another case that no companion name matched;
        // it is added once.
        for (const QString &f : made) {
            const QString old = findFile(pxDir, f); // a blob or index file in another case
            if (!old.isEmpty() && !olds.contains(old))
                olds << old;
        }
        // The moves run in three passes: existing backups into the work folder, old files to .bak,
        // new files into place. With T.DB and T.DB.bak present: T.DB.bak to work/T.DB.bak, T.DB to
        // T.DB.bak, work/T.DB to T.DB.
        std::vector<SwapMove> moves;
        for (const QString &old : olds) {
            // Whatever holds the backup's name goes aside (a folder or a link too): every target of
            // a move must be free until its move, which is how the next run tells how far one got.
            const QStringList taken = QDir(pxDir).entryList({old + QStringLiteral(".bak")},
                                                            QDir::Files | QDir::Dirs | QDir::Hidden |
                                                                QDir::System | QDir::NoDotAndDotDot);
            // value(0) is empty when no entry holds the backup name, and then no move is added.
            const QString older = taken.value(0);
            if (!older.isEmpty())
                moves.push_back({older, work + QLatin1Char('/') + older});
        }
        for (const QString &old : olds)
            moves.push_back({old, old + QStringLiteral(".bak")});
        for (const QString &f : made)
            moves.push_back({work + QLatin1Char('/') + f, f});
        const SwapResult swapped = swapIntoPlace(pxDir, tmpDir, moves);
        if (!swapped.error.isEmpty()) {
            // A pending swap keeps the work folder, because the manifest's moves still refer to
            // files in it.
            keepWork = swapped.pending;
            throw Failure{swapped.error};
        }
    } catch (const Failure &f) {
        // Without a pending swap, the work folder and anything set aside in it go.
        if (!tmpDir.isEmpty() && !keepWork)
            QDir(tmpDir).removeRecursively();
        // rmdir fails on a folder that is not empty, so a PXDIR holding other files stays.
        if (createdDir)
            QDir().rmdir(pxDir); // only when it is still empty
        return f.message;
    } catch (const FrameworkError &e) {
        if (!tmpDir.isEmpty())
            QDir(tmpDir).removeRecursively();
        if (createdDir)
            QDir().rmdir(pxDir);
        return e.message();
    }
    // On success, removing the work folder also removes the older backups that were moved into it.
    QDir(tmpDir).removeRecursively();
    return QString();
}

} // namespace kvt::datadir
