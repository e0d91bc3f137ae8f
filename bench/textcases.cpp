/*
 * Times the text-label cache against plain sorted vectors over the same TextField table.
 * `runTextCases` fills the table with generated names, then builds a key list from them. It sets
 * up the program directory and data module the cache reads from, and times loading and looking up
 * with the cache against `SortedArray` baselines. The baselines use a locale-aware comparison and
 * an ordinal one. The globals it sets are restored in reverse order at the end.
 */
#include "bench/cases.h"
#include "bench/fixture.h"
#include "datamodule/config.h"
#include "datamodule/datamodule.h"
#include "labels/lookups.h"
#include "labels/textcache.h"
#include <QCollator>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <memory>
#include <random>

namespace bench {

namespace {

/// Field-like names of varied shape, so the comparisons see realistic prefixes.
QStringList fieldNames(int count) {
    // `heads` cycles every entry, and `tails` advances once per 16, so i=17 gives "ItemNo17`. The
    // index suffix keeps every name distinct.
    static const char *const heads[] = {"Cust", "Item",  "Order", "Rep",  "Price", "Qty",  "Addr", "Doc",
                                        "Supp", "Stock", "Tax",   "Curr", "Pay",   "Ship", "Vend", "Note"};
    static const char *const tails[] = {"Name", "No",    "Date", "Desc", "Code", "Amount",
                                        "Text", "Group", "Ref",  "Type", "Flag", "Value"};
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("%1%2%3")
                     .arg(QLatin1String(heads[i % 16]), QLatin1String(tails[(i / 16) % 12]))
                     .arg(i);
    return names;
}

/// Keys of the lookups: the names in a shuffled order, every fourth in capitals, every tenth missing.
std::vector<QString> lookupKeys(const QStringList &names, int count) {
    std::vector<int> order(size_t(names.size()));
    for (int i = 0; i < names.size(); ++i)
        order[size_t(i)] = i;
    // The fixed seed gives the same shuffle on every run, so the key order and the figures can be
    // compared across runs.
    std::mt19937 rng(7);
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<QString> keys;
    keys.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        // Each key slot is chosen by i: i=19 gives "NoSuchField19", i=3 the capitalised name, i=0
        // the name as stored. The names repeat in shuffled order when `count` exceeds them.
        if (i % 10 == 9)
            keys.push_back(QStringLiteral("NoSuchField%1").arg(i % 1000));
        else if (i % 4 == 3)
            keys.push_back(names[order[size_t(i) % order.size()]].toUpper());
        else
            keys.push_back(names[order[size_t(i) % order.size()]]);
    }
    return keys;
}

// One TextField row. Only `name` and `label` are read back by `get`; the other fields are loaded
// so a load costs as much as a full row read.
struct Row {
    QString name, label, clmLabel;
    int clmWidth = 0;
    bool incYes = false;
};

/// The bare counterpart of the cache: rows read with plain Qt SQL into a vector, sorted once, searched
/// with std::lower_bound under a comparison of the same rule (locale-aware, ignoring case).
template <class Less> class SortedArray {
public:
    explicit SortedArray(Less less) : m_less(less) {}

    // Clears first, so repeated timed loads never pile rows up. The time includes the query and
    // the sort.
    double load(QSqlDatabase db) {
        const auto t0 = Clock::now();
        m_rows.clear();
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral(
                "select TxfName, TxfLabel, TxfClmLabel, TxfClmWidth, TxfIncYes from TextField")))
            fail(q.lastError().text());
        while (q.next())
            m_rows.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                              q.value(3).toInt(), q.value(4).toBool()});
        std::sort(m_rows.begin(), m_rows.end(),
                  [this](const Row &a, const Row &b) { return m_less(a.name, b.name); });
        return msSince(t0);
    }

    int get(const QString &key, QString &label) const {
        const auto it =
            std::lower_bound(m_rows.begin(), m_rows.end(), key,
                             [this](const Row &r, const QString &k) { return m_less(r.name, k); });
        // `lower_bound` gives the first row not less than the key. Only when the key is not less
        // than that row either are the two equal under `m_less`. That is how an all-capitals key
        // still finds its row.
        if (it != m_rows.end() && !m_less(key, it->name)) {
            label = it->label;
            return 1;
        }
        // A miss returns 0 and the key behind an "#E:" prefix. The agreement check in
        // `runTextCases` requires the cache to answer exactly so.
        label = QStringLiteral("#E:") + key;
        return 0;
    }

    size_t size() const { return m_rows.size(); }

private:
    Less m_less;
    std::vector<Row> m_rows;
};

// `sink` adds each result and label length. The caller compares the cache's and the array's sums,
// so the loop's answers are both used and checked.
template <class Lookup> double lookUp(const std::vector<QString> &keys, Lookup lookup, qint64 &sink) {
    QString label;
    const auto t0 = Clock::now();
    for (const QString &k : keys) {
        sink += lookup(k, label);
        sink += label.size();
    }
    return msSince(t0);
}

} // namespace

