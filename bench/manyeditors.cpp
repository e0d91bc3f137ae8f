// Many editors on one server store: engine sessions that each show one band's controls, as an
// editor window does, and one of them posting a control row a few times a second. Every session
// runs on this thread, so the processor time spent while the notifications come in is the work
// the other sessions do for them.
#include "bench/manyeditors.h"
#include "bench/harness.h"
#include "engine/dataset.h"
#include "engine/session.h"
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <ctime>
#include <memory>
#include <vector>

namespace bench {

namespace {

double processCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

/// One editor's session: its database, a band table narrowed to one report and the controls of
/// the band it stands on.
struct Editor {
    Editor(int i, const QString &dataDir, const QString &report)
        : session(QStringLiteral("ManySession%1").arg(i)), database(QStringLiteral("ManyDatabase%1").arg(i)),
          bands(nullptr, QStringLiteral("ManyBands%1").arg(i)),
          controls(nullptr, QStringLiteral("ManyControls%1").arg(i)) {
        database.setSessionName(session.sessionName());
        database.setParams({QStringLiteral("PATH=") + dataDir});
        for (kvt::Table *t : {&bands, &controls}) {
            t->setDatabaseName(database.databaseName());
            t->setSessionName(session.sessionName());
        }
        bands.setTableName(QStringLiteral("RepBand.DB"));
        bands.setFilter(QStringLiteral("RepName = '%1'").arg(report));
        bands.setFiltered(true);
        source.setDataSet(&bands);
        controls.setTableName(QStringLiteral("RepCtrl.DB"));
        controls.setIndexFieldNames(QStringLiteral("RepName;RctGroup"));
        controls.setMasterSource(&source);
        controls.setMasterFields(QStringLiteral("RepName;RctGroup"));
        bands.open();
        controls.open();
        controls.first();
        database.afterRemoteChange = [this](const QString &) { ++notified; };
    }
    ~Editor() { database.afterRemoteChange = nullptr; }

    kvt::Session session;
    kvt::Database database;
    kvt::Table bands;
    kvt::DataSource source;
    kvt::Table controls;
    int notified = 0;
};

void waitMs(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

ManyEditorsFigures measureManyEditors(const QString &dataDir, int sessions, int postsPerSecond, int seconds) {
    std::vector<std::unique_ptr<Editor>> editors;
    for (int i = 0; i < sessions; ++i)
        editors.push_back(std::make_unique<Editor>(
            i, dataDir, QStringLiteral("Bench%1").arg(1 + i % 10, 4, 10, QLatin1Char('0'))));
    Editor &poster = *editors.front();
    waitMs(200); // the opens' own traffic is over

    ManyEditorsFigures f;
    const int posts = postsPerSecond * seconds;
    double postMs = 0, cpuMs = 0;
    for (int i = 0; i < posts; ++i) {
        const auto t0 = Clock::now();
        poster.controls.edit();
        poster.controls.fieldByName(QStringLiteral("RctWidth"))->setAsString(QString::number(10 + i % 7));
        poster.controls.post();
        postMs += msSince(t0);
        const double cpu0 = processCpuMs();
        waitMs(1000 / postsPerSecond);
        cpuMs += processCpuMs() - cpu0;
    }
    int notified = 0;
    for (size_t i = 1; i < editors.size(); ++i)
        notified += editors[i]->notified;
    f.posts = posts;
    f.notifications = notified;
    f.post = posts > 0 ? postMs / posts : 0;
    f.cpuPerNotification = notified > 0 ? cpuMs / notified : 0;
    return f;
}

} // namespace bench
