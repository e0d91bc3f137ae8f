// Carrying layout changes between data directories: diff, change sets made from the journal, and
// their three-way apply, on both kinds of store.
#include "common/changeset.h"
#include "engine/dataset.h"
#include "engine/errors.h"
#include "engine/session.h"
#include "engine/teststores.h"
#include "tools/datadirapply.h"
#include "tools/datadirchanges.h"
#include "tools/datadirdiff.h"
#include "tools/keyorderedrows.h"
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

using namespace kvt;

namespace {

// rc starts at -1 and is always overwritten by run; out and err collect what the command wrote.
struct Outcome {
    int rc = -1;
    QString out, err;
};

// Runs a tool command in-process, with its two output streams pointed at the Outcome strings and
// the last two CommandIo members left default.
Outcome run(int (*command)(const QStringList &, const datadir::CommandIo &), const QStringList &args) {
    Outcome r;
    QTextStream out(&r.out), err(&r.err);
    r.rc = command(args, {&out, &err, {}, {}});
    // QTextStream buffers its writes, so without these flushes the strings could lack the
    // command's last output.
    out.flush();
    err.flush();
    return r;
}

/// Posts one field of one row as the editor does (journaled, conflict-safe).
void post(const QString &dir, const QString &table, const QString &keyField, const QString &keyValue,
          const QString &field, const QVariant &value) {
    // The connection has to outlive the Table, which opens through the "MyDatabase" and
    // "MySession" names.
    test::Connection c(dir);
    Table t(nullptr, QStringLiteral("poster"));
    t.setDatabaseName("MyDatabase");
    t.setSessionName("MySession");
    t.setTableName(table);
    t.open();
    // A plain scan for the first row whose key field matches; ASSERT_FALSE returns from this void
    // helper when none does, and the caller's test is marked failed.
    for (t.first(); !t.eof(); t.next())
        if (t.fieldByName(keyField)->asString() == keyValue)
            break;
    ASSERT_FALSE(t.eof()) << qPrintable(keyValue);
    // One field per call, through edit and post as the editor does, so each call leaves its own
    // change in the store's journal.
    t.edit();
    t.fieldByName(field)->setValue(value);
    t.post();
}

// Each test runs once on the file store and once on the server store; the server run is skipped
// when no test server is configured, and the reason is reported.
class ChangeSetTest : public ::testing::TestWithParam<test::StoreKind> {
protected:
    void SetUp() override {
        QString why;
        if (GetParam() == test::StoreKind::Server && test::testServer(&why).isEmpty())
            GTEST_SKIP() << qPrintable(why);
        // B starts as a copy of A: the same rows.
        a = std::make_unique<test::TestStore>(GetParam(), tmp.path() + "/a");
        // Both stores get the same sample rows, so a diff of the fresh pair finds nothing.
        b = std::make_unique<test::TestStore>(GetParam(), tmp.path() + "/b");
        a->create(test::sampleRows());
        b->create(test::sampleRows());
        // The file the changes command writes and the apply command reads.
        set = tmp.path() + "/set.json";
    }
    // Clears the apply hook, so a test that set it and then failed cannot leave it active for the
    // tests after it.
    void TearDown() override { datadir::afterApplyRead = nullptr; }

