// A server that goes away under a running editor: reads and posts carry on once it is back, and
// while it is away every failure says so in the user's words and keeps the edit. The server of
// these tests is one of their own, so that stopping it disturbs no other test.
#include "engine/dataset.h"
#include "engine/session.h"
#include "support/teststore.h"
#include "teststores.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace kvt;

namespace {

class ServerGoesAway : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        stateFile = new QString(QDir::temp().filePath(
            QStringLiteral("kvt-serverloss-%1").arg(QCoreApplication::applicationPid())));
        if (!cluster("start"))
            return;
        QFile f(*stateFile);
        if (f.open(QIODevice::ReadOnly))
            conninfo = new QString(QString::fromUtf8(f.readLine()).trimmed());
    }
    static void TearDownTestSuite() {
        cluster("stop");
        delete conninfo;
        conninfo = nullptr;
        delete stateFile;
        stateFile = nullptr;
    }
    /// Runs the test cluster script on this suite's own server (or the one state names).
    static bool cluster(const char *action, const QString &state = QString(),
                        const QString &more = QString()) {
        QStringList args{QStringLiteral(KVT_SOURCE_DIR "/scripts/pg-test-cluster.sh"),
                         QString::fromLatin1(action), state.isEmpty() ? *stateFile : state};
        if (!more.isEmpty())
            args << more;
        QProcess p;
        p.start(QStringLiteral("bash"), args);
        return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    void SetUp() override {
        if (!conninfo || conninfo->isEmpty())
            GTEST_SKIP() << "no PostgreSQL server binaries (Debian package postgresql)";
        openStore(*conninfo);
    }
    /// A store on the server that the connection string names, and the reports table on it, open.
    void openStore(const QString &connection) {
        reports.reset();
        conn.reset();
        store.reset();
        dir = tmp.path() + QStringLiteral("/data");
        QDir(dir).removeRecursively();
        qputenv("KVT_TEST_PGCONN", connection.toUtf8());
        store = std::make_unique<test::TestStore>(test::StoreKind::Server, dir);
        qunsetenv("KVT_TEST_PGCONN");
        store->create(test::sampleRows());
        conn = std::make_unique<test::Connection>(dir);
        reports = std::make_unique<Table>(nullptr, QStringLiteral("Reports.DB"));
        reports->setDatabaseName("MyDatabase");
        reports->setSessionName("MySession");
        reports->setTableName("Reports.DB");
        reports->open();
    }
    void TearDown() override {
        if (conninfo && !conninfo->isEmpty())
            cluster(
                "resume"); // a failed test may have left it halted; resuming a running one fails harmlessly
        reports.reset();
        conn.reset();
        store.reset();
    }

    QString title() {
        for (reports->first(); !reports->eof(); reports->next())
            if (reports->fieldByName("RepName")->asString() == "Q1")
                return reports->fieldByName("RepTitle")->asString();
        return QStringLiteral("(no Q1)");
    }
    QString storedTitle() {
        QString out;
        store->withConnection([&](QSqlDatabase &db) {
            QSqlQuery q(db);
            q.exec("select RepTitle from Reports where RepName = 'Q1'");
            out = q.next() ? q.value(0).toString() : QStringLiteral("(no row)");
        });
        return out;
    }
    void editTitle(const QString &text) {
        title();
        reports->edit();
        reports->fieldByName("RepTitle")->setAsString(text);
    }
    /// The message of what fn raises; empty when it raises nothing.
    template <class F> QString raised(F fn) {
        try {
            fn();
        } catch (const EngineError &e) {
            return e.message();
        }
        return QString();
    }
    void expectLostMessage(const QString &message) {
        EXPECT_TRUE(message.startsWith("The connection to the server ")) << qPrintable(message);
        EXPECT_TRUE(message.contains(", database postgres was lost; your changes are kept"))
            << qPrintable(message);
        EXPECT_TRUE(message.contains("reconnects when the server is back")) << qPrintable(message);
    }

    static QString *stateFile;
    static QString *conninfo;
    QTemporaryDir tmp;
    QString dir;
    std::unique_ptr<test::TestStore> store;
    std::unique_ptr<test::Connection> conn;
    std::unique_ptr<Table> reports;
};

QString *ServerGoesAway::stateFile = nullptr;
QString *ServerGoesAway::conninfo = nullptr;

TEST_F(ServerGoesAway, ReadsAndPostsCarryOnAfterARestart) {
    ASSERT_EQ(title(), "Quote one");
    ASSERT_TRUE(cluster("halt"));
    ASSERT_TRUE(cluster("resume"));

    EXPECT_EQ(raised([&] { reports->refresh(); }), "") << "the read is made again on a new connection";
    EXPECT_EQ(title(), "Quote one");
    editTitle("After the restart");
    EXPECT_EQ(raised([&] { reports->post(); }), "");
    EXPECT_EQ(storedTitle(), "After the restart");
}

TEST_F(ServerGoesAway, WhileAwayEveryFailureSaysSoAndTheEditIsKept) {
    ASSERT_EQ(title(), "Quote one");
    editTitle("Typed while away");
    ASSERT_TRUE(cluster("halt"));

    expectLostMessage(raised([&] { reports->post(); }));
    EXPECT_EQ(reports->state(), DataSetState::Edit) << "the row stays in edit";
    EXPECT_EQ(reports->fieldByName("RepTitle")->asString(), "Typed while away");
    expectLostMessage(raised([&] { reports->post(); })); // a second try says the same

    ASSERT_TRUE(cluster("resume"));
    EXPECT_EQ(raised([&] { reports->post(); }), "") << "the post goes through once the server is back";
    EXPECT_EQ(storedTitle(), "Typed while away");

    // A read while the server is away says so too, instead of showing an empty table.
    ASSERT_TRUE(cluster("halt"));
    expectLostMessage(raised([&] { reports->refresh(); }));
    ASSERT_TRUE(cluster("resume"));
    EXPECT_EQ(raised([&] { reports->refresh(); }), "");
    EXPECT_EQ(title(), "Typed while away");
}

// A connection string that names a primary and its standby, asking for the one that takes writes,
// carries on after the standby was promoted in place of a primary that went away.
TEST_F(ServerGoesAway, TwoHostsCarryOnAfterTheStandbyIsPromoted) {
    const QString standbyState = tmp.filePath("standby");
    ASSERT_TRUE(cluster("standby", *stateFile, standbyState));
    QFile f(standbyState);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString primaryHost = conninfo->section(' ', 0, 0).mid(5);
    const QString standbyHost = QString::fromUtf8(f.readLine()).section(' ', 0, 0).mid(5);
    openStore(QStringLiteral("host=%1,%2 user=kvt dbname=postgres target_session_attrs=read-write")
                  .arg(primaryHost, standbyHost));
    ASSERT_EQ(title(), "Quote one");

    ASSERT_TRUE(cluster("halt")); // the primary goes away; what it had written reached the standby
    ASSERT_TRUE(cluster("promote", standbyState));
    EXPECT_EQ(raised([&] { reports->refresh(); }), "") << "read from the promoted standby";
    EXPECT_EQ(title(), "Quote one");
    editTitle("Written after the failover");
    EXPECT_EQ(raised([&] { reports->post(); }), "");
    EXPECT_EQ(storedTitle(), "Written after the failover");

    reports.reset();
    conn.reset();
    store.reset(); // its schema lives on the standby, which goes with it
    cluster("stop", standbyState);
}

} // namespace
