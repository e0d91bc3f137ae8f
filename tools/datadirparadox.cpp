/*
 * Imports a folder of Paradox .DB tables into a new store, and exports the store's suite tables
 * back to Paradox files. Import opens and checks every source table before creating anything. It
 * then writes all tables in one transaction to a work file, reads each batch back to check it, and
 * moves the file into place only after the commit. Export builds a Paradox structure for each
 * suite table, either the one recorded at import or one derived from the column types. It writes
 * each table into a work folder, reads it back and compares it row by row, then swaps the new
 * files in and keeps the old ones as backups. Internal errors travel as Failure; both public entry
 * points turn them into the returned message, and an empty message means success.
 */
#include "tools/datadirparadox.h"
#include "datamodule/crypto.h"
#include "datamodule/protect.h"
#include "engine/errors.h"
#include "engine/session.h"
#include "engine/store.h"
#include "tools/datadir.h"
#include "paradox/paradox.h"
#include "reportdef/schema.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <sys/stat.h>
#include <unistd.h>
#include <QUuid>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cstring>
#include <map>

namespace kvt::datadir {
namespace {

using paradox::Field;
using paradox::TableDef;

// Thrown anywhere below and caught only in importParadox and exportParadox, which clean up their
// work files and return the message.
struct Failure {
    QString message;
};

// The column type that import gives a Paradox field, for example an alpha field of length 40
// becomes VARCHAR(40). Dates and times are kept as text of widths 10, 12 and 23, and any type not
// listed becomes BLOB.
QString storeTypeOf(const Field &f)
{
    switch (f.type) {
    case paradox::Alpha: return QStringLiteral("VARCHAR(%1)").arg(f.length);
    case paradox::Memo:
    case paradox::FormattedMemo: return QStringLiteral("TEXT");
    case paradox::Number:
    case paradox::Currency:
    case paradox::Bcd: return QStringLiteral("DOUBLE");
    case paradox::Short: return QStringLiteral("SMALLINT");
    case paradox::Long:
    case paradox::AutoInc: return QStringLiteral("INTEGER");
    case paradox::Logical: return QStringLiteral("BOOLEAN");
    case paradox::Date: return QStringLiteral("VARCHAR(10)");
    case paradox::Time: return QStringLiteral("VARCHAR(12)");
    case paradox::Timestamp: return QStringLiteral("VARCHAR(23)");
    default: return QStringLiteral("BLOB");
    }
}

// What the editor needs of one of its tables: column types, primary key and indexes as `create` makes them.
struct Needs {
    // In the order the regular expression meets them in the CREATE TABLE statement.
    std::vector<std::pair<QString, QString>> columns; // name, declared type
    QStringList primaryKey;
    QStringList indexStatements;
};

// Parses the suite's statements for a table: the one starting with CREATE TABLE gives the columns
// and the key, and every other statement is kept unchanged as an index statement. For "CREATE
// TABLE T (Id INTEGER NOT NULL, Name VARCHAR(40), PRIMARY KEY (Id))" this gives the columns (Id,
// INTEGER) and (Name, VARCHAR(40)) and the key [Id].
Needs needsOf(const reportdef::TableDef &t)
{
    Needs n;
    // Only the listed type words are recognised, so a column of any other type is left out of
    // columns and is never checked against the Paradox table.
    static const QRegularExpression col(QStringLiteral("(\\w+) (VARCHAR\\(\\d+\\)|DOUBLE|INTEGER|BOOLEAN|SMALLINT|TEXT)"));
    static const QRegularExpression pk(QStringLiteral("PRIMARY KEY \\(([^)]*)\\)"));
    for (const QString &s : t.createStatements) {
        if (s.startsWith(QLatin1String("CREATE TABLE"))) {
            auto it = col.globalMatch(s);
            while (it.hasNext()) {
                auto m = it.next();
                n.columns.emplace_back(m.captured(1), m.captured(2));
            }
            // Key names are split on commas and trimmed, so "A, B" gives [A, B].
            const auto m = pk.match(s);
            if (m.hasMatch())
                for (const QString &c : m.captured(1).split(QLatin1Char(',')))
                    n.primaryKey << c.trimmed();
        } else {
            n.indexStatements << s;
        }
    }
    return n;
}

// Whether a Paradox field of the given type can fill a column the editor declares. Text columns
// take alpha and memo fields, and DOUBLE takes any numeric type. INTEGER and SMALLINT take the
// same three whole types, so a Long field is accepted for a SMALLINT column. An unknown declared
// type matches nothing.
bool compatible(const QString &declared, int type)
{
    if (declared.startsWith(QLatin1String("VARCHAR")) || declared == QLatin1String("TEXT"))
        return type == paradox::Alpha || type == paradox::Memo || type == paradox::FormattedMemo;
    if (declared == QLatin1String("DOUBLE"))
        return type == paradox::Number || type == paradox::Currency || type == paradox::Bcd || type == paradox::Short ||
               type == paradox::Long || type == paradox::AutoInc;
    if (declared == QLatin1String("INTEGER") || declared == QLatin1String("SMALLINT"))
        return type == paradox::Long || type == paradox::AutoInc || type == paradox::Short;
    if (declared == QLatin1String("BOOLEAN"))
        return type == paradox::Logical;
    return false;
}

/// The file in dir whose name equals name without regard to case; empty when none.
QString findFile(const QString &dir, const QString &name)
{
    // Hidden files are listed too. The first name in listing order that matches wins, so
    // "orders.db" finds "ORDERS.DB".
    const QStringList all = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    for (const QString &n : all)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return n;
    return QString();
}

// Whether a value read back from the store is the record's value in its store form: the same
// kind of value (a logical as the number 0 or 1) and the same bits.
bool storedEquals(const QVariant &stored, const QVariant &orig)
{
    // A null equals only another null.
    if (orig.isNull() || stored.isNull())
        return orig.isNull() && stored.isNull();
    // A whole number may come back from the store as either int or long long.
    const auto whole = [](const QVariant &v) {
        return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int;
    };
    switch (orig.typeId()) {
    case QMetaType::QString:
        return stored.typeId() == QMetaType::QString && stored.toString() == orig.toString();
    // Doubles must match bit for bit, so 0.0 and -0.0 differ, while a NaN matches a NaN with the
    // same bits, which == would reject.
    case QMetaType::Double: {
        if (stored.typeId() != QMetaType::Double)
            return false;
        const double x = stored.toDouble(), y = orig.toDouble();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    // A logical comes back as an integer: true must read back as 1 and false as 0.
    case QMetaType::Bool: return whole(stored) && stored.toLongLong() == (orig.toBool() ? 1 : 0);
    case QMetaType::QByteArray:
        return stored.typeId() == QMetaType::QByteArray && stored.toByteArray() == orig.toByteArray();
    // Every other original (the integer kinds) must come back as an integer of equal value.
    default: return whole(stored) && stored.toLongLong() == orig.toLongLong();
    }
}

// Reads a table's records in batches on a thread of its own, so that reading the file and filling
// the store overlap. The reader is used by that thread only while the feed lives.
class RecordFeed {
public:
    // Together with the limit of 4 queued batches at the wait in run, at most about 5 batches
    // (10000 records) are held ahead of the consumer.
    static constexpr int Batch = 2000;
    // The thread starts in the member initialiser, which is why m_thread is declared last.
    explicit RecordFeed(paradox::Reader &reader) : m_reader(reader), m_thread([this] { run(); }) {}
    // Sets m_stop and wakes the reader thread so that it leaves its wait for queue space. m_stop
    // is checked only between batches, so destruction waits for the batch being read to finish.
    ~RecordFeed()
    {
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
    bool next(std::vector<std::vector<QVariant>> &batch)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Waits until a batch is queued or the reader has finished.
        m_changed.wait(lock, [this] { return !m_ready.empty() || m_done; });
        // Queue empty and reader done: the end of the table, or the error that stopped the
        // reading. Because m_error is set only after the last good batch is queued, the consumer
        // gets every record read before the failure first.
        if (m_ready.empty()) {
            if (!m_error.isEmpty())
                throw Failure{m_error};
            return false;
        }
        batch = std::move(m_ready.front());
        m_ready.pop_front();
        // Wakes the reader thread if it was waiting for room in the queue.
        m_changed.notify_all();
        return true;
    }

private:
    void run()
    {
        // The record count is read on this thread, which uses the reader alone while the feed
        // lives.
        const int n = m_reader.recordCount();
        QString error;
        // The loop ends after the batch in which an error was met.
        for (int first = 0; first < n && error.isEmpty();) {
            std::vector<std::vector<QVariant>> batch;
            // For 4500 records the batches are [0, 2000), [2000, 4000) and [4000, 4500).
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
            // Back-pressure: at most 4 batches wait in the queue unless the feed is being
            // destroyed.
            m_changed.wait(lock, [this] { return m_ready.size() < 4 || m_stop; });
            if (m_stop)
                return;
            // Records read before a failing one still go in first, so the failure is met in order.
            if (!batch.empty())
                m_ready.push_back(std::move(batch));
            m_changed.notify_all();
        }
        // m_error and m_done are published together under the lock, so next never sees done
        // without the error.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_error = error;
        m_done = true;
        m_changed.notify_all();
    }

    // Not owned: the Reader must outlive the feed.
    paradox::Reader &m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<std::vector<QVariant>>> m_ready;
    QString m_error;
    bool m_done = false;
    bool m_stop = false;
    std::thread m_thread; // last: starts once the rest is set up
};

// Throws rather than returning, so that the caller's catch removes the work files; the message
// states that nothing was changed.
void checkCancel(const ParadoxOptions &o)
{
    if (o.cancelled && o.cancelled())
        throw Failure{QStringLiteral("Interrupted; nothing was changed")};
}

// Progress is optional: an empty callback drops the line.
void say(const ParadoxOptions &o, const QString &line)
{
    if (o.progress)
        o.progress(line);
}

// One Paradox table to import.
struct Source {
    QString fileName;  // as in PXDIR
    QString sqlName;   // file name without extension
    // Stays null for a table that --all adds and that is not a suite table; such a table is copied
    // without the editor's checks, key or indexes.
    const reportdef::TableDef *suite = nullptr; // one of the seven
    // Opened during the checks in importParadox, before the store is created.
    std::unique_ptr<paradox::Reader> reader;
};

// Creates the store table from the Paradox field types, and takes the primary key and indexes from
// the suite definition when the table has one. It records the file's structure in
// ParadoxTablesTable and ParadoxFieldsTable so that export can rebuild the same file. Then it
// stores the records batch by batch, reading each batch back to check it. It must run inside the
// write transaction that importParadox opens.
void importTable(Store &c, Source &s, const ParadoxOptions &o)
{
    const TableDef &def = s.reader->definition();
    const QString path = s.reader->path();
    QStringList cols;
    QStringList key;
    Needs needs;
    if (s.suite)
        needs = needsOf(*s.suite);
    for (const Field &f : def.fields) {
        // The column type follows the Paradox field, not the editor's declared type; needsOf has
        // already checked that the two are compatible.
        QString col = definitionQuoted(f.name) + QLatin1Char(' ') + storeTypeOf(f);
        // Key columns are made NOT NULL.
        if (needs.primaryKey.contains(f.name, Qt::CaseInsensitive))
            col += QStringLiteral(" NOT NULL");
        cols << col;
    }
    for (const QString &k : needs.primaryKey)
        key << definitionQuoted(k);
    if (!key.isEmpty())
        cols << QStringLiteral("PRIMARY KEY (%1)").arg(key.join(QStringLiteral(", ")));
    c.createTables(QStringList{QStringLiteral("CREATE TABLE %1 (%2)").arg(definitionQuoted(s.sqlName), cols.join(QStringLiteral(", ")))} +
                       needs.indexStatements,
                   QStringLiteral("'%1'").arg(path));

    const QString context = QStringLiteral("'%1'").arg(path);
    // The seven values follow the column order of ParadoxTablesTable as importParadox creates it.
    c.execute(QStringLiteral("INSERT INTO %1 VALUES (?, ?, ?, ?, ?, ?, ?)").arg(QString::fromLatin1(ParadoxTablesTable)),
              {s.sqlName, s.fileName, def.fileVersion, def.codePage, s.reader->textCodePage(), def.encrypted ? 1 : 0,
               def.primaryKeyFields},
              context);
    // Positions are 1-based; describe reads the fields back ORDER BY Position.
    for (size_t i = 0; i < def.fields.size(); ++i)
        c.execute(QStringLiteral("INSERT INTO %1 VALUES (?, ?, ?, ?, ?)").arg(QString::fromLatin1(ParadoxFieldsTable)),
                  {s.sqlName, int(i) + 1, def.fields[i].name, def.fields[i].type, def.fields[i].length}, context);

    QStringList names;
    for (const Field &f : def.fields)
        names << f.name;
    std::unique_ptr<BulkInsert> bulk = c.bulkInsert(s.sqlName, names);

    // Rows go in and are read back in batches, each compared field by field with its record.
    const int n = s.reader->recordCount();
    RecordFeed feed(*s.reader);
    std::vector<std::vector<QVariant>> batch;
    // first is the index of the batch's first record, so the third batch starts at first = 4000,
    // which is record 4001 in messages.
    for (int first = 0; feed.next(batch); first += int(batch.size())) {
        checkCancel(o);
        // insert sets failed to the index of the row it could not store. If that index lies inside
        // the batch, that record is named (failed = 5 with first = 4000 gives record 4006);
        // otherwise the whole range is reported.
        size_t failed = 0;
        try {
            bulk->insert(batch, failed);
        } catch (const EngineError &e) {
            if (failed < batch.size())
                throw Failure{QStringLiteral("'%1', record %2: cannot be stored: %3").arg(path).arg(first + int(failed) + 1).arg(e.message())};
            throw Failure{QStringLiteral("'%1', records %2 to %3: cannot be stored: %4").arg(path).arg(first + 1).arg(first + int(batch.size())).arg(e.message())};
        }
        size_t k = 0;
        // Rows past the batch are ignored. k becomes one more than the last row seen, so when
        // fewer rows come back, k is less than the batch size.
        bulk->readBack([&](size_t row, const QVector<QVariant> &back) {
            if (row >= batch.size())
                return;
            const auto &rec = batch[row];
            for (size_t f = 0; f < rec.size(); ++f)
                if (!storedEquals(back.value(int(f)), rec[f]))
                    throw Failure{QStringLiteral("'%1', record %2, field '%3': the store reads back '%4', the table holds '%5'")
                                      .arg(path).arg(first + int(row) + 1)
                                      .arg(def.fields[f].name, back.value(int(f)).toString(), rec[f].toString())};
            k = row + 1;
        });
        // Catches a read-back that stopped early without any field differing.
        if (k != batch.size())
            throw Failure{QStringLiteral("'%1': the store reads back %2 of %3 records from record %4")
                              .arg(path).arg(k).arg(batch.size()).arg(first + 1)};
    }
    // n is the table's record count, taken before the feed started.
    say(o, QStringLiteral("%1: %2 rows").arg(s.fileName).arg(n));
}

} // namespace

// Decodes the built-in table password with the key table, copies it to a QString, and wipes the
// decoded bytes.
QString builtInTablePassword()
{
    std::array<unsigned char, 256> table{};
    crypto::keyTableInit(table.data(), crypto::keySeed());
    QByteArray plain = crypto::cryptDecode(QByteArray(crypto::builtInPassword()), table.data());
    const QString password = QString::fromLatin1(plain);
    crypto::wipe(plain);
    return password;
}

// Returns an empty string on success, otherwise a message. A directory that already holds a store
// is refused before anything is read.
QString importParadox(const QString &pxDir, const QString &dir, const ParadoxOptions &options)
{
    const QString store = QDir(dir).filePath(QString::fromLatin1(Database::StoreFileName));
    if (const QString refused = alreadyHoldsStore(dir); !refused.isEmpty())
        return refused;
    if (QFileInfo::exists(dir) && !QFileInfo(dir).isDir())
        return QStringLiteral("'%1' exists and is not a directory").arg(dir);
    if (!QFileInfo(pxDir).isDir())
        return QStringLiteral("'%1' is not a directory").arg(pxDir);

    // These three values are kept outside the try so that the catch handlers can remove what this
    // call made.
    std::vector<Source> sources;
    QString tmp;
    bool createdDir = false;
    try {
        // Every table is opened and checked before anything is created.
        if (options.all) {
            const QStringList files = QDir(pxDir).entryList({QStringLiteral("*.db"), QStringLiteral("*.DB"), QStringLiteral("*.Db"), QStringLiteral("*.dB")},
                                                            QDir::Files, QDir::Name | QDir::IgnoreCase);
            // On a case-sensitive file system "A.DB" and "a.db" can both exist; only the first one
            // in name order is kept.
            QStringList seen;
            for (const QString &f : files) {
                if (seen.contains(f, Qt::CaseInsensitive))
                    continue;
                seen << f;
                Source s;
                s.fileName = f;
                // If several suite definitions match the name, the last one wins.
                for (const auto &t : reportdef::allTables())
                    if (t.fileName.compare(f, Qt::CaseInsensitive) == 0)
                        s.suite = &t;
                sources.push_back(std::move(s));
            }
            if (sources.empty())
                throw Failure{QStringLiteral("'%1' holds no Paradox table (.DB)").arg(pxDir)};
        } else {
            // Each suite table must be present, found by name ignoring case.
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
            // The store name is the base name, so "ORDERS.DB" becomes ORDERS. A name that repeats
            // another, ignoring case, or that the store reserves is refused.
            s.sqlName = QFileInfo(s.fileName).completeBaseName();
            if (names.contains(s.sqlName, Qt::CaseInsensitive) || isReservedTableName(s.sqlName))
                throw Failure{QStringLiteral("'%1': the table name %2 cannot be used in the store").arg(s.fileName, s.sqlName)};
            names << s.sqlName;
            try {
                s.reader = std::make_unique<paradox::Reader>(QDir(pxDir).filePath(s.fileName), ro);
            } catch (const paradox::Error &e) {
                throw Failure{e.message()};
            }
            // Tables that are not suite tables skip the editor's column checks.
            if (!s.suite)
                continue;
            const auto &fields = s.reader->definition().fields;
            // Each column the editor declares must exist in the Paradox table, matched by name
            // ignoring case, with a compatible type.
            for (const auto &[col, declared] : needsOf(*s.suite).columns) {
                auto it = std::find_if(fields.begin(), fields.end(),
                                       [&](const Field &f) { return f.name.compare(col, Qt::CaseInsensitive) == 0; });
                if (it == fields.end())
                    throw Failure{QStringLiteral("Table %1 has no column %2, which the editor needs; nothing was created")
                                      .arg(s.fileName, col)};
                if (!compatible(declared, it->type))
                    throw Failure{QStringLiteral("Column %2 of table %1 is %3, the editor needs %4; nothing was created")
                                      .arg(s.fileName, col, paradox::typeName(it->type), declared)};
            }
        }

        // Remembered so that on failure only a directory this call created is removed.
        createdDir = !QFileInfo::exists(dir);
        if (!QDir().mkpath(dir))
            throw Failure{QStringLiteral("Cannot create directory '%1'").arg(dir)};
        removeDeadWork(dir);
        tmp = workPath(dir, QStringLiteral("KVT3.sqlite.import"));
        // Set when any suite table was encrypted; protection is applied to the whole store after
        // the commit.
        bool protect = false;
        {
            // Written in one transaction and synced at its commit, before it takes its place.
            std::unique_ptr<Store> c = newStore(tmp, QString());
            // All tables, structure records and the journal go into this one transaction, so a
            // failure leaves no partial store.
            c->beginWrite(QStringLiteral("Cannot write the store '%1'").arg(tmp));
            try {
                c->createTables({QStringLiteral("CREATE TABLE %1 (TableName VARCHAR(64) NOT NULL PRIMARY KEY, FileName VARCHAR(255), "
                                                "FileVersion INTEGER, CodePage INTEGER, TextCodePage INTEGER, Encrypted BOOLEAN, "
                                                "PrimaryKeyFields INTEGER)").arg(QString::fromLatin1(ParadoxTablesTable)),
                                 QStringLiteral("CREATE TABLE %1 (TableName VARCHAR(64) NOT NULL, Position INTEGER NOT NULL, "
                                                "FieldName VARCHAR(255), FieldType INTEGER, FieldLength INTEGER, "
                                                "PRIMARY KEY (TableName, Position))").arg(QString::fromLatin1(ParadoxFieldsTable))},
                                QStringLiteral("Cannot write the store '%1'").arg(tmp));
                for (Source &s : sources) {
                    importTable(*c, s, options);
                    // An encrypted table that --all added, and that is not a suite table, does not
                    // set protect.
                    protect = protect || (s.suite && s.reader->definition().encrypted);
                }
                // Paradox tables hold no journal: the store starts with an empty one.
                c->execute(c->journalStatement(), {}, QStringLiteral("Cannot make the edit journal"));
                c->commitWrite(QStringLiteral("Cannot write the store '%1'").arg(tmp));
            } catch (...) {
                // Rolled back, then rethrown so that the outer catch removes the work file.
                c->rollbackWrite();
                throw;
            }
            if (protect)
                protectAllTables(*c);
        }
        // The last point at which cancelling leaves no store in place.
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
    return QString();
}

namespace {

// One suite table to export, with the Paradox structure it will be written with.
struct Target {
    const reportdef::TableDef *suite = nullptr;
    QString sqlName;  // as in the store
    QString fileName; // .DB file to write
    TableDef def;
    // True when the structure came from ParadoxTablesTable rather than from the column types.
    bool recorded = false;
    // Store expressions for the ORDER BY clause that sets the record order in the written file.
    QStringList orderBy;
    // Path of the written .DB file inside the work folder.
    QString tmpPath;
    // Counted while writing and compared with the record count read back.
    int rows = 0;
};

// The Paradox structure of a store table: the recorded one, else one made from the column types.
void describe(Store &c, Target &t)
{
    const StoredTable *table = c.findTable(t.sqlName);
    if (!table)
        throw Failure{QStringLiteral("The %1 has no table %2").arg(c.displayName(), t.sqlName)};
    std::vector<std::pair<QString, QString>> storeCols;
    // A map, so the key columns are visited in key position order.
    std::map<int, QString> pk;
    for (const StoredColumn &col : table->columns) {
        // Upper-cased for the type comparisons below.
        storeCols.emplace_back(col.name, col.declared.toUpper());
        if (col.keyPosition > 0)
            pk[col.keyPosition] = col.name;
    }

    const QString context = QStringLiteral("Cannot read the recorded Paradox structure of table %1").arg(t.sqlName);
    // Only a store made by import has the table of recorded structures.
    if (c.findTable(QString::fromLatin1(ParadoxTablesTable))) {
        c.select(QStringLiteral("SELECT FileName, FileVersion, CodePage, TextCodePage, Encrypted, PrimaryKeyFields FROM %1 "
                                "WHERE lower(TableName)=lower(?)").arg(QString::fromLatin1(ParadoxTablesTable)),
                 {t.sqlName},
                 [&](const QVector<QVariant> &m) {
                     t.recorded = true;
                     t.fileName = m[0].toString();
                     t.def.fileVersion = m[1].toInt();
                     // A recorded CodePage of 0 or less falls back to the TextCodePage the reader
                     // reported.
                     t.def.codePage = m[2].toInt() > 0 ? m[2].toInt() : m[3].toInt();
                     t.def.encrypted = m[4].toInt() != 0;
                     t.def.primaryKeyFields = m[5].toInt();
                     // Returning false stops after the first matching row.
                     return false;
                 },
                 context);
        if (t.recorded) {
            c.select(QStringLiteral("SELECT FieldName, FieldType, FieldLength FROM %1 WHERE lower(TableName)=lower(?) "
                                    "ORDER BY Position").arg(QString::fromLatin1(ParadoxFieldsTable)),
                     {t.sqlName},
                     [&](const QVector<QVariant> &f) {
                         t.def.fields.push_back({f[0].toString(), f[1].toInt(), f[2].toInt()});
                         return true;
                     },
                     context);
            // The recorded fields must match the store columns one for one, by position and by
            // name ignoring case; otherwise the recorded types would describe the wrong columns.
            if (t.def.fields.size() != storeCols.size())
                throw Failure{QStringLiteral("Table %1 of the store has %2 columns, its recorded Paradox structure %3")
                                  .arg(t.sqlName).arg(storeCols.size()).arg(t.def.fields.size())};
            for (size_t i = 0; i < storeCols.size(); ++i)
                if (storeCols[i].first.compare(t.def.fields[i].name, Qt::CaseInsensitive) != 0)
                    throw Failure{QStringLiteral("Column %1 of table %2 in the store differs from its recorded Paradox field %3")
                                      .arg(storeCols[i].first, t.sqlName, t.def.fields[i].name)};
            // Recorded tables are written in the store's row id order rather than in key order.
            t.orderBy << c.rowIdColumn();
            return;
        }
    }
    // A derived structure is written as file version 70 with code page 1252.
    t.fileName = t.suite->fileName;
    t.def.fileVersion = 70;
    t.def.codePage = 1252;
    for (const auto &[name, declared] : storeCols) {
        Field f;
        f.name = name;
        // VARCHAR(n) becomes an alpha field of length n, and n must lie between 1 and 255.
        static const QRegularExpression varchar(QStringLiteral("^VARCHAR\\((\\d+)\\)$"));
        const auto m = varchar.match(declared);
        if (m.hasMatch()) {
            f.type = paradox::Alpha;
            f.length = m.captured(1).toInt();
            if (f.length < 1 || f.length > 255)
                throw Failure{QStringLiteral("Column %1 of table %2 is %3: too long for a Paradox alpha field").arg(name, t.sqlName, declared)};
        } else if (declared == QLatin1String("DOUBLE") || declared == QLatin1String("REAL")) {
            f.type = paradox::Number;
            f.length = 8;
        } else if (declared == QLatin1String("INTEGER")) {
            f.type = paradox::Long;
            f.length = 4;
        } else if (declared == QLatin1String("SMALLINT")) {
            f.type = paradox::Short;
            f.length = 2;
        } else if (declared == QLatin1String("BOOLEAN")) {
            f.type = paradox::Logical;
            f.length = 1;
        } else if (declared == QLatin1String("TEXT")) {
            // Memo and blob fields take 10 bytes in the record.
            f.type = paradox::Memo;
            f.length = 10;
        } else if (declared == QLatin1String("BLOB")) {
            f.type = paradox::Blob;
            f.length = 10;
        } else {
            throw Failure{QStringLiteral("Column %1 of table %2 has the type %3, which has no Paradox form").arg(name, t.sqlName, declared)};
        }
        t.def.fields.push_back(f);
    }
    // Paradox keys are the leading fields.
    int lead = 0;
    // Counts how many leading columns are key columns in key order. With the key 1:Id, 2:Line and
    // the columns Id, Line, Qty, lead is 2, which equals the key size, so 2 key fields are
    // written. With the key (Line) alone and Line as the second column, lead is 0, which differs
    // from 1, so the table is written without a key.
    while (lead < int(storeCols.size()) && pk.count(lead + 1) && pk[lead + 1] == storeCols[size_t(lead)].first)
        ++lead;
    t.def.primaryKeyFields = lead == int(pk.size()) ? lead : 0;
    // Rows are ordered by the store's key even when the file gets no key.
    for (const auto &[pos, name] : pk)
        t.orderBy << c.quoted(name);
    // A table without a key is written in row id order.
    if (t.orderBy.isEmpty())
        t.orderBy << c.rowIdColumn();
}

// Turns a store row into a Paradox record in field order. Logicals stored as integers become
// bools, and a missing column becomes a null QVariant.
std::vector<QVariant> rowOf(const QVector<QVariant> &values, const TableDef &def)
{
    std::vector<QVariant> row;
    row.reserve(def.fields.size());
    for (size_t i = 0; i < def.fields.size(); ++i) {
        QVariant v = values.value(int(i));
        if (!v.isNull() && def.fields[i].type == paradox::Logical)
            v = v.toLongLong() != 0;
        row.push_back(v);
    }
    return row;
}

QStringList companions(const QString &fileName)
{
    const QString base = QFileInfo(fileName).completeBaseName();
    return {fileName, base + QStringLiteral(".PX"), base + QStringLiteral(".MB")};
}

// Writes one table to the work folder and then checks it. The record count, the structure and
// every value are read back through the library and compared with a second pass of the same query.
void writeTable(Store &c, Target &t, const QString &tmpDir, const QString &password, const ParadoxOptions &o)
{
    t.tmpPath = QDir(tmpDir).filePath(t.fileName);
    QStringList cols;
    for (const Field &f : t.def.fields)
        cols << c.quoted(f.name);
    // The same query is used for writing and for checking, so both passes see the rows in the same
    // order.
    const QString select = QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                               .arg(cols.join(QStringLiteral(", ")), c.quoted(t.sqlName), t.orderBy.join(QStringLiteral(", ")));
    const QString context = QStringLiteral("Cannot read table %1 of the %2").arg(t.sqlName, c.displayName());
    {
        // The writer lives in this inner scope, so it is finished and destroyed before the file is
        // opened for reading.
        paradox::Writer w(t.tmpPath, t.def, password);
        c.select(select, {},
                 [&](const QVector<QVariant> &r) {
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
    // Read back with the table's code page, or 1252 when none is set.
    ro.defaultCodePage = t.def.codePage > 0 ? t.def.codePage : 1252;
    paradox::Reader r(t.tmpPath, ro);
    if (r.recordCount() != t.rows)
        throw Failure{QStringLiteral("%1: %2 rows written, %3 read back").arg(t.fileName).arg(t.rows).arg(r.recordCount())};
    const TableDef &back = r.definition();
    // The count of fields, the key field count and encryption must match before the fields are
    // compared one by one.
    if (back.fields.size() != t.def.fields.size() || back.primaryKeyFields != t.def.primaryKeyFields ||
        back.encrypted != t.def.encrypted)
        throw Failure{QStringLiteral("%1: the written structure reads back differently").arg(t.fileName)};
    for (size_t i = 0; i < back.fields.size(); ++i)
        if (!(back.fields[i] == t.def.fields[i]))
            throw Failure{QStringLiteral("%1: field %2 reads back differently").arg(t.fileName, t.def.fields[i].name)};
    // i is the record number in the written file, which follows the query's row order.
    int i = 0;
    c.select(select, {},
             [&](const QVector<QVariant> &row) {
                 checkCancel(o);
                 const auto want = rowOf(row, t.def);
                 const auto got = r.record(i);
                 for (size_t f = 0; f < want.size(); ++f)
                     if (!paradox::sameValue(want[f], got[f]))
                         throw Failure{QStringLiteral("%1, record %2, field '%3': written '%4', read back '%5'")
                                           .arg(t.fileName).arg(i + 1).arg(t.def.fields[f].name, want[f].toString(), got[f].toString())};
                 ++i;
                 return true;
             },
             context);
}

/// Whether the folder's file system has no room left (less than one block of a table).
bool diskFull(const QString &dir)
{
    // Refreshed so that the figure reflects the writes just made; a volume that cannot be queried
    // counts as not full.
    QStorageInfo disk(dir);
    disk.refresh();
    return disk.isValid() && disk.bytesAvailable() < 64 * 1024;
}

QString diskFullMessage(const QString &fileName, const QString &pxDir)
{
    return QStringLiteral("Cannot write '%1' in '%2': the disk is full. Nothing was changed.")
        .arg(fileName, QFileInfo(pxDir).absoluteFilePath());
}

} // namespace

QString exportParadox(const QString &dir, const QString &pxDir, const ParadoxOptions &options)
{
    if (existingStore(dir).isEmpty())
        return QStringLiteral("'%1' holds no store (%2)")
            .arg(dir, QDir(dir).filePath(QString::fromLatin1(Database::StoreFileName)));
    if (QFileInfo::exists(pxDir) && !QFileInfo(pxDir).isDir())
        return QStringLiteral("'%1' exists and is not a directory").arg(pxDir);
    // Lock files are looked for only when pxDir already exists, matched ignoring case.
    for (const char *lock : {"PARADOX.LCK", "PDOXUSRS.LCK"}) {
        const QString found = QFileInfo(pxDir).isDir() ? findFile(pxDir, QString::fromLatin1(lock)) : QString();
        if (!found.isEmpty())
            return QStringLiteral("'%1' holds the lock file %2 of the suite's table engine: close the suite's programs "
                                  "first; nothing was changed").arg(pxDir, found);
    }

    QString tmpDir;
    std::vector<Target> targets;
    bool createdDir = false;
    try {
        std::unique_ptr<Store> store = makeDirectoryStore(dir);
        store->open();
        Store &c = *store;
        // Each suite table must exist in the store; its name is taken as the store spells it.
        for (const auto &suite : reportdef::allTables()) {
            Target t;
            t.suite = &suite;
            const StoredTable *found = c.findTable(suite.sqlName);
            if (!found)
                throw Failure{QStringLiteral("The store in '%1' has no table %2").arg(dir, suite.sqlName)};
            t.sqlName = found->name;
            describe(c, t);
            // A derived structure takes its encryption from the store's protection; a recorded one
            // keeps what import saw.
            if (!t.recorded)
                t.def.encrypted = protection::isProtected(c, t.sqlName);
            // Any existing companion of the table stops the export unless replace is set.
            for (const QString &f : companions(t.fileName)) {
                const QString old = QFileInfo(pxDir).isDir() ? findFile(pxDir, f) : QString();
                if (!old.isEmpty() && !options.replace)
                    throw Failure{QStringLiteral("'%1' already holds %2; nothing was changed (--replace replaces it)").arg(pxDir, old)};
            }
            targets.push_back(std::move(t));
        }
        const QString password = builtInTablePassword();
        // Remembered so that on failure only a folder this call created is removed.
        createdDir = !QFileInfo::exists(pxDir);
        if (!QDir().mkpath(pxDir))
            throw Failure{QStringLiteral("Cannot create directory '%1'").arg(pxDir)};
        removeDeadWork(pxDir);
        tmpDir = workPath(pxDir, QStringLiteral("kvt-export"));
        if (!QDir().mkpath(tmpDir))
            throw Failure{QStringLiteral("Cannot create directory '%1'").arg(tmpDir)};
        // A library error or a failed check is reported as a full disk when less than 64 KiB is
        // left, because a failed write may surface only in the read-back.
        for (Target &t : targets) {
            try {
                writeTable(c, t, tmpDir, password, options);
                say(options, QStringLiteral("%1: %2 rows").arg(t.fileName).arg(t.rows));
            } catch (const paradox::Error &e) {
                throw Failure{diskFull(tmpDir) ? diskFullMessage(t.fileName, pxDir) : e.message()};
            } catch (const Failure &f) {
                // A write that failed unnoticed shows only in the read-back.
                throw Failure{diskFull(tmpDir) ? diskFullMessage(t.fileName, pxDir) : f.message};
            }
        }
        checkCancel(options);

        // All tables are written and verified: now the old files become backups and the new ones
        // take their places. A failed rename undoes every step before it.
        std::vector<std::pair<QString, QString>> done; // from, to (in order)
        // Walks the finished renames backwards, removing whatever now holds each source name and
        // renaming the target back. After old ORDERS.DB became ORDERS.DB.bak and the new file
        // became ORDERS.DB, undo first moves the new ORDERS.DB back to the work folder, then
        // renames the .bak to ORDERS.DB.
        auto undo = [&] {
            for (auto it = done.rbegin(); it != done.rend(); ++it) {
                QFile::remove(it->first);
                QFile::rename(it->second, it->first);
            }
        };
        // Records each successful rename; a failed one undoes all the earlier ones before
        // throwing.
        auto move = [&](const QString &from, const QString &to) {
            if (!QFile::rename(from, to)) {
                undo();
                throw Failure{QStringLiteral("Cannot rename '%1' to '%2'; the old tables are left as they were").arg(from, to)};
            }
            done.emplace_back(from, to);
        };
        // A replaced table keeps its mode and group, so that whoever could use it still can.
        for (const Target &t : targets)
            for (const QString &f : companions(t.fileName)) {
                // Only the permission bits are copied. The group is changed with the owner left as
                // it is (uid -1), and a refused group change is ignored.
                const QString old = findFile(pxDir, f);
                const QByteArray made = QFile::encodeName(QDir(tmpDir).filePath(f));
                struct stat st {};
                if (!old.isEmpty() && QFileInfo::exists(QString::fromLocal8Bit(made)) &&
                    ::stat(QFile::encodeName(QDir(pxDir).filePath(old)).constData(), &st) == 0) {
                    ::chmod(made.constData(), st.st_mode & 07777);
                    if (::chown(made.constData(), uid_t(-1), st.st_gid) != 0) {
                        // Not a member of that group: the file keeps the folder's.
                    }
                }
            }
        // Earlier backups set aside as .bak.old; they are deleted only after every new file is in
        // place.
        QStringList oldBackups;
        for (const Target &t : targets)
            for (const QString &f : companions(t.fileName)) {
                const QString old = findFile(pxDir, f);
                if (old.isEmpty())
                    continue;
                const QString bak = QDir(pxDir).filePath(old + QStringLiteral(".bak"));
                // An existing .bak is moved aside rather than overwritten, so undo can still
                // restore it.
                if (QFileInfo::exists(bak)) {
                    // an older backup is kept until the new one is in place
                    const QString aside = bak + QStringLiteral(".old");
                    QFile::remove(aside);
                    move(bak, aside);
                    oldBackups << aside;
                }
                move(QDir(pxDir).filePath(old), bak);
            }
        // A companion that the writer did not produce, such as a .MB for a table with no memo
        // fields, is skipped.
        for (const Target &t : targets)
            for (const QString &f : companions(t.fileName)) {
                const QString made = QDir(tmpDir).filePath(f);
                if (QFileInfo::exists(made))
                    move(made, QDir(pxDir).filePath(f));
            }
        // Reached only when every rename succeeded.
        for (const QString &f : oldBackups)
            QFile::remove(f);
    } catch (const Failure &f) {
        // The work folder is removed on any failure; pxDir is removed only if this call created
        // it.
        if (!tmpDir.isEmpty())
            QDir(tmpDir).removeRecursively();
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
    // The work folder is removed after a successful export.
    QDir(tmpDir).removeRecursively();
    return QString();
}

} // namespace kvt::datadir