    /// Edits in A: a width changed twice, a title, an inclusion changed and changed back.
    void editA() {
        // The width goes 10 to 12 to 15, and should end as one entry, 10 to 15; the inclusion set
        // false and back to true should net to nothing, which leaves two entries.
        post(a->dir(), "RepCtrl.DB", "RctName", "RepCompName", "RctWidth", 12);
        post(a->dir(), "RepCtrl.DB", "RctName", "RepCompName", "RctWidth", 15);
        post(a->dir(), "Reports.DB", "RepName", "Q1", "RepTitle", "Quote 1");
        post(a->dir(), "RepCtrl.DB", "RctName", "QtNo:1", "RctInclude", false);
        post(a->dir(), "RepCtrl.DB", "RctName", "QtNo:1", "RctInclude", true);
    }
    void makeSet() {
        // With no other arguments the set covers all of A's journal.
        const Outcome r = run(datadir::changesCommand, {"changes", a->dir(), "-o", set});
        ASSERT_EQ(r.rc, 0) << qPrintable(r.err);
    }
    QString cell(test::TestStore &s, const QString &sql) {
        // "(none)" marks a failed query or an empty result, so it is not confused with a real
        // empty value.
        QString v = "(none)";
        s.withConnection([&](QSqlDatabase &db) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                v = q.value(0).toString();
        });
        return v;
    }
    // When the query fails, cell gives "(none)", which toInt turns into 0, the same as an empty
    // journal.
    int journalRows(test::TestStore &s) { return cell(s, "select count(*) from EditJournal").toInt(); }
    QString width(test::TestStore &s, const QString &name) {
        return cell(s, "select RctWidth from RepCtrl where RctName = '" + name + "'");
    }
    QString title(test::TestStore &s) { return cell(s, "select RepTitle from Reports where RepName = 'Q1'"); }

    QTemporaryDir tmp;
    std::unique_ptr<test::TestStore> a, b;
    QString set;
};

TEST_P(ChangeSetTest,
       ASetFromAAppliedToACopyGivesAsValuesJournaledAsTheAuthorMadeThemAndTwiceChangesNothing) {
    // The flow: make the set, read it back, check that the stores differ, apply it, check that
    // they no longer differ, inspect B's journal, then apply again.
    editA();
    makeSet();
    changeset::ChangeSet cs;
    QString error;
    QFile f(set);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_TRUE(changeset::read(f.readAll(), cs, error)) << qPrintable(error);
    // The width entry keeps the value before its first change, 10, and after its last, 15; the
    // inclusion pair cancels out.
    ASSERT_EQ(cs.entries.size(), 2) << "the inclusion changed and changed back drops out";
    EXPECT_EQ(cs.entries[0].table, "RepCtrl.DB");
    EXPECT_EQ(cs.entries[0].oldValue.toString(), "10") << "the value before the first change of the span";
    EXPECT_EQ(cs.entries[0].newValue.toString(), "15");
    EXPECT_EQ(cs.entries[1].field, "RepTitle");

    // Diff exits 1 while the stores differ; after the apply it exits 0 with no output.
    EXPECT_EQ(run(datadir::diffCommand, {"diff", a->dir(), b->dir()}).rc, 1);
    Outcome r = run(datadir::applyCommand, {"apply", set, b->dir()});
    ASSERT_EQ(r.rc, 0) << qPrintable(r.out + r.err);
    EXPECT_TRUE(r.out.contains("applied 2, already applied 0, conflicts 0")) << qPrintable(r.out);
    r = run(datadir::diffCommand, {"diff", a->dir(), b->dir()});
    EXPECT_EQ(r.rc, 0) << qPrintable(r.out);
    EXPECT_EQ(r.out, "");

    // Journaled in B with the author's name and time, and where it came from.
    test::Connection c(b->dir());
    // B's journal is read directly to check what the apply recorded.
    c.database.open();
    const QVector<journal::Entry> inB = journal::read(c.database);
    ASSERT_EQ(inB.size(), 2);
    for (const journal::Entry &e : inB) {
        EXPECT_EQ(e.user, journal::userName());
        // The user and time come from the set; the host field gains ", applied from" and the path
        // of the set.
        EXPECT_TRUE(e.host.endsWith(", applied from " + set)) << qPrintable(e.host);
        EXPECT_TRUE(e.time < QDateTime::currentDateTimeUtc());
    }
    // The journaled time is the author's time, copied from the set's title entry, not the time of
    // the apply.
    EXPECT_EQ(inB[0].time, cs.entries[1].time);

    // The row count before the second apply; the entries already present in B are reported as
    // already applied, and no journal rows are added.
    const int rows = journalRows(*b);
    r = run(datadir::applyCommand, {"apply", set, b->dir()});
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.out.contains("applied 0, already applied 2")) << qPrintable(r.out);
    EXPECT_EQ(journalRows(*b), rows) << "a set applied twice changes nothing the second time";
}

