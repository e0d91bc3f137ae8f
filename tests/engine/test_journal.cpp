/*
 * Checks the edit journal. Each post of a changed row writes one EditJournal row per changed
 * column, in the same transaction as the row write, and the cases check how journal::read,
 * UndoStack and revert use those rows. The fixture builds a sample store for each store kind,
 * opens RepCtrl.DB and leaves it on the RepCompName control of Q1 / G1, whose width starts at 10.
 * stored() reads back the journal's row count and that width through a separate connection. A
 * final, unparameterized case forks a child that is killed in the middle of a post, and checks
 * that the SQLite file keeps neither the row write nor a journal row.
 */
#include "engine/dataset.h"
#include "engine/journal.h"
#include "engine/session.h"
#include "support/teststore.h"
#include "teststores.h"
#include <QSqlQuery>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

using namespace kvt;

namespace {

class JournalTest : public ::testing::TestWithParam<test::StoreKind> {
protected:
    void SetUp() override {
        dir = tmp.path() + QStringLiteral("/data");
        QString why;
        if (GetParam() == test::StoreKind::Server && test::testServer(&why).isEmpty())
            GTEST_SKIP() << qPrintable(why);
        store = std::make_unique<test::TestStore>(GetParam(), dir);
        store->create(test::sampleRows());
        conn = std::make_unique<test::Connection>(dir);
        ctrls = std::make_unique<Table>(nullptr, QStringLiteral("ctrls"));
        ctrls->setDatabaseName("MyDatabase");
        ctrls->setSessionName("MySession");
        ctrls->setTableName("RepCtrl.DB");
        ctrls->open();
        for (ctrls->first(); !ctrls->eof(); ctrls->next()) // Q1 / G1 / RepCompName, width 10
            if (ctrls->fieldByName("RctName")->asString() == "RepCompName")
                break;
    }
    void TearDown() override {
        ctrls.reset();
        conn.reset();
        store.reset();
    }
    // One full edit and post, so a changed width adds exactly one RctWidth journal row.
    void setWidth(int w) {
        ctrls->edit();
        ctrls->fieldByName("RctWidth")->setAsInteger(w);
        ctrls->post();
    }
    /// The journal and the first control's width as another connection reads them.
    std::pair<int, int> stored() {
        // A width of -1 means the control's row could not be read.
        int rows = -1, width = -1;
        store->withConnection([&](QSqlDatabase &db) {
            QSqlQuery q(db);
            if (q.exec("select count(*) from EditJournal") && q.next())
                rows = q.value(0).toInt();
            else
                rows = 0; // no journal yet
            QSqlQuery w(db);
            if (w.exec("select RctWidth from RepCtrl where RctName = 'RepCompName'") && w.next())
                width = w.value(0).toInt();
        });
        return {rows, width};
    }
    // The key text the journal records for the fixture's row: each key column with its value,
    // joined by "; ".
    const QString key = QStringLiteral("RepName=Q1; RctGroup=G1; RctName=RepCompName");
    // With no table or key given, every entry is returned, newest first.
    QVector<journal::Entry> entries() { return journal::read(conn->database); }

