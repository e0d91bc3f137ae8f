/*
 * Builds a new store from a directory of Paradox tables. importParadox first picks the tables:
 * every .DB file, or only the editor's own tables found by name. It opens each one and checks the
 * editor's required columns before anything is created. It then writes all tables into a temporary
 * store in one write transaction and moves that file into place. For each table, importTable
 * creates it with its mapped column types, records its Paradox structure in two metadata tables,
 * and fills it from a RecordFeed, whose thread reads batches while the caller inserts them and
 * checks each one by reading it back through storedEquals.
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
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace kvt::datadir {
namespace {

using paradox::Field;
using paradox::TableDef;

// Whether a value read back from the store is the record's value in its store form: the same
// kind of value (a logical as the number 0 or 1) and the same bits.
bool storedEquals(const QVariant &stored, const QVariant &orig) {
    // A null matches only a null, so an empty field that the store turns into a value, or a value
    // it turns into null, shows up as a mismatch.
    if (orig.isNull() || stored.isNull())
        return orig.isNull() && stored.isNull();
    // The store's whole-number forms: Int and LongLong both count, so the result does not depend
    // on which width the store hands back.
    const auto whole = [](const QVariant &v) {
        return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int;
    };
    switch (orig.typeId()) {
    case QMetaType::QString:
        return stored.typeId() == QMetaType::QString && stored.toString() == orig.toString();
    case QMetaType::Double: {
        if (stored.typeId() != QMetaType::Double)
            return false;
        const double x = stored.toDouble(), y = orig.toDouble();
        // The same bits, not the same value: -0 and 0 differ, a NaN equals itself.
        // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    // A logical must come back as a whole number. True must read back as 1 and false as 0; a
    // stored QVariant of type Bool fails here, since whole() is false for it.
    case QMetaType::Bool:
        return whole(stored) && stored.toLongLong() == (orig.toBool() ? 1 : 0);
    case QMetaType::QByteArray:
        return stored.typeId() == QMetaType::QByteArray && stored.toByteArray() == orig.toByteArray();
    // Every other kind is compared as a whole number. For example, orig Int 7 equals stored
    // LongLong 7, but not stored Double 7.0.
    default:
        return whole(stored) && stored.toLongLong() == orig.toLongLong();
    }
}

// Reads a table's records in batches on a thread of its own, so that reading the file and filling
// the store overlap. The reader is used by that thread only while the feed lives.
class RecordFeed {
public:
    // Records per batch. With run() waiting while 4 batches are queued, the reader gets at most
    // those 4 batches plus the one it is building ahead of the caller, that is 10000 records.
    static constexpr int Batch = 2000;
    // The thread starts in the initializer list. It relies on m_thread being declared last, so the
    // mutex, condition variable and queue exist before run() begins.
    explicit RecordFeed(paradox::Reader &reader) : m_reader(reader), m_thread([this] { run(); }) {}
    // Setting m_stop under the lock and waking run() lets the thread return at its next wait.
    // join() still waits until the batch being read is finished, so the reader is no longer
    // touched once the feed is gone, even when importTable throws mid-table.
    ~RecordFeed() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    RecordFeed(const RecordFeed &) = delete;
    RecordFeed &operator=(const RecordFeed &) = delete;

    /// The next batch in record order; false after the last. Throws Failure for a record that
    /// cannot be read.
    bool next(std::vector<std::vector<QVariant>> &batch) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Wakes once a batch is queued or run() has finished. Queued batches are always handed out
        // before the end or an error is reported.
        m_changed.wait(lock, [this] { return !m_ready.empty() || m_done; });
        if (m_ready.empty()) {
            // The error surfaces only after every batch read before it has been taken, so the
            // caller has stored all good records first.
            if (!m_error.isEmpty())
                throw Failure{m_error};
            return false;
        }
        batch = std::move(m_ready.front());
        m_ready.pop_front();
        // Wakes run() if it was held back by a full queue.
        m_changed.notify_all();
        return true;
    }

private:
    void run() {
        const int n = m_reader.recordCount();
        QString error;
        // The loop ends after the batch in which a record failed, because error is then non-empty.
        for (int first = 0; first < n && error.isEmpty();) {
            std::vector<std::vector<QVariant>> batch;
            // For n = 4500 the batches are records 0–1999, 2000–3999 and 4000–4499.
            const int last = qMin(n, first + Batch);
            batch.reserve(size_t(last - first));
            try {
                for (int i = first; i < last; ++i)
                    batch.push_back(m_reader.record(i));
            } catch (const paradox::Error &e) {
                error = e.message();
            } catch (const std::exception &e) {
                error = QString::fromLocal8Bit(e.what());
            }
            first = last;
            std::unique_lock<std::mutex> lock(m_mutex);
            // Back-pressure: at most 4 batches wait in the queue.
            m_changed.wait(lock, [this] { return m_ready.size() < 4 || m_stop; });
            // On stop the batch just read is dropped and m_done is left unset; only the destructor
            // is waiting then.
            if (m_stop)
                return;
            // Records read before a failing one still go in first, so the failure is met in order.
            if (!batch.empty())
                m_ready.push_back(std::move(batch));
            m_changed.notify_all();
        }
        // Reached after the last record or a failure. With n = 0 nothing is queued, so next()
        // returns false at once.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_error = error;
        m_done = true;
        m_changed.notify_all();
    }

    paradox::Reader &m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Batches read but not yet taken, in record order.
    std::deque<std::vector<std::vector<QVariant>>> m_ready;
    QString m_error;
    bool m_done = false;
    bool m_stop = false;
    std::thread m_thread; // last: starts once the rest is set up
};

// One Paradox table to import. A non-null suite means the file matches an editor table, whose
// columns are then checked and whose primary key and indexes are created.
struct Source {
    QString fileName;                           // as in PXDIR
    QString sqlName;                            // file name without extension
    const reportdef::TableDef *suite = nullptr; // one of the seven
    std::unique_ptr<paradox::Reader> reader;
};

// Creates the table with one column per Paradox field, typed by storeTypeOf, and records its
// structure in the two metadata tables. It then inserts all records batch by batch and verifies
// each batch by reading it back. Must run inside the write transaction opened by importParadox.
void importTable(Store &c, Source &s, const ParadoxOptions &o) {
    const TableDef &def = s.reader->definition();
    const QString path = s.reader->path();
    QStringList cols;
    QStringList key;
    Needs needs;
    if (s.suite)
        needs = needsOf(*s.suite);
    for (const Field &f : def.fields) {
        QString col = definitionQuoted(f.name) + QLatin1Char(' ') + storeTypeOf(f);
        // Key columns are matched without regard to case and made NOT NULL, so a key field's case
        // may differ from the schema's.
        if (needs.primaryKey.contains(f.name, Qt::CaseInsensitive))
            col += QStringLiteral(" NOT NULL");
        cols << col;
    }
    for (const QString &k : needs.primaryKey)
        key << definitionQuoted(k);
    if (!key.isEmpty())
        cols << QStringLiteral("PRIMARY KEY (%1)").arg(key.join(QStringLiteral(", ")));
    c.createTables(QStringList{QStringLiteral("CREATE TABLE %1 (%2)")
                                   .arg(definitionQuoted(s.sqlName), cols.join(QStringLiteral(", ")))} +
                       needs.indexStatements,
                   QStringLiteral("'%1'").arg(path));

    const QString context = QStringLiteral("'%1'").arg(path);
    // The seven values follow the column order of ParadoxTablesTable as importParadox creates it.
    c.execute(QStringLiteral("INSERT INTO %1 VALUES (?, ?, ?, ?, ?, ?, ?)")
                  .arg(QString::fromLatin1(ParadoxTablesTable)),
              {s.sqlName, s.fileName, def.fileVersion, def.codePage, s.reader->textCodePage(),
               def.encrypted ? 1 : 0, def.primaryKeyFields},
              context);
    // Position is 1-based, so the third field gets 3. Together with TableName it is that table's
    // primary key.
    for (size_t i = 0; i < def.fields.size(); ++i)
        c.execute(QStringLiteral("INSERT INTO %1 VALUES (?, ?, ?, ?, ?)")
                      .arg(QString::fromLatin1(ParadoxFieldsTable)),
                  {s.sqlName, int(i) + 1, def.fields[i].name, def.fields[i].type, def.fields[i].length},
                  context);

    QStringList names;
    for (const Field &f : def.fields)
        names << f.name;
    std::unique_ptr<BulkInsert> bulk = c.bulkInsert(s.sqlName, names);

    // Rows go in and are read back in batches, each compared field by field with its record.
    const int n = s.reader->recordCount();
    // The feed is declared after bulk, so it is destroyed first and its thread has stopped before
    // the inserter goes away.
    RecordFeed feed(*s.reader);
    std::vector<std::vector<QVariant>> batch;
    // first is the index of the batch's first record, so with full batches it goes 0, 2000, 4000;
    // messages add 1 to show 1-based record numbers.
    for (int first = 0; feed.next(batch); first += int(batch.size())) {
        // Checked once per batch, so a cancel takes effect within one batch.
        checkCancel(o);
        size_t failed = 0;
        try {
            bulk->insert(batch, failed);
        } catch (const EngineError &e) {
            // When failed points inside the batch, the message names that record. For first = 2000
            // and failed = 5 it says record 2006; otherwise it names the whole range, for example
            // 2001 to 4000.
            if (failed < batch.size())
                throw Failure{QStringLiteral("'%1', record %2: cannot be stored: %3")
                                  .arg(path)
                                  .arg(first + int(failed) + 1)
                                  .arg(e.message())};
            throw Failure{QStringLiteral("'%1', records %2 to %3: cannot be stored: %4")
                              .arg(path)
                              .arg(first + 1)
                              .arg(first + int(batch.size()))
                              .arg(e.message())};
        }
        size_t k = 0;
        // Called for each row read back. Rows past the batch are ignored, and k ends one past the
        // last row seen, so the count check below catches rows the store did not return.
        bulk->readBack([&](size_t row, const QVector<QVariant> &back) {
            if (row >= batch.size())
                return;
            const auto &rec = batch[row];
            for (size_t f = 0; f < rec.size(); ++f)
                if (!storedEquals(back.value(int(f)), rec[f]))
                    throw Failure{
                        QStringLiteral(
                            "'%1', record %2, field '%3': the store reads back '%4', the table holds '%5'")
                            .arg(path)
                            .arg(first + int(row) + 1)
                            .arg(def.fields[f].name, back.value(int(f)).toString(), rec[f].toString())};
            k = row + 1;
        });
        // For example, a 2000-record batch starting at record 1 with 1999 rows read back reports
        // "1999 of 2000 records from record 1".
        if (k != batch.size())
            throw Failure{QStringLiteral("'%1': the store reads back %2 of %3 records from record %4")
                              .arg(path)
                              .arg(k)
                              .arg(batch.size())
                              .arg(first + 1)};
    }
    say(o, QStringLiteral("%1: %2 rows").arg(s.fileName).arg(n));
}

} // namespace

// Returns an empty string on success, or the message of the first refusal or failure. No directory
// or store is created unless every chosen table opens and passes the column checks.
QString importParadox(const QString &pxDir, const QString &dir, const ParadoxOptions &options) {
    if (!QFileInfo(pxDir).isDir())
        return QStringLiteral("'%1' is not a directory").arg(pxDir);
    // Tables an export left half-moved are put whole first (the only change ever made to PXDIR).
    QString said;
    // A refusal from the recovery stops the import before anything else. Otherwise its report, if
    // any, becomes a progress line.
    if (QString refused = recoverSwap(pxDir, &said); !refused.isEmpty())
        return refused;
    if (!said.isEmpty())
        say(options, said);
    // Computed up front, but used only by the final move.
    const QString store = QDir(dir).filePath(QString::fromLatin1(Database::StoreFileName));
    if (QString refused = alreadyHoldsStore(dir); !refused.isEmpty())
        return refused;
    if (QFileInfo::exists(dir) && !QFileInfo(dir).isDir())
        return QStringLiteral("'%1' exists and is not a directory").arg(dir);

    std::vector<Source> sources;
    QString tmp;
    bool createdDir = false;
    try {
        // Every table is opened and checked before anything is created.
        if (options.all) {
            // Four case spellings, so .db files are found on case-sensitive file systems. seen
            // drops later names that equal an earlier one ignoring case.
            const QStringList files = QDir(pxDir).entryList({QStringLiteral("*.db"), QStringLiteral("*.DB"),
                                                             QStringLiteral("*.Db"), QStringLiteral("*.dB")},
                                                            QDir::Files, QDir::Name | QDir::IgnoreCase);
            QStringList seen;
            for (const QString &f : files) {
                if (seen.contains(f, Qt::CaseInsensitive))
                    continue;
                seen << f;
                Source s;
                s.fileName = f;
                for (const auto &t : reportdef::allTables())
                    if (t.fileName.compare(f, Qt::CaseInsensitive) == 0)
                        s.suite = &t;
                sources.push_back(std::move(s));
            }
            if (sources.empty())
                throw Failure{QStringLiteral("'%1' holds no Paradox table (.DB)").arg(pxDir)};
        } else {
            // Without the all option, every editor table must be present, found ignoring case; one
            // missing table stops the import.
            for (const auto &t : reportdef::allTables()) {
                Source s;
                s.fileName = findFile(pxDir, t.fileName);
                if (s.fileName.isEmpty())
                    throw Failure{QStringLiteral("'%1' holds no table %2").arg(pxDir, t.fileName)};
                s.suite = &t;
                sources.push_back(std::move(s));
            }
        }
        paradox::ReadOptions ro;
        ro.defaultCodePage = options.defaultCodePage;
        QStringList names;
        for (Source &s : sources) {
            // completeBaseName removes only the last suffix, so "A.B.DB" gives "A.B". Duplicate
            // names are compared ignoring case, because the store may treat names that way.
            s.sqlName = QFileInfo(s.fileName).completeBaseName();
            if (names.contains(s.sqlName, Qt::CaseInsensitive) || isReservedTableName(s.sqlName))
                throw Failure{QStringLiteral("'%1': the table name %2 cannot be used in the store")
                                  .arg(s.fileName, s.sqlName)};
            names << s.sqlName;
            try {
                // Each reader stays open until sources is destroyed when importParadox returns.
                s.reader = std::make_unique<paradox::Reader>(QDir(pxDir).filePath(s.fileName), ro);
            } catch (const paradox::Error &e) {
                throw Failure{e.message()};
            }
            // Tables that are not editor tables are imported as they stand, without column checks.
            if (!s.suite)
                continue;
            const auto &fields = s.reader->definition().fields;
            for (const auto &[column, declared] : needsOf(*s.suite).columns) {
                const QString &col = column; // a structured binding cannot be captured (C++17)
                auto it = std::find_if(fields.begin(), fields.end(), [&](const Field &f) {
                    return f.name.compare(col, Qt::CaseInsensitive) == 0;
                });
                if (it == fields.end())
                    throw Failure{
                        QStringLiteral(
                            "Table %1 has no column %2, which the editor needs; nothing was created")
                            .arg(s.fileName, col)};
                // A column is present but of a type that cannot fill the editor's declaration,
                // checked by compatible.
                if (!compatible(declared, it->type))
                    throw Failure{QStringLiteral(
                                      "Column %2 of table %1 is %3, the editor needs %4; nothing was created")
                                      .arg(s.fileName, col, paradox::typeName(it->type), declared)};
            }
        }

        // Recorded before mkpath, so a failure removes only a directory this call made.
        createdDir = !QFileInfo::exists(dir);
        if (!QDir().mkpath(dir))
            throw Failure{QStringLiteral("Cannot create directory '%1'").arg(dir)};
        removeDeadWork(dir);
        // tmp stays empty until here, so earlier failures remove no file.
        tmp = workPath(dir, QStringLiteral("KVT3.sqlite.import"));
        bool protect = false;
        {
            // Written in one transaction and synced at its commit, before it takes its place.
            std::unique_ptr<Store> c = newStore(tmp, QString());
            // Everything up to commitWrite is one transaction. Any exception rolls it back and is
            // rethrown to the outer handlers.
            c->beginWrite(QStringLiteral("Cannot write the store '%1'").arg(tmp));
            try {
                // The two metadata tables come first, because importTable inserts into them.
                c->createTables(
                    {QStringLiteral(
                         "CREATE TABLE %1 (TableName VARCHAR(64) NOT NULL PRIMARY KEY, FileName "
                         "VARCHAR(255), "
                         "FileVersion INTEGER, CodePage INTEGER, TextCodePage INTEGER, Encrypted BOOLEAN, "
                         "PrimaryKeyFields INTEGER)")
                         .arg(QString::fromLatin1(ParadoxTablesTable)),
                     QStringLiteral(
                         "CREATE TABLE %1 (TableName VARCHAR(64) NOT NULL, Position INTEGER NOT NULL, "
                         "FieldName VARCHAR(255), FieldType INTEGER, FieldLength INTEGER, "
                         "PRIMARY KEY (TableName, Position))")
                         .arg(QString::fromLatin1(ParadoxFieldsTable))},
                    QStringLiteral("Cannot write the store '%1'").arg(tmp));
                for (Source &s : sources) {
                    importTable(*c, s, options);
                    // Only an encrypted editor table sets protect. protectAllTables then runs
                    // after the commit, on the same store.
                    protect = protect || (s.suite && s.reader->definition().encrypted);
                }
                // Paradox tables hold no journal: the store starts with an empty one.
                c->execute(c->journalStatement(), {}, QStringLiteral("Cannot make the edit journal"));
                c->commitWrite(QStringLiteral("Cannot write the store '%1'").arg(tmp));
            } catch (...) {
                c->rollbackWrite();
                throw;
            }
            if (protect)
                protectAllTables(*c);
        }
        // The last cancel point; after the move the new store is in place.
        checkCancel(options);
        if (!moveIntoPlace(tmp, store))
            throw Failure{QStringLiteral("Cannot move the new store into place as '%1'").arg(store)};
    } catch (const Failure &f) {
        if (!tmp.isEmpty())
            QFile::remove(tmp);
        if (createdDir)
            QDir().rmdir(dir); // only when it is still empty
        return f.message;
    } catch (const FrameworkError &e) {
        if (!tmp.isEmpty())
            QFile::remove(tmp);
        if (createdDir)
            QDir().rmdir(dir);
        return e.message();
    }
    // Empty means success.
    return QString();
}

} // namespace kvt::datadir