// 2,500 extra controls, each with a journal row, exercise both the batched writes and the batched
// key lookups.
TEST_P(ChangeSetTest, ASetOfMoreRowsThanOneRoundTripWritesEveryRowAndDiffFindsEachAfterwards) {
    // 2,500 controls in both, each width changed in A's journal: more rows than a server is sent
    // at once, and more keys than one lookup takes.
    const char *more = "with recursive n(i) as (select 1 union all select i + 1 from n where i < 2500) "
                       "insert into RepCtrl (RepName, RctGroup, RctName, RctWidth) "
                       "select 'Q1', 'G1', 'Many' || i, 10 from n";
    // A real post first, so A's journal table exists before rows are inserted into it by hand.
    post(a->dir(), "Reports.DB", "RepName", "Q1", "RepTitle", "Quote 1"); // makes A's journal
    // The raw SQL bypasses the editor, so each journal row is written by hand with the key text as
    // "RepName=...; RctGroup=...; RctName=...", and the widths are then set to 11 to match the
    // journal.
    a->exec({more,
             "insert into EditJournal (JrnTime, JrnUser, JrnHost, JrnTable, JrnKey, JrnColumn, JrnOld, "
             "JrnNew) select '2026-12-01T10:00:00.000Z', 'author', 'h', 'RepCtrl.DB', 'RepName=' || "
             "RepName || '; RctGroup=' || RctGroup || '; RctName=' || RctName, 'RctWidth', '10', '11' "
             "from RepCtrl where RctName like 'Many%'",
             "update RepCtrl set RctWidth = 11 where RctName like 'Many%'"});
    // B gets the same 2,500 rows, still at width 10, so each one differs from A.
    b->exec({more});
    Outcome r = run(datadir::diffCommand, {"diff", a->dir(), b->dir()});
    EXPECT_EQ(r.out.count("RctWidth: A 11, B 10"), 2500);
    makeSet();
    r = run(datadir::applyCommand, {"apply", set, b->dir()});
    ASSERT_EQ(r.rc, 0) << qPrintable(r.out + r.err);
    // 2,501 = 2,500 widths + the one title post.
    EXPECT_TRUE(r.out.contains("applied 2501, already applied 0, conflicts 0")) << qPrintable(r.out);
    EXPECT_EQ(cell(*b, "select count(*) from RepCtrl where RctWidth = 11"), "2500");
    // B's journal starts empty, and each applied entry adds one row.
    EXPECT_EQ(journalRows(*b), 2501);
    EXPECT_EQ(run(datadir::diffCommand, {"diff", a->dir(), b->dir()}).rc, 0);
}

// The apply is three-way per field: B's changes to a label and a band box are not in the set, so
// they survive it.
TEST_P(ChangeSetTest, BsOwnChangesToOtherFieldsAreKept) {
    editA();
    makeSet();
    post(b->dir(), "RepCtrl.DB", "RctName", "RepCompName", "RctLabel", "Firm");
    post(b->dir(), "RepBand.DB", "RbdName", "Body", "RbdBox", 3);
    const Outcome r = run(datadir::applyCommand, {"apply", set, b->dir()});
    ASSERT_EQ(r.rc, 0) << qPrintable(r.out + r.err);
    EXPECT_EQ(width(*b, "RepCompName"), "15");
    EXPECT_EQ(title(*b), "Quote 1");
    EXPECT_EQ(cell(*b, "select RctLabel from RepCtrl where RctName = 'RepCompName'"), "Firm");
    EXPECT_EQ(cell(*b, "select RbdBox from RepBand where RbdName = 'Body'"), "3");
}

