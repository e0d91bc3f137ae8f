/*
 * Copies a store into a new data directory, either as an SQLite file or onto a server, all or
 * nothing. copyStore checks both directories, then opens one write transaction on the destination.
 * Inside it, each of the editor's tables is created and filled by copyRows, which bulk-inserts
 * batches, reads each batch back and compares it with sameValue. The protection table and the
 * journal follow as plain rows. An SQLite copy is built under a work path and moved into place
 * after the commit; a server copy commits its connection file only after the database commit. Any
 * failure rolls back, removes what this run made and returns the reason.
 */
#include "tools/datadircopy.h"
#include "engine/journal.h"
#include "engine/session.h"
#include "engine/store.h"
#include "tools/datadir.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>
#include <memory>
#include <vector>

namespace kvt::datadir {

namespace {

// Thrown inside this file only; copyStore turns it into its returned text.
struct Failure {
    QString message;
};

const char *ProtectionTable = "EngineProtection";

/// Reads every row of a table in the order they were added.
std::vector<QVector<QVariant>> readAll(Store &store, const StoredTable &t, const CopyOptions &o) {
    // Keeps the whole table in memory, in row-identity order; a cancel stops select after the
    // current row.
    QStringList cols;
    for (const StoredColumn &c : t.columns)
        cols << store.quoted(c.name);
    std::vector<QVector<QVariant>> rows;
    bool stopped = false;
    store.select(
        QStringLiteral("select %1 from %2 order by %3")
            .arg(cols.join(QLatin1Char(',')), store.quoted(t.name), store.rowIdColumn()),
        {},
        [&](const QVector<QVariant> &r) {
            rows.push_back(r);
            stopped = o.cancelled && o.cancelled();
            return !stopped;
        },
        QStringLiteral("Cannot read table '%1' of the %2").arg(t.name, store.displayName()));
    if (stopped)
        throw Failure{QStringLiteral("Stopped by Ctrl+C")};
    return rows;
}

/// Values as both stores give them back: logicals and whole numbers as numbers, empty as null.
bool sameValue(const QVariant &a, const QVariant &b) {
    // Null equals only null, so an empty value against a null differs.
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    const auto numeric = [](const QVariant &v) {
        switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            return true;
        default:
            return false;
        }
    };
    if (numeric(a) && numeric(b)) {
        if (a.typeId() != QMetaType::Double && b.typeId() != QMetaType::Double)
            return a.toLongLong() == b.toLongLong();
        return a.toDouble() == b.toDouble();
    }
    if (a.typeId() == QMetaType::QByteArray || b.typeId() == QMetaType::QByteArray)
        return a.toByteArray() == b.toByteArray();
    // Anything else is compared as text.
    return a.toString() == b.toString();
}

/// Copies the rows of one table in batches, each read back and compared row by row.
void copyRows(Store &src, Store &dst, const StoredTable &t, const CopyOptions &o) {
    const std::vector<QVector<QVariant>> all = readAll(src, t, o);
    const QStringList columns = t.columnNames();
    std::unique_ptr<BulkInsert> bulk = dst.bulkInsert(t.name, columns);
    // With 12001 rows, the batches start at rows 0, 5000 and 10000, and the last one holds 2001
    // rows.
    constexpr size_t Batch = 5000;
    for (size_t first = 0; first < all.size(); first += Batch) {
        std::vector<std::vector<QVariant>> batch;
        for (size_t i = first; i < std::min(all.size(), first + Batch); ++i)
            batch.emplace_back(all[i].begin(), all[i].end());
        size_t failed = 0;
        try {
            bulk->insert(batch, failed);
        } catch (const EngineError &e) {
            throw Failure{QStringLiteral("Cannot copy the rows %1 to %2 of table '%3' into the %4: %5")
                              .arg(first + 1)
                              .arg(first + batch.size())
                              .arg(t.name, dst.displayName(), e.message())};
        }
        size_t n = 0;
        // k counts from 0 within the batch. Extra rows throw here, and n records the last index
        // seen plus 1, so missing rows are caught after the read.
        bulk->readBack([&](size_t k, const QVector<QVariant> &back) {
            if (k >= batch.size())
                throw Failure{QStringLiteral("Table '%1' has more rows in the %2 than were written")
                                  .arg(t.name, dst.displayName())};
            for (int i = 0; i < columns.size(); ++i)
                if (!sameValue(batch[k][size_t(i)], back.value(i)))
                    throw Failure{
                        QStringLiteral("Table '%1', row %2, column '%3' reads back as '%4' instead of '%5'")
                            .arg(t.name)
                            .arg(first + k + 1)
                            .arg(columns[i], back.value(i).toString(), batch[k][size_t(i)].toString())};
            n = k + 1;
        });
        if (n != batch.size())
            throw Failure{QStringLiteral("Table '%1' reads back with %2 rows instead of %3")
                              .arg(t.name)
                              .arg(first + n)
                              .arg(first + batch.size())};
        // Checked between batches, as well as per row during the read.
        if (o.cancelled && o.cancelled())
            throw Failure{QStringLiteral("Stopped by Ctrl+C")};
    }
    if (o.progress)
        o.progress(QStringLiteral("%1: %2 rows").arg(t.name).arg(all.size()));
}

/// Copies the rows of a table that is not one of the editor's kind (the journal, the protection)
/// into a table the destination has made for it.
void copyPlainRows(Store &src, Store &dst, const QString &table, const QStringList &columns,
                   const QString &order) {
    // Column names go into the statement unquoted, and each row is inserted on its own.
    QStringList cols, marks;
    for (const QString &c : columns) {
        cols << c;
        marks << QStringLiteral("?");
    }
    const QString insert = QStringLiteral("insert into %1 (%2) values (%3)")
                               .arg(table, cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    const QString context = QStringLiteral("Cannot copy table '%1'").arg(table);
    src.select(
        QStringLiteral("select %1 from %2%3").arg(cols.join(QStringLiteral(", ")), table, order), {},
        [&](const QVector<QVariant> &r) {
            dst.execute(insert, QVariantList(r.begin(), r.end()), context);
            return true;
        },
        context);
}

/// The edit journal, made on either kind with its own numbering, its rows in their order.
void copyJournal(Store &src, Store &dst) {
    // Made even when the source has no journal, using the destination's own statement, so its
    // numbering is its own.
    dst.execute(dst.journalStatement(), {}, QStringLiteral("Cannot make the edit journal"));
    if (!src.hasTable(QString::fromLatin1(journal::TableName)))
        return; // a store from before the journal
    // JrnId is used only for the order: the rows keep their sequence, and the destination numbers
    // them anew.
    copyPlainRows(src, dst, QString::fromLatin1(journal::TableName),
                  {"JrnTime", "JrnUser", "JrnHost", "JrnTable", "JrnKey", "JrnColumn", "JrnOld", "JrnNew"},
                  QStringLiteral(" order by JrnId"));
}

// Nothing is made on the destination when the source has no protection table.
void copyProtection(Store &src, Store &dst) {
    if (!src.hasTable(QString::fromLatin1(ProtectionTable)))
        return;
    dst.execute(
        QStringLiteral("create table %1 (TableName VARCHAR(64) NOT NULL PRIMARY KEY, Salt VARCHAR(64), "
                       "Verifier VARCHAR(128))")
            .arg(QString::fromLatin1(ProtectionTable)),
        {}, QStringLiteral("Cannot copy the protection"));
    copyPlainRows(src, dst, QString::fromLatin1(ProtectionTable), {"TableName", "Salt", "Verifier"},
                  QString());
}

} // namespace

QString copyStore(const QString &srcDir, const QString &dstDir, const CopyOptions &o) {
    const QString dstSqlite = QDir(dstDir).filePath(QString::fromLatin1(Database::StoreFileName));
    const QString dstServer = QDir(dstDir).filePath(QString::fromLatin1(Database::ServerFileName));
    // The source must hold a store of either kind.
    if (existingStore(srcDir).isEmpty())
        return QStringLiteral("'%1' holds no store (%2 or %3)")
            .arg(srcDir, QString::fromLatin1(Database::StoreFileName),
                 QString::fromLatin1(Database::ServerFileName));
    if (QString refused = alreadyHoldsStore(dstDir); !refused.isEmpty())
        return refused;
    if (QFileInfo::exists(dstDir) && !QFileInfo(dstDir).isDir())
        return QStringLiteral("'%1' exists and is not a directory").arg(dstDir);
    // The server is checked before anything is created.
    if (!o.server.isEmpty()) {
        QString problem = serverstore::checkConnection(o.server);
        if (!problem.isEmpty())
            return problem;
    }

    // Noted before mkpath, so the cleanup removes only a directory this run created.
    const bool madeDir = !QFileInfo::exists(dstDir);
    QString tmp;
    QString result;
    try {
        std::unique_ptr<Store> src = makeDirectoryStore(srcDir);
        src->open();
        std::vector<StoredTable> tables;
        // Excluded by name, ignoring case, because they are copied on their own after the editor's
        // tables.
        for (const StoredTable &t : src->catalog())
            if (t.name.compare(QLatin1String(ProtectionTable), Qt::CaseInsensitive) != 0 &&
                t.name.compare(QLatin1String(journal::TableName), Qt::CaseInsensitive) != 0)
                tables.push_back(t); // the journal and the protection are copied on their own
        if (tables.empty())
            throw Failure{QStringLiteral("The %1 holds no tables").arg(src->displayName())};
        if (!QDir().mkpath(dstDir))
            throw Failure{QStringLiteral("Cannot create directory '%1'").arg(dstDir)};
        // Removes dead runs' work before this run makes its own work path.
        removeDeadWork(dstDir);
        // tmp stays empty for a server copy; it also marks the SQLite case for the rename and
        // cleanup below.
        if (o.server.isEmpty())
            tmp = workPath(dstDir, QStringLiteral("KVT3.sqlite.copy"));
        std::unique_ptr<Store> dst = newStore(tmp, o.server);
        // One transaction on either kind: a failure or Ctrl+C before the commit leaves nothing.
        dst->beginWrite(QStringLiteral("Cannot write to the %1").arg(dst->displayName()));
        try {
            for (const StoredTable &t : tables) {
                dst->createTables(definitionStatements(t), QStringLiteral("Table '%1'").arg(t.name));
                copyRows(*src, *dst, t, o);
            }
            copyProtection(*src, *dst);
            copyJournal(*src, *dst);
            if (o.cancelled && o.cancelled())
                throw Failure{QStringLiteral("Stopped by Ctrl+C")};
            // The connection file is written under a temporary name first and takes its place only
            // after the commit, so that it never names a database without the tables.
            QSaveFile link(dstServer);
            // Written before the commit, but committed only after it, so a failed write still
            // rolls the tables back.
            if (!o.server.isEmpty() &&
                (!link.open(QIODevice::WriteOnly) || link.write(o.server.trimmed().toUtf8() + '\n') < 0))
                throw Failure{QStringLiteral("Cannot write '%1': %2").arg(dstServer, link.errorString())};
            dst->commitWrite(QStringLiteral("Cannot write to the %1").arg(dst->displayName()));
            // If the database commit succeeded but the link file cannot be committed, the tables
            // stay on the server and the message says so.
            if (!o.server.isEmpty() && link.commit())
                syncPath(dstDir); // the file is synced by its commit, its name with the folder
            else if (!o.server.isEmpty())
                throw Failure{
                    QStringLiteral("The tables are on the %1, but '%2' cannot be written (%3): write the "
                                   "connection string into it by hand")
                        .arg(dst->displayName(), dstServer, link.errorString())};
        } catch (...) {
            dst->rollbackWrite();
            throw;
        }
    } catch (const Failure &f) {
        result = f.message;
    } catch (const FrameworkError &e) {
        result = e.message();
    }
    // Runs only after a successful commit, and only for an SQLite copy.
    if (result.isEmpty() && !tmp.isEmpty() && !moveIntoPlace(tmp, dstSqlite))
        result = QStringLiteral("Cannot rename '%1' to '%2'").arg(tmp, dstSqlite);
    if (!result.isEmpty()) {
        if (!tmp.isEmpty())
            QFile::remove(tmp);
        if (madeDir)
            QDir(dstDir).removeRecursively();
        // Keeps the message from saying "nothing was" twice.
        if (!result.contains(QLatin1String("nothing was")))
            result += QStringLiteral("; nothing was copied");
    }
    return result;
}

} // namespace kvt::datadir
