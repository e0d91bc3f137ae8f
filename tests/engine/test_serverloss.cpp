// A server that goes away under a running editor: reads and posts carry on once it is back, and
// while it is away every failure says so in the user's words and keeps the edit. The server of
// these tests is one of their own, so that stopping it disturbs no other test.
#include "engine/dataset.h"
#include "engine/session.h"
#include "support/teststore.h"
#include "teststores.h"
#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace kvt;

namespace {

class ServerGoesAway : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        stateFile = new QString(QDir::temp().filePath(QStringLiteral("kvt-serverloss-%1").arg(QCoreApplication::applicationPid())));
        if (!cluster("start"))
            return;
        QFile f(*stateFile);
        if (f.open(QIODevice::ReadOnly))
            conninfo = new QString(QString::fromUtf8(f.readLine()).trimmed());
    }
    static void TearDownTestSuite()
    {
        cluster("stop");
        delete conninfo;
        conninfo = nullptr;
        delete stateFile;
        stateFile = nullptr;
    }
    /// Runs the test cluster script on this suite's own server.
    static bool cluster(const char *action)
    {
        QProcess p;
        p.start(QStringLiteral("bash"), {QStringLiteral(KVT_SOURCE_DIR "/scripts/pg-test-cluster.sh"),
                                         QString::fromLatin1(action), *stateFile});
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    void SetUp() override
    {
        if (!conninfo || conninfo->isEmpty())
            GTEST_SKIP() << "no PostgreSQL server binaries (Debian package postgresql)";
        dir = tmp.path() + QStringLiteral("/data");
        qputenv("KVT_TEST_PGCONN", conninfo->toUtf8());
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
    void TearDown() override
    {
        if (conninfo && !conninfo->isEmpty())
            cluster("resume"); // a failed test may have left it halted; resuming a running one fails harmlessly
        reports.reset();
        conn.reset();
        store.reset();
    }

    QString title()
    {
        for (reports->first(); !reports->eof(); reports->next())
            if (reports->fieldByName("RepName")->asString() == "Q1")
                return reports->fieldByName("RepTitle")->asString();
        return QStringLiteral("(no Q1)");
    }
    QString storedTitle()
    {
        QString out;
        store->withConnection([&](QSqlDatabase &db) {
            QSqlQuery q(db);
            q.exec("select RepTitle from Reports where RepName = 'Q1'");
            out = q.next() ? q.value(0).toString() : QStringLiteral("(no row)");
        });
        return out;
    }
    void editTitle(const QString &text)
    {
        title();
        reports->edit();
        reports->fieldByName("RepTitle")->setAsString(text);
    }
    /// The message of what fn raises; empty when it raises nothing.
    template <class F> QString raised(F fn)
    {
        try {
            fn();
        } catch (const EngineError &e) {
            return e.message();
        }
        return QString();
    }
    void expectLostMessage(const QString &message)
    {
        EXPECT_TRUE(message.startsWith("The connection to the server ")) << qPrintable(message);
        EXPECT_TRUE(message.contains(", database postgres was lost; your changes are kept")) << qPrintable(message);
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

TEST_F(ServerGoesAway, ReadsAndPostsCarryOnAfterARestart)
{
    ASSERT_EQ(title(), "Quote one");
    ASSERT_TRUE(cluster("halt"));
    ASSERT_TRUE(cluster("resume"));

    EXPECT_EQ(raised([&] { reports->refresh(); }), "") << "the read is made again on a new connection";
    EXPECT_EQ(title(), "Quote one");
    editTitle("After the restart");
    EXPECT_EQ(raised([&] { reports->post(); }), "");
    EXPECT_EQ(storedTitle(), "After the restart");
}

TEST_F(ServerGoesAway, WhileAwayEveryFailureSaysSoAndTheEditIsKept)
{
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

} // namespace