// B moves the width from 10 to 11, so the set's entry, which expects 10, conflicts.
TEST_P(ChangeSetTest, AConflictRefusesWholeWithTheListAndSkipConflictsWritesExactlyTheRest) {
    editA();
    makeSet();
    post(b->dir(), "RepCtrl.DB", "RctName", "RepCompName", "RctWidth", 11);
    const int rows = journalRows(*b);

    // A dry run still exits 1 on the conflict and lists what it would apply, here the title.
    Outcome r = run(datadir::applyCommand, {"apply", set, b->dir(), "--dry-run"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.out.contains("would apply: report Q1: RepTitle: Quote one -> Quote 1"))
        << qPrintable(r.out);

    // Without options the whole set is refused: the title stays "Quote one", and B's journal does
    // not grow.
    r = run(datadir::applyCommand, {"apply", set, b->dir()});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.out.contains("conflict: report Q1, control RepCompName (group G1): RctWidth: 10 -> 15; " +
                               b->dir() + " holds 11"))
        << qPrintable(r.out);
    EXPECT_TRUE(r.out.contains("nothing was written")) << qPrintable(r.out);
    EXPECT_EQ(title(*b), "Quote one");
    EXPECT_EQ(width(*b, "RepCompName"), "11");
    EXPECT_EQ(journalRows(*b), rows);

    // With --skip-conflicts only the title is written, adding one journal row, and the width keeps
    // B's 11.
    r = run(datadir::applyCommand, {"apply", set, b->dir(), "--skip-conflicts"});
    EXPECT_EQ(r.rc, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.out.contains("applied 1, already applied 0, conflicts 1 (skipped)")) << qPrintable(r.out);
    EXPECT_EQ(title(*b), "Quote 1");
    EXPECT_EQ(width(*b, "RepCompName"), "11");
    EXPECT_EQ(journalRows(*b), rows + 1);
}

// Each case changes one piece of a valid set; the first entry alone would apply, so a refusal that
// names entry 2 shows that a bad entry stops the whole set.
TEST_P(ChangeSetTest, ASetThatDoesNotFitIsRefusedWholeNamingTheEntry) {
    editA();
    makeSet();
    QFile f(set);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString good = QString::fromUtf8(f.readAll());
    f.close();
    // The second entry is the title; the first one alone would apply.
    struct Case {
        const char *from, *to, *said;
    };
    const Case cases[] = {
        {"\"version\": 1", "\"version\": 2", "format version 2"},
        {"\"table\": \"Reports.DB\"", "\"table\": \"Prices.DB\"",
         "entry 2 (Prices.DB [RepName=Q1]) is for table"},
        {"\"field\": \"RepTitle\"", "\"field\": \"RepColour\"",
         "entry 2 (Reports.DB [RepName=Q1]) changes field"},
        {"\"field\": \"RepTitle\"", "\"field\": \"RepName\"",
         "entry 2 (Reports.DB [RepName=Q1]) changes key field"},
        {"\"field\": \"RepTitle\"", "\"field\": \"RepLeftX\"",
         "entry 2 (Reports.DB [RepName=Q1]) has a value"},
        {"{\"RepName\": \"Q1\"}", "{\"RepTitle\": \"Q1\"}",
         "entry 2 (Reports.DB [RepTitle=Q1]) does not name a row"},
        {"\"new\": \"Quote 1\"", "\"new\": 7", "entry 2 (Reports.DB [RepName=Q1]) has no new value"},
        {"\"new\": \"Quote 1\",", "\"new\": \"Quote 1\"", "on line 7"},
    };
    // Every case starts again from the good text, rewritten into the same file.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.to);
        QString text = good;
        ASSERT_TRUE(text.contains(c.from));
        text.replace(c.from, c.to);
        QFile out(set);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text.toUtf8());
        out.close();
        // Exit code 2 means refused, unlike 1 for conflicts; the width stays 10, and B's journal
        // stays empty.
        const Outcome r = run(datadir::applyCommand, {"apply", set, b->dir()});
        EXPECT_EQ(r.rc, 2);
        EXPECT_TRUE(r.err.contains("is refused, nothing was written")) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(c.said)) << qPrintable(r.err);
        EXPECT_EQ(width(*b, "RepCompName"), "10");
        EXPECT_EQ(journalRows(*b), 0);
    }
}