void runTextCases(const Config &cfg) {
    ProgramDir dir{kvt::datadir::Options()};
    const QStringList names = fieldNames(cfg.textRows);
    {
        BareConnection c(dir.dataDir());
        QSqlDatabase db = c.db();
        // One transaction around all inserts. Widths run from 40 to 99, and every seventh row has
        // `TxfIncYes` false.
        db.transaction();
        QSqlQuery q(db);
        q.prepare(QStringLiteral("insert into TextField values (?, ?, ?, ?, ?)"));
        for (int i = 0; i < names.size(); ++i) {
            q.addBindValue(names[i]);
            q.addBindValue(QStringLiteral("Label of %1").arg(names[i]));
            q.addBindValue(QStringLiteral("Clm %1").arg(i));
            q.addBindValue(40 + i % 60);
            q.addBindValue(i % 7 != 0);
            if (!q.exec())
                fail(q.lastError().text());
        }
        // Drops the prepared insert before the commit, so no statement of this connection is still
        // open when the transaction ends.
        q = QSqlQuery();
        db.commit();
    }
    const std::vector<QString> keys = lookupKeys(names, cfg.lookups);
    note(QStringLiteral("text: %1 TextField rows, %2 lookups (10% missing, 22.5% in capitals)")
             .arg(cfg.textRows)
             .arg(cfg.lookups));

    // The cache reads through `kvt::DM1` from this program directory. These steps must come before
    // the first `TxtFldLstClass` is built and are undone at the end.
    kvt::setProgramDirForTesting(dir.path());
    forgetTexts();
    kvt::DM1 = new kvt::TDM1();
    if (!kvt::DataDirsSetup())
        fail(QStringLiteral("the data directories could not be set up"));
    BareConnection bare(dir.dataDir());

    // Both comparisons ignore case. The collator follows the default locale, which the agreement
    // check below requires to order keys as the cache does.
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const auto localeLess = [&collator](const QString &a, const QString &b) {
        return collator.compare(a, b) < 0;
    };
    const auto ordinalLess = [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    };
    SortedArray<decltype(localeLess)> array(localeLess);
    SortedArray<decltype(ordinalLess)> ordinal(ordinalLess);

    std::unique_ptr<kvt::TxtFldLstClass> cache;
    const Medians load = interleaved(
        cfg.runs,
        [&] {
            // Resets before starting the clock, so destroying the previous cache is not timed.
            cache.reset();
            const auto t0 = Clock::now();
            cache = std::make_unique<kvt::TxtFldLstClass>();
            return msSince(t0);
        },
        [&] { return array.load(bare.db()); });
    // The ordinal array is loaded once, untimed; only its lookups are measured.
    ordinal.load(bare.db());
    if (cache->count() != cfg.textRows || int(array.size()) != cfg.textRows)
        fail(QStringLiteral("the cache holds %1 rows, expected %2").arg(cache->count()).arg(cfg.textRows));

    // Both must answer alike before their times mean anything.
    for (size_t i = 0; i < std::min<size_t>(keys.size(), 20000); ++i) {
        QString a, b;
        // The check covers at most the first 20,000 keys.
        const int ra = kvt::labelTextGet(cache.get(), keys[i], a);
        const int rb = array.get(keys[i], b);
        if (ra != rb || a != b)
            fail(QStringLiteral("cache and array differ on '%1': %2 '%3' / %4 '%5'")
                     .arg(keys[i])
                     .arg(ra)
                     .arg(a)
                     .arg(rb)
                     .arg(b));
    }

    qint64 sinkCache = 0, sinkArray = 0, sinkOrdinal = 0;
    const kvt::TxtFldLstClass *c = cache.get();
    const Medians look = interleaved(
        cfg.runs,
        [&] {
            return lookUp(
                keys, [c](const QString &k, QString &l) { return kvt::labelTextGet(c, k, l); }, sinkCache);
        },
        [&] {
            return lookUp(
                keys, [&](const QString &k, QString &l) { return array.get(k, l); }, sinkArray);
        });
    std::vector<double> ord;
    // The ordinal lookups run alone, not interleaved, and their sink is not compared, since only
    // the locale rule must match the cache.
    for (int i = 0; i < cfg.runs; ++i)
        ord.push_back(lookUp(
            keys, [&](const QString &k, QString &l) { return ordinal.get(k, l); }, sinkOrdinal));
    if (sinkCache != sinkArray)
        fail(QStringLiteral("cache and array lookups gave different results"));

    figure("text_rows", cfg.textRows, "rows", 0);
    figure("text_load_cache", load.subject, "ms", 2);
    figure("text_load_baseline", load.baseline, "ms", 2);
    figure("text_load_ratio", load.ratio(), "x");
    figure("text_lookups", double(keys.size()), "lookups", 0);
    figure("text_lookups_cache", look.subject, "ms", 1);
    figure("text_lookups_baseline", look.baseline, "ms", 1);
    figure("text_lookups_ratio", look.ratio(), "x");
    // Milliseconds per lookup times 1e6 gives nanoseconds: 50 ms over 1,000,000 keys is 50 ns
    // each.
    figure("text_lookup_cache_each", look.subject * 1e6 / double(keys.size()), "ns", 0);
    figure("text_lookups_ordinal_baseline", median(ord), "ms", 1);
    // Load and lookups summed on each side, so a slow load can be offset by fast lookups.
    figure("text_total_ratio", (load.subject + look.subject) / (load.baseline + look.baseline), "x");
    target(QStringLiteral("text lookups %1 x baseline <= 2").arg(look.ratio(), 0, 'f', 2),
           look.ratio() <= 2.0);
    target(QStringLiteral("text load %1 x baseline <= 2").arg(load.ratio(), 0, 'f', 2), load.ratio() <= 2.0);

    // Teardown runs in reverse of the setup: the cache first, while `DM1` still exists, then the
    // data module, texts and program directory.
    cache.reset();
    delete kvt::DM1;
    kvt::DM1 = nullptr;
    forgetTexts();
    kvt::setProgramDirForTesting(QString());
}

} // namespace bench
