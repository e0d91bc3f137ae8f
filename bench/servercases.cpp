// Case 7: the editor on a server store (PostgreSQL on a Unix socket of a throwaway local server)
// side by side with the same rows in an SQLite store: category switch, selection and post.
#include "bench/cases.h"
#include "bench/delayproxy.h"
#include "bench/fixture.h"
#include "bench/localserver.h"
#include "bench/manyeditors.h"
#include "datamodule/datamodule.h"
#include "dbwidgets/dblookupcombobox.h"
#include "editor/repmainfrm.h"
#include "editor/reporttreeview.h"
#include "engine/dataset.h"
#include "engine/store.h"
#include "tools/datadircopy.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPersistentModelIndex>
#include <QProcess>
#include <algorithm>
#include <functional>
#include <unistd.h>

namespace bench {

namespace {

// The empty category is inserted into the SQLite store before the copy, so both stores have both
// categories.
const QString Category = QStringLiteral("Bench");
const QString EmptyCategory = QStringLiteral("AEmpty");

double categorySwitch(kvt::TRepMainForm *w) {
    // Away to the empty category and back: the switch to the big one is what is timed.
    w->cmbRepCat->setKeyValue(EmptyCategory);
    // The switch away and its processEvents are not timed; the timed part includes the events the
    // switch leaves queued.
    w->cmbRepCatClick();
    QCoreApplication::processEvents();
    const auto t0 = Clock::now();
    w->cmbRepCat->setKeyValue(Category);
    w->cmbRepCatClick();
    QCoreApplication::processEvents();
    return msSince(t0);
}

/// Control nodes spread over the tree: consecutive picks change report and band. Their bands are
/// read first, as a user opens them before choosing one of their controls.
std::vector<QPersistentModelIndex> pickControls(kvt::RepTreeView *tree, int count) {
    // The pick spreads over the tree. Report k mod reports, band (k / reports) mod bands and
    // control (k * 37) mod controls are chosen. For example, with 10 reports, k = 13 takes report
    // 3, band 1 mod its band count and control 481 mod its control count. Reports without bands
    // are skipped, so fewer than count nodes may come back, and picks may repeat.
    std::vector<QPersistentModelIndex> out;
    kvt::ReportTreeModel *m = tree->reportModel();
    const int reports = tree->topLevelCount();
    for (int k = 0; k < count && reports > 0; ++k) {
        const QModelIndex rep = tree->topLevelIndex(k % reports);
        if (m->rowCount(rep) == 0)
            continue;
        const QModelIndex band = m->index((k / reports) % m->rowCount(rep), 0, rep);
        m->readControls(band);
        if (m->rowCount(band) > 0)
            out.push_back(m->index((k * 37) % m->rowCount(band), 0, band));
    }
    return out;
}

struct StoreFigures {
    double categorySwitch = 0;
    double selection = 0;
    double post = 0;
};

// Each store is measured with its own editor session, so the SQLite and server figures come from
// the same steps.
StoreFigures measure(const QString &programDir, const Config &cfg) {
    EditorSession ed(programDir);
    kvt::TRepMainForm *w = ed.w;
    StoreFigures f;
    std::vector<double> switches;
    categorySwitch(w); // warm-up
    for (int i = 0; i < cfg.runs; ++i)
        switches.push_back(categorySwitch(w));
    f.categorySwitch = median(switches);

    const auto nodes = pickControls(w->TreeView1, cfg.quick ? 100 : 500);
    if (nodes.empty())
        fail(QStringLiteral("no control nodes to select"));
    std::vector<double> selections;
    // This makes cfg.runs + 1 passes over all the nodes; each timed pass is divided by the node
    // count to give a time per selection.
    for (int run = 0; run <= cfg.runs; ++run) {
        const auto t0 = Clock::now();
        for (const QPersistentModelIndex &n : nodes)
            w->TreeView1->setCurrentIndex(n);
        if (run > 0) // the first is the warm-up
            selections.push_back(msSince(t0) / double(nodes.size()));
        QCoreApplication::processEvents();
    }
    f.selection = median(selections);

    // Posts of the selected report's title, each a conflict-safe update of one row.
    w->TreeView1->setCurrentIndex(w->TreeView1->topLevelIndex(0));
    QCoreApplication::processEvents();
    kvt::Table *t = w->TblReports;
    const QString title = t->fieldByName(QStringLiteral("RepTitle"))->asString();
    const int posts = cfg.quick ? 50 : 200;
    std::vector<double> each;
    // The loop posts posts + 1 times, and the first is not timed. Even values of i write the title
    // with " (b)", and odd values write it back. Because posts is 50 or 200, the last post is
    // even, so " (b)" is what the check expects to read.
    for (int i = 0; i <= posts; ++i) {
        const auto t0 = Clock::now();
        t->edit();
        t->fieldByName(QStringLiteral("RepTitle"))
            ->setAsString(i % 2 ? title : title + QStringLiteral(" (b)"));
        t->post();
        if (i > 0)
            each.push_back(msSince(t0));
    }
    if (t->fieldByName(QStringLiteral("RepTitle"))->asString() != title + QStringLiteral(" (b)") &&
        posts % 2 == 0)
        fail(QStringLiteral("the posts did not reach the store"));
    f.post = median(each);
    return f;
}

/// Round trips of each action, in a pass of their own: counting traces every message, which
/// the timed passes should not pay for.
struct Trips {
    quint64 startUp = 0;
    quint64 categorySwitch = 0;
    quint64 bandOpened = 0;
    quint64 selection = 0;      // the most of a control of the band shown
    quint64 otherSelection = 0; // the most of a control of another report or band
    quint64 post = 0;
};

Trips countTrips(const QString &programDir) {
    // Counting is switched on before the session starts, so the start-up's trips are counted, and
    // it is switched off after the scope ends the session.
    kvt::Store::setCountingRoundTrips(true);
    Trips t;
    {
        EditorSession ed(programDir);
        kvt::TRepMainForm *w = ed.w;
        kvt::Store *store = kvt::DM1->Database1.store();
        // The count is taken after processEvents, so requests the action leaves queued are
        // included.
        const auto counted = [&](const std::function<void()> &action) {
            const quint64 before = store->roundTrips();
            action();
            QCoreApplication::processEvents();
            return store->roundTrips() - before;
        };
        // The store was created by this session, so its total so far is the start-up's count.
        t.startUp = store->roundTrips();
        // The second switch, as the timed ones: the first also prepares what later ones reuse.
        for (int i = 0; i < 2; ++i) {
            w->cmbRepCat->setKeyValue(EmptyCategory);
            w->cmbRepCatClick();
            t.categorySwitch = counted([&] {
                w->cmbRepCat->setKeyValue(Category);
                w->cmbRepCatClick();
            });
        }
        kvt::RepTreeView *tree = w->TreeView1;
        kvt::ReportTreeModel *m = tree->reportModel();
        if (tree->topLevelCount() < 2)
            fail(QStringLiteral("too few reports to count the selections"));
        const QModelIndex first = tree->topLevelIndex(0);
        m->readBands(first);
        if (m->rowCount(first) == 0)
            fail(QStringLiteral("the first report has no bands"));
        const QModelIndex band = m->index(0, 0, first);
        t.bandOpened = counted([&] { m->readControls(band); });
        const QModelIndex second = tree->topLevelIndex(1);
        m->readBands(second);
        const QModelIndex otherBand = m->index(0, 0, second);
        m->readControls(otherBand);
        if (m->rowCount(band) < 2 || m->rowCount(otherBand) < 1)
            fail(QStringLiteral("too few controls to count the selections"));
        tree->setCurrentIndex(m->index(0, 0, band));
        // Selections within the shown band: the most trips over its controls 1 to 9, or fewer if
        // the band has fewer controls.
        for (int i = 1; i < std::min(10, m->rowCount(band)); ++i)
            t.selection =
                std::max(t.selection, counted([&] { tree->setCurrentIndex(m->index(i, 0, band)); }));
        // A jump to another report's band and the jump back are both counted; the larger count is
        // kept.
        t.otherSelection = counted([&] { tree->setCurrentIndex(m->index(0, 0, otherBand)); });
        t.otherSelection =
            std::max(t.otherSelection, counted([&] { tree->setCurrentIndex(m->index(1, 0, band)); }));
        tree->setCurrentIndex(first);
        kvt::Table *reports = w->TblReports;
        const QString title = reports->fieldByName(QStringLiteral("RepTitle"))->asString();
        // The title change is counted; writing the old title back is done outside counted().
        t.post = counted([&] {
            reports->edit();
            reports->fieldByName(QStringLiteral("RepTitle"))->setAsString(title + QStringLiteral(" (t)"));
            reports->post();
        });
        reports->edit();
        reports->fieldByName(QStringLiteral("RepTitle"))->setAsString(title);
        reports->post();
    }
    kvt::Store::setCountingRoundTrips(false);
    return t;
}

/// The editor through a link that delays each way: start-up, and each action as a user makes it.
struct DelayedFigures {
    double startUp = 0;
    double categorySwitch = 0;
    double selection = 0;      // a control of the band shown
    double otherSelection = 0; // a control of another report
    double post = 0;
};

// The start-up figure includes building the whole editor session through the delayed link.
DelayedFigures measureDelayed(const QString &programDir, const Config &cfg) {
    DelayedFigures f;
    const auto t0 = Clock::now();
    EditorSession ed(programDir);
    f.startUp = msSince(t0);
    kvt::TRepMainForm *w = ed.w;
    std::vector<double> each;
    categorySwitch(w); // warm-up
    for (int i = 0; i < cfg.runs; ++i)
        each.push_back(categorySwitch(w));
    f.categorySwitch = median(each);

    kvt::RepTreeView *tree = w->TreeView1;
    kvt::ReportTreeModel *m = tree->reportModel();
    if (tree->topLevelCount() < 2)
        fail(QStringLiteral("too few reports for the delayed link"));
    // Each report's first band and its controls are read beforehand, so the timed selections
    // exclude those reads.
    QModelIndex bands[2];
    for (int r = 0; r < 2; ++r) {
        m->readBands(tree->topLevelIndex(r));
        bands[r] = m->index(0, 0, tree->topLevelIndex(r));
        m->readControls(bands[r]);
    }
    const int controls = std::min(m->rowCount(bands[0]), m->rowCount(bands[1]));
    if (controls < 2)
        fail(QStringLiteral("too few controls for the delayed link"));
    const auto timed = [](const std::function<void()> &action) {
        const auto t = Clock::now();
        action();
        const double ms = msSince(t);
        QCoreApplication::processEvents();
        return ms;
    };
    each.clear();
    tree->setCurrentIndex(m->index(0, 0, bands[0]));
    // At most 10 selections within the first band, starting from control 1 because control 0 is
    // already selected.
    for (int i = 1; i < std::min(controls, 11); ++i)
        each.push_back(timed([&] { tree->setCurrentIndex(m->index(i, 0, bands[0])); }));
    f.selection = median(each);
    each.clear();
    // Odd values of i + 1 select in bands[1] and even ones in bands[0], so each selection switches
    // report: i = 0 goes to the second report and i = 1 back to the first.
    for (int i = 0; i < std::min(controls, 10); ++i)
        each.push_back(timed([&] { tree->setCurrentIndex(m->index(i, 0, bands[(i + 1) % 2])); }));
    f.otherSelection = median(each);

    tree->setCurrentIndex(tree->topLevelIndex(0));
    kvt::Table *t = w->TblReports;
    const QString title = t->fieldByName(QStringLiteral("RepTitle"))->asString();
    each.clear();
    // This makes 11 posts, and the first is not timed; i = 10 is even, so the final title carries
    // " (d)", which the check below expects.
    for (int i = 0; i <= 10; ++i) {
        const double ms = timed([&] {
            t->edit();
            const QString text = i % 2 ? title : title + QStringLiteral(" (d)");
            t->fieldByName(QStringLiteral("RepTitle"))->setAsString(text);
            t->post();
        });
        if (i > 0)
            each.push_back(ms);
    }
    f.post = median(each);
    if (t->fieldByName(QStringLiteral("RepTitle"))->asString() != title + QStringLiteral(" (d)"))
        fail(QStringLiteral("the posts through the delayed link did not reach the store"));
    return f;
}

} // namespace

void runServerCases(const Config &cfg) {
    LocalServer server;
    if (!server.available()) {
        note(QStringLiteral("server store: PostgreSQL server binaries not installed, case 11 skipped"));
        return;
    }
    kvt::datadir::Options o;
    o.demo = true;
    o.benchReports = cfg.reports;
    o.benchBands = cfg.bands;
    o.benchControls = cfg.controls;
    ProgramDir sqliteDir(o);
    // The empty category is added before the copy, so the server store gets it too.
    execOnStore(sqliteDir.dataDir(), {QStringLiteral("insert into RepCat values ('%1')").arg(EmptyCategory)});
    // The same rows on the server: a program folder whose DATA names it.
    kvt::datadir::Options small;
    // small keeps the default options, and its data folder is removed so that copyStore can make
    // it anew.
    ProgramDir serverDir(small);
    QDir(serverDir.dataDir()).removeRecursively();
    kvt::datadir::CopyOptions copy;
    copy.server = server.conninfo();
    const auto t0 = Clock::now();
    const QString err = kvt::datadir::copyStore(sqliteDir.dataDir(), serverDir.dataDir(), copy);
    if (!err.isEmpty())
        fail(QStringLiteral("cannot copy the store onto the server: ") + err);
    note(QStringLiteral("server store: %1 x %2 x %3 copied onto a local server in %4 s")
             .arg(cfg.reports)
             .arg(cfg.bands)
             .arg(cfg.controls)
             .arg(msSince(t0) / 1000.0, 0, 'f', 1));

    const StoreFigures lite = measure(sqliteDir.path(), cfg);
    const StoreFigures pg = measure(serverDir.path(), cfg);
    figure("server_category_switch_sqlite", lite.categorySwitch, "ms", 1);
    figure("server_category_switch_server", pg.categorySwitch, "ms", 1);
    // If the SQLite switch time is 0, the ratio is reported as 0.
    const double ratio = lite.categorySwitch > 0 ? pg.categorySwitch / lite.categorySwitch : 0;
    figure("server_category_switch_ratio", ratio, "x");
    figure("server_selection_sqlite", lite.selection, "ms", 3);
    figure("server_selection_server", pg.selection, "ms", 3);
    figure("server_post_sqlite", lite.post, "ms", 3);
    figure("server_post_server", pg.post, "ms", 3);
    target(QStringLiteral("server store: selection %1 ms < 2").arg(pg.selection, 0, 'f', 3),
           pg.selection < 2.0);
    target(QStringLiteral("server store: category switch %1 x SQLite <= 3").arg(ratio, 0, 'f', 2),
           ratio <= 3.0);
    target(QStringLiteral("server store: post %1 ms < 5").arg(pg.post, 0, 'f', 3), pg.post < 5.0);

    // Counting is done on the server store in a pass of its own, after the timed passes.
    const Trips trips = countTrips(serverDir.path());
    figure("server_trips_startup", double(trips.startUp), "round trips", 0);
    figure("server_trips_category_switch", double(trips.categorySwitch), "round trips", 0);
    figure("server_trips_band_opened", double(trips.bandOpened), "round trips", 0);
    figure("server_trips_selection", double(trips.selection), "round trips", 0);
    figure("server_trips_selection_other_report", double(trips.otherSelection), "round trips", 0);
    figure("server_trips_post", double(trips.post), "round trips", 0);
    target(QStringLiteral("server store: start-up %1 round trips <= 25").arg(trips.startUp),
           trips.startUp <= 25);
    target(QStringLiteral("server store: category switch %1 round trips <= 5").arg(trips.categorySwitch),
           trips.categorySwitch <= 5);
    target(QStringLiteral("server store: selection %1 round trips <= 1").arg(trips.selection),
           trips.selection <= 1);
    target(QStringLiteral("server store: post %1 round trips <= 3").arg(trips.post), trips.post <= 3);

    // The same through a relay of the bench's own that holds each chunk 10 ms each way.
    DelayProxy relay(server.socketPath(), 10);
    ProgramDir farDir(small);
    QDir(farDir.dataDir()).removeRecursively();
    QDir().mkpath(farDir.dataDir());
    // The connection file in the data folder sends the editor to the relay's TCP port rather than
    // to the server's socket.
    QFile link(farDir.dataDir() + QStringLiteral("/KVT3.pgconn"));
    if (!link.open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot write the connection file of the delayed link"));
    // With sslmode and gssencmode disabled, libpq opens a plain TCP connection without first
    // asking for encryption; asking would add exchanges through the delay.
    const QString conninfo = QStringLiteral("host=127.0.0.1 port=%1 user=kvt dbname=postgres sslmode=disable "
                                            "gssencmode=disable\n");
    link.write(conninfo.arg(relay.port()).toUtf8());
    link.close();
    const DelayedFigures far = measureDelayed(farDir.path(), cfg);
    figure("server_delayed_startup", far.startUp, "ms", 0);
    figure("server_delayed_category_switch", far.categorySwitch, "ms", 1);
    figure("server_delayed_selection", far.selection, "ms", 1);
    figure("server_delayed_selection_other_report", far.otherSelection, "ms", 1);
    figure("server_delayed_post", far.post, "ms", 1);
    const QString delayed = QStringLiteral("server store, 20 ms round trip: ");
    target(delayed + QStringLiteral("start-up %1 ms < 1000").arg(far.startUp, 0, 'f', 0), far.startUp < 1000);
    target(delayed + QStringLiteral("category switch %1 ms < 150").arg(far.categorySwitch, 0, 'f', 1),
           far.categorySwitch < 150);
    target(delayed + QStringLiteral("selection %1 ms < 30").arg(far.selection, 0, 'f', 1),
           far.selection < 30);
    target(delayed + QStringLiteral("post %1 ms < 80").arg(far.post, 0, 'f', 1), far.post < 80);

    // Twenty editors on the one store, one posting a control row five times a second.
    const int sessions = 20, seconds = cfg.quick ? 3 : 30;
    // This call is given the data folder rather than the program folder, with five posts a second,
    // which makes 15 posts in quick mode and 150 otherwise.
    const ManyEditorsFigures many = measureManyEditors(serverDir.dataDir(), sessions, 5, seconds);
    note(QStringLiteral("server store, %1 editors: %2 posts in %3 s, %4 notifications to the others")
             .arg(sessions)
             .arg(many.posts)
             .arg(seconds)
             .arg(many.notifications));
    figure("server_many_cpu_per_notification", many.cpuPerNotification, "ms", 3);
    figure("server_many_post", many.post, "ms", 3);
    // The target also requires at least one notification, so a run in which none arrive fails
    // instead of passing with 0 ms.
    target(QStringLiteral("server store, %1 editors: %2 ms of processor time per notification < 5")
               .arg(sessions)
               .arg(many.cpuPerNotification, 0, 'f', 3),
           many.notifications > 0 && many.cpuPerNotification < 5.0);
    target(QStringLiteral("server store, %1 editors: post %2 ms < 5").arg(sessions).arg(many.post, 0, 'f', 3),
           many.post < 5.0);
}

} // namespace bench