// Two races with the editor: an edit begun before the apply wrote the row, and a post made between
// the apply's read and its write.
TEST_P(ChangeSetTest, AnEditorPostingTheSameRowDuringApplyGetsTheConflictNeverAnOverwrite) {
    editA();
    makeSet();
    // The editor read the row before apply wrote it: its post is refused.
    {
        test::Connection c(b->dir());
        Table t(nullptr, QStringLiteral("editor"));
        t.setDatabaseName("MyDatabase");
        t.setSessionName("MySession");
        t.setTableName("RepCtrl.DB");
        t.open();
        // The sample rows hold RepCompName, so the scan stops on it.
        for (t.first(); t.fieldByName("RctName")->asString() != "RepCompName"; t.next())
            ;
        t.edit();
        t.fieldByName("RctLabel")->setAsString("Editor's");
        const Outcome r = run(datadir::applyCommand, {"apply", set, b->dir()});
        ASSERT_EQ(r.rc, 0) << qPrintable(r.err);
        // The apply changed the row under the open edit, so the post must throw instead of writing
        // "Editor's".
        try {
            t.post();
            FAIL() << "the editor's post overwrote the applied row";
        } catch (const EngineError &e) {
            EXPECT_TRUE(e.message().contains("was changed or deleted by another user"))
                << qPrintable(e.message());
        }
        // Cancels the refused edit, so the Table is not left in edit state when it is destroyed.
        t.cancel();
    }
    EXPECT_EQ(width(*b, "RepCompName"), "15");
    // "Company" is the label in the sample rows: the refused post left it unchanged.
    EXPECT_EQ(cell(*b, "select RctLabel from RepCtrl where RctName = 'RepCompName'"), "Company");

    // The editor posted after apply read the row: apply writes nothing and says so.
    test::TestStore c(GetParam(), tmp.path() + "/c");
    c.create(test::sampleRows());
    // The hook runs after the apply has read C, so its post lands before the apply writes.
    datadir::afterApplyRead = [&] { post(c.dir(), "RepCtrl.DB", "RctName", "RepCompName", "RctWidth", 11); };
    const Outcome r = run(datadir::applyCommand, {"apply", set, c.dir()});
    datadir::afterApplyRead = nullptr;
    EXPECT_EQ(r.rc, 2);
    EXPECT_TRUE(
        r.err.contains("was changed by someone else while the change set was applied; nothing was written"))
        << qPrintable(r.err);
    // C keeps the editor's 11 and the old title; its journal holds only the hook's post.
    EXPECT_EQ(width(c, "RepCompName"), "11");
    EXPECT_EQ(title(c), "Quote one");
    EXPECT_EQ(journalRows(c), 1) << "only the editor's post";
}

// The TextField rows supply captions: TxfName "QtNo" names control QtNo:1 as "Quote number", and
// "RctWidth" names that field "Width"; RctInclude has no text row and is shown by its name.
TEST_P(ChangeSetTest, DiffNamesRowsOnlyOnOneSideAndChangedFieldsByReportWithTheirCaptions) {
    a->exec({"insert into TextField (TxfName, TxfLabel) values ('RctWidth', 'Width')",
             "insert into TextField (TxfName, TxfLabel) values ('QtNo', 'Quote number')"});
    b->exec({"insert into TextField (TxfName, TxfLabel) values ('RctWidth', 'Width')",
             "insert into TextField (TxfName, TxfLabel) values ('QtNo', 'Quote number')"});
    // The text rows are added to both stores, so the diff is still empty at this point.
    Outcome r = run(datadir::diffCommand, {"diff", a->dir(), b->dir()});
    EXPECT_EQ(r.rc, 0) << qPrintable(r.out + r.err);
    b->exec({"update RepCtrl set RctWidth = 20.5, RctInclude = 0 where RctName = 'QtNo:1'",
             "delete from RepBand where RbdName = 'Body'",
             "insert into RepBand (RepName, RbdName, RctGroup) values ('Q2', 'Foot', 'G9')",
             "update TextField set TxfLabel = 'Breite' where TxfName = 'RctWidth'"});
    r = run(datadir::diffCommand, {"diff", a->dir(), b->dir()});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "A: " + a->dir() + "\nB: " + b->dir() +
                         "\nReport Q1\n"
                         "  band \"Body\": only in A\n"
                         "  control \"Quote number\" (QtNo:1, group G1): Width: A 20, B 20.5\n"
                         "  control \"Quote number\" (QtNo:1, group G1): RctInclude: A True, B False\n"
                         "Report Q2\n"
                         "  band \"Foot\": only in B\n"
                         "Texts\n"
                         "  TextField.DB \"RctWidth\": TxfLabel: A Width, B Breite\n");
    // Read a few rows a statement, the same.
    const QString whole = r.out;
    // Reading two rows per statement forces many batches; the output must be the same as with one
    // batch, and the size is then set back.
    datadir::keyOrderBatchRows = 2;
    r = run(datadir::diffCommand, {"diff", a->dir(), b->dir()});
    datadir::keyOrderBatchRows = 20000;
    EXPECT_EQ(r.out, whole);
    r = run(datadir::diffCommand, {"diff", a->dir(), b->dir(), "--json"});
    EXPECT_EQ(r.rc, 1);
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_FALSE(o.value("equal").toBool());
    // Five differences: the band only in A, the width, the inclusion, the band only in B, and the
    // text label.
    EXPECT_EQ(o.value("differences").toArray().size(), 5);
    EXPECT_EQ(o.value("differences").toArray()[1].toObject().value("caption").toString(), "Width");

    // A directory that does not exist gives exit code 2, and the error names it.
    r = run(datadir::diffCommand, {"diff", a->dir(), tmp.path() + "/none"});
    EXPECT_EQ(r.rc, 2);
    EXPECT_TRUE(r.err.contains("none")) << qPrintable(r.err);
}

