// Case 12: carrying changes between data directories. diff of two stores of 1,000,000 control nodes
// that differ in 1,000 fields, against SQLite reading both RepCtrl tables once; changes from 10,000
// journal rows; apply of 10,000 entries on SQLite and on a local server store.
#include "bench/cases.h"
#include "bench/fixture.h"
#include "bench/localserver.h"
#include "common/changeset.h"
#include "tools/datadirapply.h"
#include "tools/datadirchanges.h"
#include "tools/datadircopy.h"
#include "tools/datadirdiff.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <sqlite3.h>

namespace bench {

namespace {

using Command = int (*)(const QStringList &, const kvt::datadir::CommandIo &);

/// Runs a command of the tool in this process; ends the bench when it fails.
double timed(Command command, const QStringList &args, int expected, QString *output = nullptr) {
    QString out, err;
    QTextStream o(&out), e(&err);
    const auto t0 = Clock::now();
    const int rc = command(args, {&o, &e, {}, {}});
    o.flush();
    const double ms = msSince(t0);
    e.flush();
    if (rc != expected)
        fail(QStringLiteral("%1 gave %2, not %3: %4%5")
                 .arg(args.join(' '))
                 .arg(rc)
                 .arg(expected)
                 .arg(out.left(400), err));
    if (output)
        *output = out;
    return ms;
}

/// The baseline: SQLite reading every column of every row of both RepCtrl tables once.
double readBoth(const QString &a, const QString &b) {
    const auto t0 = Clock::now();
    qint64 touched = 0;
    for (const QString &dir : {a, b}) {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(QDir(dir).filePath(QStringLiteral("KVT3.sqlite")).toUtf8().constData(), &db,
                            SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            fail(QStringLiteral("cannot open %1").arg(dir));
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "select * from RepCtrl", -1, &st, nullptr);
        const int n = sqlite3_column_count(st);
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int i = 0; i < n; ++i)
                touched += sqlite3_column_type(st, i) == SQLITE_TEXT ? sqlite3_column_bytes(st, i)
                                                                     : sqlite3_column_int64(st, i) != 0;
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    if (touched == 0)
        fail(QStringLiteral("the baseline read nothing"));
    return msSince(t0);
}

/// The change set with old and new swapped, which puts back what applying the set changed.
void writeReverse(const QString &from, const QString &to) {
    QFile f(from);
    kvt::changeset::ChangeSet set;
    QString error;
    if (!f.open(QIODevice::ReadOnly) || !kvt::changeset::read(f.readAll(), set, error))
        fail(QStringLiteral("cannot read the change set: ") + error);
    for (kvt::changeset::Entry &e : set.entries)
        std::swap(e.oldValue, e.newValue);
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly) || out.write(kvt::changeset::write(set)) < 0)
        fail(QStringLiteral("cannot write ") + to);
}

/// Applies the set (timed) and its reverse (not timed) in turn; the median of the applies.
double applyRuns(const Config &cfg, const QString &set, const QString &reverse, const QString &dir,
                 int entries) {
    const QString applied = QStringLiteral("applied %1,").arg(entries);
    std::vector<double> each;
    for (int i = 0; i <= cfg.runs; ++i) {
        QString out;
        const double ms = timed(kvt::datadir::applyCommand, {QStringLiteral("apply"), set, dir}, 0, &out);
        if (!out.contains(applied))
            fail(QStringLiteral("apply did not write every entry: ") + out);
        if (i > 0) // the first is the warm-up
            each.push_back(ms);
        timed(kvt::datadir::applyCommand, {QStringLiteral("apply"), reverse, dir}, 0);
    }
    return median(each);
}

} // namespace