    QTemporaryDir tmp;
    QString dir;
    std::unique_ptr<test::TestStore> store;
    std::unique_ptr<test::Connection> conn;
    std::unique_ptr<Table> ctrls;
};

TEST_P(JournalTest, APostWritesOneJournalRowPerChangedColumnInItsTransaction) {
    ctrls->edit();
    ctrls->fieldByName("RctWidth")->setAsInteger(33);
    ctrls->fieldByName("RctLabel")->setAsString("Firm");
    ctrls->post();
    // Width 10 to 33 plus a label change give two journal rows.
    EXPECT_EQ(stored(), std::make_pair(2, 33));
    const auto e = entries();
    ASSERT_EQ(e.size(), 2);
    QStringList cols;
    for (const auto &x : e) {
        EXPECT_EQ(x.table, "RepCtrl.DB");
        EXPECT_EQ(x.key, key);
        EXPECT_EQ(x.user, journal::userName());
        EXPECT_EQ(x.host, journal::hostName());
        EXPECT_TRUE(x.time.isValid());
        cols << x.column;
    }
    cols.sort();
    EXPECT_EQ(cols, QStringList({"RctLabel", "RctWidth"}));
    for (const auto &x : e)
        if (x.column == "RctWidth") {
            EXPECT_EQ(x.oldValue.toString(), "10");
            EXPECT_EQ(x.newValue.toString(), "33");
        }
    // Only the row's journal, newest first.
    setWidth(40);
    // After the post of 40 the row has three entries, the newest being RctWidth 33 to 40.
    const auto row = journal::read(conn->database, "RepCtrl.DB", e.first().key);
    ASSERT_EQ(row.size(), 3);
    EXPECT_EQ(row.first().newValue.toString(), "40");
    // A key that matches no journal row gives an empty list.
    EXPECT_TRUE(journal::read(conn->database, "RepCtrl.DB", "RepName=none").isEmpty());
}

TEST_P(JournalTest, TextThatLooksLikeSqlIsStoredAndJournaledAsTyped) {
    // Values may travel inside the statement text: none of these may end it, mark a value or escape.
    const QStringList texts = {"O'Brien",
                               "What?",
                               "a\\b",
                               "$1 and :name",
                               "'; drop table RepCtrl; --",
                               QString::fromUtf8("\"Gr\u00f6\u00dfe\" \u2013 ?")};
    // The label before the first pass. Each pass checks that the newest entry's old value is the
    // previous pass's text.
    QString previous = "Company";
    for (const QString &text : texts) {
        ctrls->edit();
        ctrls->fieldByName("RctLabel")->setAsString(text);
        ctrls->post();
        QString label;
        store->withConnection([&](QSqlDatabase &db) {
            QSqlQuery q(db);
            if (q.exec("select RctLabel from RepCtrl where RctName = 'RepCompName'") && q.next())
                label = q.value(0).toString();
        });
        EXPECT_EQ(label, text);
        const auto e = entries();
        ASSERT_FALSE(e.isEmpty());
        EXPECT_EQ(e.first().oldValue.toString(), previous);
        EXPECT_EQ(e.first().newValue.toString(), text);
        previous = text;
    }
}

TEST_P(JournalTest, APostThatFailsLeavesNoJournalRow) {
    // Another editor changes the row: this post is a conflict.
    store->exec({"update RepCtrl set RctWidth = 12 where RctName = 'RepCompName'"});
    ctrls->edit();
    ctrls->fieldByName("RctWidth")->setAsInteger(33);
    EXPECT_THROW(ctrls->post(), EngineError);
    ctrls->cancel();
    // The conflict wrote no journal row and left the other editor's 12 in place.
    EXPECT_EQ(stored(), std::make_pair(0, 12));
}

TEST_P(JournalTest, AFailingJournalInsertRollsTheRowWriteBack) {
    // A journal that refuses the insert (a column missing).
    store->exec({"create table EditJournal (JrnId integer primary key, JrnTime text)"});
    ctrls->edit();
    ctrls->fieldByName("RctWidth")->setAsInteger(33);
    try {
        ctrls->post();
        FAIL() << "the post should fail";
    } catch (const EngineError &e) {
        EXPECT_TRUE(e.message().contains("edit journal")) << qPrintable(e.message());
    }
    ctrls->cancel();
    EXPECT_EQ(stored(), std::make_pair(0, 10));
}

TEST_P(JournalTest, UndoAndRedoPostAgainAndAreRefusedAfterAnotherEditorsPost) {
    journal::UndoStack stack;
    // The stack records posts only while it is attached, so attach comes before setWidth.
    stack.attach();
    setWidth(33);
    ASSERT_NE(stack.nextUndo(), nullptr);
    EXPECT_EQ(stack.nextUndo()->changes.first().column, "RctWidth");

    auto r = stack.undo(conn->database);
    EXPECT_TRUE(r.done);
    // Undo posts 33 back to 10 and journals it, giving two rows.
    EXPECT_EQ(stored(), std::make_pair(2, 10)) << "the undo is journaled as a post of its own";
    EXPECT_EQ(stack.nextUndo(), nullptr);
    ASSERT_NE(stack.nextRedo(), nullptr);
    r = stack.redo(conn->database);
    EXPECT_TRUE(r.done);
    // Redo posts 10 to 33 again, giving three rows.
    EXPECT_EQ(stored(), std::make_pair(3, 33));

    // Another editor writes the row: the undo changes nothing and names them.
    store->exec(
        {"update RepCtrl set RctWidth = 50 where RctName = 'RepCompName'",
         "insert into EditJournal (JrnTime, JrnUser, JrnHost, JrnTable, JrnKey, JrnColumn, JrnOld, JrnNew) "
         "values ('2026-12-10T10:00:00.000Z', 'anna', 'host2', 'RepCtrl.DB', "
         "'RepName=Q1; RctGroup=G1; RctName=RepCompName', 'RctWidth', '33', '50')"});
    // The row now holds 50, not 33, so undo writes nothing. It reports the user, host and time of
    // the other editor's journal entry.
    r = stack.undo(conn->database);
    EXPECT_FALSE(r.done);
    EXPECT_EQ(r.since.user, "anna");
    EXPECT_EQ(r.since.host, "host2");
    EXPECT_EQ(r.since.time, QDateTime(QDate(2026, 12, 10), QTime(10, 0), Qt::UTC));
    // Four journal rows: the three of ours plus the other editor's inserted one.
    EXPECT_EQ(stored(), std::make_pair(4, 50));
    EXPECT_EQ(stack.nextUndo(), nullptr) << "a refused undo leaves the stack";
    EXPECT_EQ(stack.nextRedo(), nullptr);
    stack.detach();
}

TEST_P(JournalTest, RevertingAnEntryOfTheHistoryWritesItsOldValue) {
    setWidth(33);
    setWidth(44);
    const auto e = entries();
    ASSERT_EQ(e.size(), 2);
    // Built from the newest entry, 33 to 44, with the row's key columns and values. Revert writes
    // the old value 33 while the row still holds 44, and journals that as a post, making three
    // rows.
    journal::Step step{e.first().table,
                       e.first().key,
                       {"RepName", "RctGroup", "RctName"},
                       {"Q1", "G1", "RepCompName"},
                       {{e.first().column, e.first().oldValue, e.first().newValue}}};
    EXPECT_TRUE(journal::revert(conn->database, step, true).done);
    EXPECT_EQ(stored(), std::make_pair(3, 33));
    // The older entry no longer matches what the row holds.
    journal::Step old{e.last().table,
                      e.last().key,
                      step.keyColumns,
                      step.keyValues,
                      {{e.last().column, e.last().oldValue, e.last().newValue}}};
    // The older entry is 10 to 33, and the row again holds 33, so it applies and writes 10.
    EXPECT_TRUE(journal::revert(conn->database, old, true).done) << "33 is held again: 33 -> 10";
    // The row now holds 10, not the entry's new value 33, so the same entry is refused.
    EXPECT_FALSE(journal::revert(conn->database, old, true).done);
}

INSTANTIATE_TEST_SUITE_P(Stores, JournalTest,
                         ::testing::Values(test::StoreKind::Sqlite, test::StoreKind::Server),
                         test::storeKindName);

// A crash between the row write and its journal rows leaves neither (SQLite: the server's
// transaction of a killed client is rolled back by the server the same way).
TEST(JournalCrash, AProcessKilledInsideThePostLeavesTheStoreWithNeither) {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/data");
    test::TestStore store(test::StoreKind::Sqlite, dir);
    store.create(test::sampleRows());
    // After fork, only the child, where fork returns 0, opens a connection and posts; the parent
    // just waits for it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        test::Connection conn(dir);
        Table t(nullptr, QStringLiteral("ctrls"));
        t.setDatabaseName("MyDatabase");
        t.setSessionName("MySession");
        t.setTableName("RepCtrl.DB");
        t.open();
        for (t.first(); !t.eof() && t.fieldByName("RctName")->asString() != "RepCompName";)
            t.next();
        // The row is written; the program dies before its journal rows.
        Database::find(QStringLiteral("MyDatabase"))
            ->setJournalWriter([](Database &, const QString &, const QString &,
                                  const QVector<journal::Change> &) { kill(getpid(), SIGKILL); });
        t.edit();
        t.fieldByName("RctWidth")->setAsInteger(33);
        t.post();
        // Reached only if post returned without the kill having happened.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The child must have died by a signal, which shows the kill ran inside post.
    ASSERT_TRUE(WIFSIGNALED(status));
    int width = -1;
    bool journal = false;
    store.withConnection([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (q.exec("select RctWidth from RepCtrl where RctName = 'RepCompName'") && q.next())
            width = q.value(0).toInt();
        QSqlQuery j(db);
        journal = j.exec("select count(*) from EditJournal") && j.next() && j.value(0).toInt() > 0;
    });
    // The width is still 10 and the journal is empty or missing, so the killed transaction left
    // nothing behind.
    EXPECT_EQ(width, 10);
    EXPECT_FALSE(journal);
}

} // namespace