// Joined end to end, 'ab'+'c' and 'a'+'bc' are the same text, and '' and NULL, or 0 and NULL,
// could look alike; each of the four fields must still be reported, both with one batch and with
// one row per batch.
TEST_P(ChangeSetTest, DiffSeesEveryChangedFieldEvenWhereTheRowsValuesRunTogether) {
    // Text moved between neighbouring fields, an empty text made none and a zero made none: a
    // comparison that ran a row's values together would miss each.
    a->exec({"update RepCtrl set RctLabelFnt = 'ab', RctFieldFnt = 'c', RctLabel = '', RctSortIdx = 0 "
             "where RctName = 'RepCompName'"});
    b->exec({"update RepCtrl set RctLabelFnt = 'a', RctFieldFnt = 'bc', RctLabel = null, RctSortIdx = null "
             "where RctName = 'RepCompName'"});
    for (const int batch : {20000, 1}) {
        datadir::keyOrderBatchRows = batch;
        const Outcome r = run(datadir::diffCommand, {"diff", a->dir(), b->dir(), "--json"});
        datadir::keyOrderBatchRows = 20000;
        EXPECT_EQ(r.rc, 1) << qPrintable(r.err);
        QStringList seen;
        for (const QJsonValue &d :
             QJsonDocument::fromJson(r.out.toUtf8()).object().value("differences").toArray())
            seen << d.toObject().value("field").toString() + "=" + d.toObject().value("a").toString() + "/" +
                        d.toObject().value("b").toString();
        seen.sort();
        // NULL shows as "(empty)", while the empty string shows as nothing.
        EXPECT_EQ(seen, QStringList({"RctFieldFnt=c/bc", "RctLabel=/(empty)", "RctLabelFnt=ab/a",
                                     "RctSortIdx=0/(empty)"}))
            << "batch " << batch;
    }
}

// storeKindName gives each instance a readable suffix for the kind of store.
INSTANTIATE_TEST_SUITE_P(Stores, ChangeSetTest,
                         ::testing::Values(test::StoreKind::Sqlite, test::StoreKind::Server),
                         test::storeKindName);