void runChangeSetCases(const Config &cfg) {
    QTemporaryDir tmp;
    if (!tmp.isValid())
        fail(QStringLiteral("cannot create a temporary directory"));

    // diff: the 1,000,000-node store and a copy of it with 1,000 widths changed.
    const QString a = bigDataDir(cfg);
    const QString b = tmp.path() + QStringLiteral("/B");
    QDir().mkpath(b);
    if (!QFile::copy(QDir(a).filePath(QStringLiteral("KVT3.sqlite")),
                     QDir(b).filePath(QStringLiteral("KVT3.sqlite"))))
        fail(QStringLiteral("cannot copy the 1,000,000-node store"));
    execOnStore(b, {QStringLiteral("update RepCtrl set RctWidth = RctWidth + 1 where rowid % 1000 = 0")});
    QString out;
    const Medians diff = interleaved(
        qMin(cfg.runs, 3),
        [&] {
            return timed(kvt::datadir::diffCommand, {QStringLiteral("diff"), a, b}, 1, &out);
        },
        [&] { return readBoth(a, b); });
    const int lines = int(out.count(QLatin1Char('\n')));
    note(QStringLiteral("diff: %1 lines of output").arg(lines));
    figure("changeset_diff_1m_controls", diff.subject, "ms", 0);
    figure("changeset_diff_baseline_read_both", diff.baseline, "ms", 0);
    figure("changeset_diff_ratio", diff.ratio(), "x");
    target(QStringLiteral("diff of 1,000,000 control nodes %1 ms < 5000").arg(diff.subject, 0, 'f', 0),
           diff.subject < 5000);
    target(QStringLiteral("diff %1 x SQLite reading both RepCtrl tables < 3").arg(diff.ratio(), 0, 'f', 2),
           diff.ratio() < 3);

    // changes: 10,000 journal rows, one per control, each a width made one larger.
    kvt::datadir::Options o;
    o.benchReports = cfg.reports;
    o.benchBands = cfg.bands;
    o.benchControls = cfg.controls;
    ProgramDir mid(o);
    const int journalRows = qMin(10000, cfg.reports * cfg.bands * cfg.controls);
    execOnStore(
        mid.dataDir(),
        {QStringLiteral(
             "insert into EditJournal (JrnTime, JrnUser, JrnHost, JrnTable, JrnKey, JrnColumn, JrnOld, "
             "JrnNew) select '2026-12-01T10:00:00.000Z', 'bench', 'host', 'RepCtrl.DB', 'RepName=' || "
             "RepName || '; RctGroup=' || RctGroup || '; RctName=' || RctName, 'RctWidth', "
             "RctWidth, RctWidth + 1 from RepCtrl order by rowid limit %1")
             .arg(journalRows)});
    const QString set = tmp.path() + QStringLiteral("/set.json"),
                  reverse = tmp.path() + QStringLiteral("/reverse.json");
    std::vector<double> each;
    for (int i = 0; i <= cfg.runs; ++i) {
        const double ms = timed(kvt::datadir::changesCommand,
                                {QStringLiteral("changes"), mid.dataDir(), QStringLiteral("-o"), set}, 0);
        if (i > 0)
            each.push_back(ms);
    }
    const double changes = median(each);
    figure("changeset_changes_10k_journal_rows", changes, "ms", 0);
    target(QStringLiteral("changes of %1 journal rows %2 ms < 1000").arg(journalRows).arg(changes, 0, 'f', 0),
           changes < 1000);
    writeReverse(set, reverse);

    // apply: the set and its reverse in turn, on SQLite and on the same rows on a local server.
    const double sqliteApply = applyRuns(cfg, set, reverse, mid.dataDir(), journalRows);
    figure("changeset_apply_10k_sqlite", sqliteApply, "ms", 0);
    target(QStringLiteral("apply of %1 entries on SQLite %2 ms < 2000")
               .arg(journalRows)
               .arg(sqliteApply, 0, 'f', 0),
           sqliteApply < 2000);

    LocalServer server;
    if (!server.available()) {
        note(QStringLiteral("apply on a server store: PostgreSQL server binaries not installed, skipped"));
        return;
    }
    const QString onServer = tmp.path() + QStringLiteral("/server");
    kvt::datadir::CopyOptions copy;
    copy.server = server.conninfo();
    if (const QString err = kvt::datadir::copyStore(mid.dataDir(), onServer, copy); !err.isEmpty())
        fail(QStringLiteral("cannot copy the store onto the server: ") + err);
    const double serverApply = applyRuns(cfg, set, reverse, onServer, journalRows);
    figure("changeset_apply_10k_server", serverApply, "ms", 0);
    target(QStringLiteral("apply of %1 entries on a local server store %2 ms < 5000")
               .arg(journalRows)
               .arg(serverApply, 0, 'f', 0),
           serverApply < 5000);
}

} // namespace bench