// A data directory of each kind: the values compared as the editor shows them, not as each store
// holds them (a logical value is 1 in one and true in the other).
TEST(ChangeSetAcrossKinds, DiffOfAStoreFileAndAServerStoreSeesOnlyRealChanges) {
    QString why;
    if (test::testServer(&why).isEmpty())
        GTEST_SKIP() << qPrintable(why);
    QTemporaryDir tmp;
    test::TestStore a(test::StoreKind::Sqlite, tmp.path() + "/a"),
        b(test::StoreKind::Server, tmp.path() + "/b");
    a.create(test::sampleRows());
    b.create(test::sampleRows());
    // The same sample rows in a file store and a server store must compare equal, even where the
    // two stores hold a logical value differently.
    Outcome r = run(datadir::diffCommand, {"diff", a.dir(), b.dir()});
    EXPECT_EQ(r.rc, 0) << qPrintable(r.out + r.err);
    b.exec({"update RepCtrl set RctWidth = 20.5 where RctName = 'QtNo:1'"});
    r = run(datadir::diffCommand, {"diff", a.dir(), b.dir()});
    EXPECT_EQ(r.rc, 1);
    // Each difference is one indented line, so exactly one line means only the width change was
    // seen.
    EXPECT_EQ(r.out.count("\n  "), 1) << qPrintable(r.out);
    EXPECT_TRUE(r.out.contains("RctWidth: A 20, B 20.5")) << qPrintable(r.out);
}

// ------------------------------------------------------------------ the format, without a store

journal::Entry jrn(qint64 id, const char *time, const char *user, const char *table, const char *key,
                   const char *column, const QVariant &oldValue, const QVariant &newValue) {
    // The text is parsed as ISO and then marked UTC, so a time string without a zone still counts
    // as UTC.
    journal::Entry e;
    e.id = id;
    e.time = QDateTime::fromString(QString::fromLatin1(time), Qt::ISODate);
    e.time.setTimeSpec(Qt::UTC);
    e.user = user;
    e.host = "h";
    e.table = table;
    e.key = key;
    e.column = column;
    e.oldValue = oldValue;
    e.newValue = newValue;
    return e;
}

// The key columns per table, which netChanges uses to split the journal's key text: Reports has
// RepName only, every other table the three-column key.
QStringList keys(const QString &table) {
    if (table == "Reports.DB")
        return {"RepName"};
    return {"RepName", "RctGroup", "RctName"};
}

// Five journal entries: a width changed twice, a title set from null, and a box changed and
// changed back.
TEST(ChangeSetFormat, NetChangesOfASpanInAStableOrder) {
    const QVariant null(QMetaType(QMetaType::QString));
    const QVector<journal::Entry> j = {
        jrn(1, "2026-12-01T10:00:00", "anna", "RepCtrl.DB", "RepName=Q1; RctGroup=G; RctName=b; c",
            "RctWidth", "1", "2"),
        jrn(2, "2026-12-02T10:00:00", "bob", "Reports.DB", "RepName=Q1", "RepTitle", null, "T"),
        jrn(3, "2026-12-03T10:00:00", "anna", "RepCtrl.DB", "RepName=Q1; RctGroup=G; RctName=b; c",
            "RctWidth", "2", "3"),
        jrn(4, "2026-12-03T11:00:00", "anna", "RepCtrl.DB", "RepName=Q1; RctGroup=G; RctName=a", "RctBox",
            "0", "4"),
        jrn(5, "2026-12-04T10:00:00", "anna", "RepCtrl.DB", "RepName=Q1; RctGroup=G; RctName=a", "RctBox",
            "4", "0"),
    };
    // Renders each net change as one line of text, so each span's result is compared as a single
    // list.
    const auto fields = [&](const changeset::Span &span) {
        QStringList out;
        for (const changeset::Entry &e : changeset::netChanges(j, span, keys))
            out << QString("%1 %2 %3 %4->%5 %6")
                       .arg(e.table, e.keyValues.join('/'), e.field, changeset::shown(e.oldValue),
                            changeset::shown(e.newValue), e.user);
        return out;
    };
    // The first span member is a lower bound: from d3, only entries 3 to 5 count, so the width is
    // 2->3 and the box pair cancels out.
    const QDateTime d3 = QDateTime(QDate(2026, 12, 3), QTime(0, 0), Qt::UTC);
    // As the second member, d4 leaves out entry 5, so the box 0->4 is kept; the result is sorted
    // by table and key, which puts control a before b.
    const QDateTime d4 = QDateTime(QDate(2026, 12, 4), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(fields({}), QStringList({"RepCtrl.DB Q1/G/b; c RctWidth 1->3 anna",
                                       "Reports.DB Q1 RepTitle (empty)->T bob"}))
        << "a key value holding '; ' stays whole, a field changed back drops out";
    EXPECT_EQ(fields({d3, {}, {}, {}, {}, {}}), QStringList({"RepCtrl.DB Q1/G/b; c RctWidth 2->3 anna"}));
    EXPECT_EQ(fields({{}, d4, {}, {}, {}, {}}),
              QStringList({"RepCtrl.DB Q1/G/a RctBox 0->4 anna", "RepCtrl.DB Q1/G/b; c RctWidth 1->3 anna",
                           "Reports.DB Q1 RepTitle (empty)->T bob"}));
    // The third member selects one user, and the sixth selects reports; Q2 has no entries.
    EXPECT_EQ(fields({{}, {}, "bob", {}, {}, {}}), QStringList({"Reports.DB Q1 RepTitle (empty)->T bob"}));
    EXPECT_EQ(fields({{}, {}, {}, {}, {}, {"Q2"}}), QStringList()) << "the rows of other reports only";
}

// The key values hold a quote, a newline, non-ASCII letters and a backslash; the old value is a
// null string, and the time has milliseconds, all of which must survive write and read.
TEST(ChangeSetFormat, WrittenOneEntryALineAndReadBackExactly) {
    changeset::ChangeSet cs;
    cs.source = {"/data/a", "host1", "store '/data/a/KVT3.sqlite'"};
    changeset::Entry e;
    e.table = "RepCtrl.DB";
    e.keyColumns = {"RepName", "RctGroup", "RctName"};
    e.keyValues = {"Q\"1", "G\n1", "Ünï: \\x"};
    e.field = "RctLabel";
    e.oldValue = QVariant(QMetaType(QMetaType::QString));
    e.newValue = "It's \"new\"";
    e.user = "anna";
    e.host = "h1";
    e.time = QDateTime(QDate(2026, 12, 9), QTime(10, 0, 0, 5), Qt::UTC);
    cs.entries = {e, e};
    const QByteArray text = changeset::write(cs);
    // Two entries make up nine lines in all, one line per entry plus the lines around them.
    EXPECT_EQ(text.count('\n'), 9) << text.constData();
    changeset::ChangeSet back;
    QString error;
    ASSERT_TRUE(changeset::read(text, back, error)) << qPrintable(error);
    ASSERT_EQ(back.entries.size(), 2);
    const changeset::Entry &r = back.entries[1];
    EXPECT_EQ(r.keyValues[r.keyColumns.indexOf("RctName")], "Ünï: \\x");
    EXPECT_EQ(r.keyValues[r.keyColumns.indexOf("RctGroup")], "G\n1");
    EXPECT_TRUE(r.oldValue.isNull());
    EXPECT_EQ(r.newValue.toString(), "It's \"new\"");
    EXPECT_EQ(r.time, e.time);
    EXPECT_EQ(back.source.store, cs.source.store);
}

// Runs the built binary as a separate process, when it is present, to check the exit codes: 0 for
// equal, 1 for differing, 2 for a missing argument.
TEST(ChangeSetTool, DiffExitCodesAsDiff) {
    if (!QFile::exists(QStringLiteral(KVT_BINARY_DIR "/kvt-datadir")))
        GTEST_SKIP() << "kvt-datadir not built";
    QTemporaryDir tmp;
    test::createStore(tmp.path() + "/a", test::sampleRows());
    test::createStore(tmp.path() + "/b", test::sampleRows());
    const auto rc = [&](const QStringList &args) {
        QProcess p;
        p.start(QStringLiteral(KVT_BINARY_DIR "/kvt-datadir"), args);
        // Waits at most 30 seconds, so a hung process cannot stall the test for good.
        p.waitForFinished(30000);
        return p.exitCode();
    };
    EXPECT_EQ(rc({"diff", tmp.path() + "/a", tmp.path() + "/b"}), 0);
    test::execOnStore(tmp.path() + "/b", {"update Reports set RepTitle = 'x' where RepName = 'Q2'"});
    EXPECT_EQ(rc({"diff", tmp.path() + "/a", tmp.path() + "/b"}), 1);
    EXPECT_EQ(rc({"diff", tmp.path() + "/a"}), 2);
}

} // namespace
