/*
 * Drives the engine's tables, queries, data sources, read scopes, sessions and databases against a
 * sample store. The fixture chains four tables into a master-detail cascade: categories narrow
 * reports by RepCatName, reports narrow bands by RepName, and bands narrow controls by RepName and
 * RctGroup. Each parameterized case runs once on an SQLite file store and once on a server store.
 * The server run is skipped, with the reason test::testServer gives, when that call returns an
 * empty value. The cases cover range following, filter parsing, posting with hooks, conflicts and
 * locks, field conversion, parameterized and one-way queries, read scopes, passwords and the
 * engine's error messages.
 */
#include "engine/dataset.h"
#include "engine/session.h"
#include "support/teststore.h"
#include "teststores.h"
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace kvt;

namespace {

// Every case runs on both kinds of store.
class EngineTest : public ::testing::TestWithParam<test::StoreKind> {
protected:
    // Builds a fresh store under the temporary directory for every case, then the connection, then
    // the four unopened tables. The tables reach that connection only through the names MyDatabase
    // and MySession. Each detail gets its master's DataSource, the master fields to match, and an
    // index or index fields on those same columns.
    void SetUp() override {
        dir = tmp.path() + QStringLiteral("/data");
        QString why;
        // The skip happens before any store is created, so TearDown only resets empty pointers.
        if (GetParam() == test::StoreKind::Server && test::testServer(&why).isEmpty())
            GTEST_SKIP() << qPrintable(why);
        store = std::make_unique<test::TestStore>(GetParam(), dir);
        store->create(test::sampleRows());
        conn = std::make_unique<test::Connection>(dir);
        cat = table("RepCat.DB");
        reports = table("Reports.DB");
        bands = table("RepBand.DB");
        ctrls = table("RepCtrl.DB");
        dsCat.setDataSet(cat.get());
        dsReports.setDataSet(reports.get());
        dsBands.setDataSet(bands.get());
        // Reports is ordered by a named index; bands and controls list their index fields
        // directly. For controls, the semicolon-separated pair is matched against both fields of
        // the current band.
        reports->setMasterSource(&dsCat);
        reports->setMasterFields("RepCatName");
        reports->setIndexName("RepCatName");
        bands->setMasterSource(&dsReports);
        bands->setMasterFields("RepName");
        bands->setIndexFieldNames("RepName");
        ctrls->setMasterSource(&dsBands);
        ctrls->setMasterFields("RepName;RctGroup");
        ctrls->setIndexFieldNames("RepName;RctGroup");
    }
    // Releases objects in reverse order of creation: tables first, then the connection whose names
    // they use, then the store that connection opened.
    void TearDown() override {
        ctrls.reset();
        bands.reset();
        reports.reset();
        cat.reset();
        conn.reset();
        store.reset();
    }
    bool onServer() const { return GetParam() == test::StoreKind::Server; }
    // Returns an owner-less, unopened Table. Both its component name and its table name are the
    // file-style name, such as RepCat.DB.
    std::unique_ptr<Table> table(const char *name) {
        auto t = std::make_unique<Table>(nullptr, QString::fromLatin1(name));
        t->setDatabaseName("MyDatabase");
        t->setSessionName("MySession");
        t->setTableName(QString::fromLatin1(name));
        return t;
    }
    // Opens the tables in master-to-detail order, matching the chain built in SetUp.
    void openAll() {
        cat->open();
        reports->open();
        bands->open();
        ctrls->open();
    }
    // Moves the data set to its first row and reads one field from every row in its current range.
    // The cursor is left at eof, and an empty range gives an empty list.
    QStringList walk(DataSet &ds, const char *field) {
        QStringList out;
        for (ds.first(); !ds.eof(); ds.next())
            out << ds.fieldByName(field)->asString();
        return out;
    }
    // Scans cat row by row on its first column. A match returns true and leaves cat on that row,
    // which narrows reports and, through them, every lower level. No match leaves cat at eof.
    bool locateCategory(const QString &name) {
        for (cat->first(); !cat->eof(); cat->next())
            if (cat->fields(0)->asString() == name)
                return true;
        return false;
    }

    QTemporaryDir tmp;
    QString dir;
    std::unique_ptr<test::TestStore> store;
    std::unique_ptr<test::Connection> conn;
    std::unique_ptr<Table> cat, reports, bands, ctrls;
    DataSource dsCat, dsReports, dsBands;
};

// Opening one table opens the database and session it names. The lookups match names without
// regard to case: 'mysession' finds MySession.
TEST_P(EngineTest, OpeningATableOpensDatabaseAndSession) {
    EXPECT_FALSE(conn->session.isOpen());
    cat->open();
    EXPECT_TRUE(conn->database.isOpen());
    EXPECT_TRUE(conn->session.isOpen());
    EXPECT_EQ(Session::find("mysession"), &conn->session);
    EXPECT_EQ(Database::find("MYDATABASE"), &conn->database);
}

// Under the Quotes category, Q1's bands come in RepName index order, then by name within it. Each
// move of a level re-narrows every level below it.
TEST_P(EngineTest, MasterDetailRangesFollowTheMaster) {
    openAll();
    ASSERT_TRUE(locateCategory("Quotes"));
    EXPECT_EQ(walk(*reports, "RepName"), QStringList({"Q1", "Q2"}));
    reports->first();
    EXPECT_EQ(walk(*bands, "RbdName"), QStringList({"Body", "Head"}));
    bands->first(); // Body -> group G2
    EXPECT_EQ(walk(*ctrls, "RctName"), QStringList({"O'Brien"}));
    bands->next(); // Head -> group G1
    EXPECT_EQ(walk(*ctrls, "RctName"), QStringList({"QtNo:1", "RepCompName"}));
    reports->next(); // Q2: its own Head band and controls
    EXPECT_EQ(walk(*bands, "RbdName"), QStringList({"Head"}));
    EXPECT_EQ(walk(*ctrls, "RctName"), QStringList({"Logo"}));
    // The Empty category has no reports, so each lower level's range is empty too.
    ASSERT_TRUE(locateCategory("Empty"));
    EXPECT_TRUE(reports->eof());
    EXPECT_TRUE(bands->eof());
    EXPECT_TRUE(ctrls->eof());
}

// A filter is set as text and takes effect once Filtered is true. A text that can't be parsed, or
// that names an unknown field, is refused with EngineError and leaves the old text in place.
TEST_P(EngineTest, FiltersNarrowAndAddressNamesWithQuotes) {
    openAll();
    locateCategory("Quotes");
    reports->first();
    bands->setFilter("RbdName = 'Body'");
    bands->setFiltered(true);
    EXPECT_EQ(walk(*bands, "RbdName"), QStringList({"Body"}));
    // A quote inside the value is written doubled, so 'O''Brien' matches O'Brien.
    ctrls->setFilter("RctName = 'O''Brien'");
    ctrls->setFiltered(true);
    ASSERT_FALSE(ctrls->eof());
    EXPECT_EQ(ctrls->fieldByName("RctName")->asString(), "O'Brien");
    // Turning filtering off brings back the full range while the filter text stays set.
    bands->setFiltered(false);
    EXPECT_EQ(walk(*bands, "RbdName"), QStringList({"Body", "Head"}));

    // A detail of a master that was re-narrowed follows it once it is read.
    ctrls->setFiltered(false);
    // Bands still filters on Body while reports narrows to Q2, which has only a Head band, so the
    // controls under it are empty.
    bands->setFiltered(true);
    reports->setFilter("RepName = 'Q2'");
    reports->setFiltered(true);
    EXPECT_TRUE(ctrls->eof()) << "Q2 has no Body band";
    // Changing the text of an active filter applies at once: Q2's Head band becomes current, and
    // its controls follow.
    bands->setFilter("RbdName = 'Head'");
    EXPECT_EQ(walk(*ctrls, "RctName"), QStringList({"Logo"}));
    reports->setFiltered(false);
    bands->setFiltered(false);
    // Leaves RbdName = 'Body' stored, so the refusal checks below have a known text to compare
    // against.
    bands->setFilter("RbdName = 'Body'");

    EXPECT_THROW(bands->setFilter("Nonsense"), EngineError);
    EXPECT_THROW(bands->setFilter("NoSuchField = 'x'"), EngineError);
    EXPECT_EQ(bands->filter(), "RbdName = 'Body'");

    // How a filter text is read: spacing is free, a doubled quote is one, the value ends the text.
    ctrls->setFiltered(true);
    // Each row gives a filter text and the single RctName it must find. For example, the unmatched
    // quote in 'O'Brien' leaves trailing text after the value, so it is refused.
    const struct {
        const char *text;
        const char *found; // nullptr: the text is refused
    } cases[] = {
        {"RctName='O''Brien'", "O'Brien"},
        {" \tRctName\t =  'O''Brien'  ", "O'Brien"},
        {"RctName = ''", ""},
        {"RctName = 'O'Brien'", nullptr},
        {"RctName = 'O''Brien", nullptr},
        {"RctName 'O''Brien'", nullptr},
        {"RctName = 'O''Brien' x", nullptr},
        {"1RctName = 'x'", nullptr},
        {"RctName = O''Brien", nullptr},
        {"RctName == 'x'", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Resets to a text that is known to be accepted, so each refusal can be checked against
        // it.
        ctrls->setFilter("RctName = 'none'");
        if (!c.found) {
            EXPECT_THROW(ctrls->setFilter(QString::fromUtf8(c.text)), EngineError);
            EXPECT_EQ(ctrls->filter(), "RctName = 'none'") << "a refused text keeps the filter";
            continue;
        }
        ctrls->setFilter(QString::fromUtf8(c.text));
        // An empty found string means an accepted filter that matches no control.
        EXPECT_EQ(walk(*ctrls, "RctName"), *c.found ? QStringList({c.found}) : QStringList());
    }
}

// Settling an open edit means a filter change or a master move posts a changed row with both
// hooks, or cancels an unchanged one.
TEST_P(EngineTest, SettlingPostsAChangedRowWithHooksAndCancelsAnUnchangedOne) {
    openAll();
    locateCategory("Quotes");
    reports->first();
    QStringList calls;
    bands->beforePost = [&](DataSet &) { calls << "before"; };
    bands->afterPost = [&](DataSet &) { calls << "after"; };

    // Changing the filter while in Edit settles the row first. Nothing was changed, so it is
    // cancelled: neither hook runs and the state returns to Browse.
    bands->edit();
    bands->setFilter("RbdName = 'Head'");
    bands->setFiltered(true);
    EXPECT_EQ(bands->state(), DataSetState::Browse);
    EXPECT_TRUE(calls.isEmpty()) << "an unchanged row is cancelled, not posted";

    bands->edit();
    bands->fieldByName("RbdTopY")->setAsString("7.5");
    // The master's move posts the pending detail edit, running beforePost and then afterPost once
    // each.
    reports->next(); // the master moves: the detail's change is posted first
    EXPECT_EQ(calls, QStringList({"before", "after"}));
    // Returns to Q1 and selects its Head band again to read back the posted value.
    reports->first();
    bands->setFiltered(false);
    bands->setFilter("RbdName = 'Head'");
    bands->setFiltered(true);
    EXPECT_DOUBLE_EQ(bands->fieldByName("RbdTopY")->asFloat(), 7.5);
}

TEST_P(EngineTest, FloatFieldsReadAsShortestGeneralText) {
    openAll();
    locateCategory("Quotes");
    reports->first();
    bands->edit();
    Field *f = bands->fieldByName("RbdTopY");
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {10.0, "10"},      {-3.0, "-3"},       {0.0, "0"},      {-0.0, "0"},
        {12.5, "12.5"},    {0.1 + 0.2, "0.3"}, {1e15, "1e+15"}, {123456789012345.0, "123456789012345"},
        {-1e-5, "-1e-05"},
    };
    for (const auto &c : cases) {
        f->setAsFloat(c.value);
        EXPECT_EQ(f->asString(), c.text) << c.value;
    }
    // Cancelling keeps the written values out of the store.
    bands->cancel();
}

TEST_P(EngineTest, TextOutsideAsciiIsReadAndMatchedWhole) {
    // Mixes characters from several Unicode ranges, ending with one outside the Basic Multilingual
    // Plane. Storage and filter matching must both keep every code point whole.
    const QString title = QString::fromUtf8("Gr\u00f6\u00dfe \u2013 \u898b\u7a4d \U0001F4C4");
    // The value is written through the store directly, not through the engine, so only the
    // engine's read and match paths are under test.
    store->exec({QStringLiteral("update Reports set RepTitle='%1' where RepName='Q1'").arg(title)});
    openAll();
    locateCategory("Quotes");
    reports->setFilter(QStringLiteral("RepTitle = '%1'").arg(title));
    reports->setFiltered(true);
    EXPECT_EQ(walk(*reports, "RepName"), QStringList({"Q1"}));
    EXPECT_EQ(reports->fieldByName("RepTitle")->asString(), title);
}

// TextMsg is opened alone, with no master, after two rows are added through the store.
TEST_P(EngineTest, KeySearchFindsByIndexFields) {
    auto msg = table("TextMsg.DB");
    store->exec({"insert into TextMsg values ('fntLabel','Arial,9,,0','')",
                 "insert into TextMsg values ('fntField','Arial,8,,0','')"});
    msg->open();
    // After setKey, field writes fill the search key; gotoKey then looks that key up on TxmName.
    msg->setKey();
    msg->fieldByName("TxmName")->setAsString("fntLabel");
    ASSERT_TRUE(msg->gotoKey());
    EXPECT_EQ(msg->fieldByName("TxmText")->asString(), "Arial,9,,0");
    msg->setKey();
    msg->fieldByName("TxmName")->setAsString("missing");
    // A missing key returns false.
    EXPECT_FALSE(msg->gotoKey());
    // After the miss, the table has left the key state and is back in Browse.
    EXPECT_EQ(msg->state(), DataSetState::Browse);
}

// On Q2, the first control, Logo, has no label, width, box or include value. Each empty value
// reads as its type's empty form: empty text, 0, 0 or false.
TEST_P(EngineTest, FieldReadsOfEmptyValuesAndTypes) {
    openAll();
    locateCategory("Quotes");
    reports->next(); // Q2
    ASSERT_EQ(ctrls->fieldByName("RctName")->asString(), "Logo");
    Field *label = ctrls->fieldByName("RctLabel");
    EXPECT_EQ(label->asString(), "");
    EXPECT_EQ(ctrls->fieldByName("RctWidth")->asFloat(), 0.0);
    EXPECT_EQ(ctrls->fieldByName("RctBox")->asInteger(), 0);
    EXPECT_FALSE(ctrls->fieldByName("RctInclude")->asBoolean());
    EXPECT_EQ(label->dataType(), ftString);
    // size is the declared text width of the field.
    EXPECT_EQ(label->size(), 64);
    EXPECT_EQ(ctrls->fieldByName("RctWidth")->dataType(), ftFloat);
    EXPECT_EQ(ctrls->fieldByName("RctSortIdx")->dataType(), ftInteger);
    EXPECT_EQ(ctrls->fieldByName("RctInclude")->dataType(), ftBoolean);
    // fields() indexes by column position: RctName is the third column.
    EXPECT_EQ(ctrls->fields(2)->fieldName(), "RctName");
    EXPECT_THROW(ctrls->fieldByName("NoSuchField"), EngineError);
}

// Text written to a field is converted to the field's type, checked against its width, and then
// raises the field's change handler.
TEST_P(EngineTest, WritesConvertCheckAndRaiseTheChangeEvent) {
    openAll();
    locateCategory("Quotes");
    bands->next(); // Q1 / Head
    int changes = 0;
    // The handler counts only writes to RctInclude. Of the cases below, only 'True' is accepted
    // for that field.
    ctrls->setFieldChangeHandler("RctInclude", [&](Field &) { ++changes; });
    ctrls->first();
    ctrls->edit();
    struct Case {
        const char *field;
        const char *text;
        bool ok;
    } cases[] = {
        {"RctWidth", "12.25", true},
        {"RctWidth", "abc", false},
        {"RctWidth", "", true},
        {"RctBox", "5", true},
        {"RctBox", "1.5", false},
        {"RctBox", "x", false},
        {"RctInclude", "True", true},
        {"RctInclude", "maybe", false},
        {"RctLabel", "short", true},
        {"RctLabel", "this label text is far longer than the sixty-four characters it may hold", false},
    };
    // A refused write throws an EngineError. Its message names the field and holds at least the
    // first ten characters of the text, and the field keeps its previous value.
    for (const auto &c : cases) {
        Field *f = ctrls->fieldByName(c.field);
        const QString before = f->asString();
        if (c.ok) {
            EXPECT_NO_THROW(f->setAsString(c.text)) << c.field << " " << c.text;
        } else {
            try {
                f->setAsString(c.text);
                ADD_FAILURE() << "no error for " << c.field << " " << c.text;
            } catch (const EngineError &e) {
                EXPECT_TRUE(e.message().contains(c.field)) << qPrintable(e.message());
                EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.text).left(10)))
                    << qPrintable(e.message());
                EXPECT_EQ(f->asString(), before) << "nothing is written or truncated";
            }
        }
    }
    // One accepted RctInclude write raised the handler once; the refused 'maybe' raised nothing.
    EXPECT_EQ(changes, 1);
    ctrls->cancel();
    EXPECT_EQ(changes, 1) << "cancel raises no change event";
    // After cancel the table is in Browse, so any field write is refused.
    EXPECT_THROW(ctrls->fieldByName("RctWidth")->setAsString("1"), EngineError) << "not in edit";
}

// A query's named parameters are filled from the current row of its DataSource's data set.
TEST_P(EngineTest, QueryTakesParametersFromItsDataSource) {
    openAll();
    locateCategory("Quotes");
    bands->next(); // Q1 / Head / G1
    Query q(nullptr, "QryRepCtrl");
    q.setDatabaseName("MyDatabase");
    q.setSessionName("MySession");
    q.setDataSource(&dsBands);
    // :RepName and :RctGroup are filled from the current band of dsBands, here Q1 / Head / G1.
    q.setSql({"select * from RepCtrl where RepName=:RepName and RctGroup=:RctGroup Order by RctSortIdx"});
    // paramNames lists the parameters in the order they appear in the text.
    EXPECT_EQ(q.paramNames(), QStringList({"RepName", "RctGroup"}));
    q.open();
    EXPECT_EQ(walk(q, "RctName"), QStringList({"QtNo:1", "RepCompName"}));
    EXPECT_EQ(q.fields(2)->asString(), "RepCompName");
    q.close();
    // Reopening reads the parameters again, from the band that is now current.
    bands->first(); // Body / G2
    q.open();
    EXPECT_EQ(walk(q, "RctName"), QStringList({"O'Brien"}));
    EXPECT_TRUE(q.fieldByName("RctInclude")->asBoolean());
}

// A one-way query reads rows only forward, from a statement that stays open until it reaches the
// end or is closed.
TEST_P(EngineTest, OneWayQueryStreamsForwardAndEndsItsReadAtTheEnd) {
    openAll();
    locateCategory("Quotes");
    bands->next(); // Q1 / Head / G1
    const QStringList sql{
        "select * from RepCtrl where RepName=:RepName and RctGroup=:RctGroup Order by RctSortIdx"};
    Query q(nullptr, "OneWay");
    q.setDatabaseName("MyDatabase");
    q.setSessionName("MySession");
    q.setDataSource(&dsBands);
    q.setSql(sql);
    // The mode is set before open; once the query is open, changing it throws.
    q.setUniDirectional(true);
    q.open();
    EXPECT_THROW(q.setUniDirectional(false), EngineError);
    ASSERT_FALSE(q.eof());
    EXPECT_FALSE(q.isEmpty());
    EXPECT_EQ(q.fieldByName("RctName")->asString(), "QtNo:1");
    // Mid-way the statement still reads the store: in an SQLite file another editor cannot write
    // then; a server reads each statement's rows at once and holds no lock for them.
    if (onServer())
        EXPECT_NO_THROW(store->exec({"update RepCat set RepCatName=RepCatName where RepCatName='Empty'"}));
    else
        EXPECT_THROW(store->exec({"update RepCat set RepCatName='X' where RepCatName='Empty'"}),
                     std::runtime_error);
    // Another query of the same text runs on a statement of its own.
    Query other(nullptr, "Other");
    // Other is an ordinary two-way query with the same SQL and data source.
    other.setDatabaseName("MyDatabase");
    other.setSessionName("MySession");
    other.setDataSource(&dsBands);
    other.setSql(sql);
    other.open();
    // Counting works on the two-way query while q's one-way read is still unfinished.
    EXPECT_EQ(other.recordCount(), 2);
    other.close();
    // A one-way query refuses moving back, jumping to the end and counting rows.
    for (const auto &op :
         std::vector<std::function<void()>>{[&] { q.prior(); }, [&] { q.last(); }, [&] { q.recordCount(); }})
        EXPECT_THROW(op(), EngineError);
    q.next();
    EXPECT_EQ(q.fieldByName("RctName")->asString(), "RepCompName");
    q.next();
    // At eof the fields read as null.
    EXPECT_TRUE(q.eof());
    EXPECT_TRUE(q.fieldByName("RctName")->isNull());
    // Past the end the read is over.
    EXPECT_NO_THROW(store->exec({"update RepCat set RepCatName='X' where RepCatName='Empty'"}));
    q.first(); // runs again
    EXPECT_EQ(walk(q, "RctName"), QStringList({"QtNo:1", "RepCompName"}));
    bands->first(); // Body / G2
    // refresh runs the statement again with the parameters of the newly current band.
    q.refresh();
    EXPECT_EQ(walk(q, "RctName"), QStringList({"O'Brien"}));
    // Closing mid-way ends the read too.
    bands->next();
    q.first();
    q.close();
    // Close ended the read, so this write succeeds; it also restores the category name changed
    // above.
    EXPECT_NO_THROW(store->exec({"update RepCat set RepCatName='Empty' where RepCatName='X'"}));
}

// One row of the result fails while it is computed, and the failure must reach the caller as an
// EngineError. On the server, the x = 2 row divides by zero.
TEST_P(EngineTest, AStepThatFailsMidWayIsAnErrorNotTheEnd) {
    // The second row overflows while it is read; the first one is fine. A server computes all rows
    // before it sends the first, so there the open fails in both ways of reading.
    const QStringList sql{
        onServer() ? "select x, case when x = 2 then 1 / (x - 2) else x end as y "
                     "from (select 1 as x union all select 2 union all select 3) as t"
                   : "select x, case when x = 2 then abs(-9223372036854775807 - 1) else x end as y "
                     "from (select 1 as x union all select 2 union all select 3)"};
    // A two-way read fetches every row on open, so it fails there. Only a one-way read on SQLite
    // gets the first row before reaching the failing one.
    for (const bool oneWay : {false, true}) {
        Query q(nullptr, "Failing");
        q.setDatabaseName("MyDatabase");
        q.setSessionName("MySession");
        q.setSql(sql);
        q.setUniDirectional(oneWay);
        if (!oneWay || onServer()) {
            EXPECT_THROW(q.open(), EngineError);
            continue;
        }
        q.open();
        EXPECT_EQ(q.fields(0)->asInteger(), 1);
        // The failing step throws instead of reporting eof.
        EXPECT_THROW(q.next(), EngineError);
    }
}

TEST_P(EngineTest, ReadScopeSharesOneReadAndLetsAPostCommitAtOnce) {
    // Tries a write that changes nothing, made from another connection. The SQLite store throws
    // when a read of ours still holds it, and the lambda reports that as false.
    const auto otherWrites = [&] {
        try {
            store->exec({"update RepCat set RepCatName=RepCatName where RepCatName='Empty'"});
            return true;
        } catch (const std::runtime_error &) {
            return false; // the store is locked by a read of ours
        }
    };
    // On a server reads lock nothing: others write at every point.
    const bool sharedReadLets = onServer();
    openAll();
    locateCategory("Quotes");
    {
        // Nested scopes share one read, so ending the inner scope must leave the outer read in
        // place.
        ReadScope outer(&conn->database);
        {
            ReadScope inner(&conn->database);
            reports->refresh();
            EXPECT_EQ(otherWrites(), sharedReadLets) << "a read of ours let another editor write";
        }
        EXPECT_EQ(otherWrites(), sharedReadLets) << "the inner scope ended the outer read";
        reports->edit();
        reports->fieldByName("RepTitle")->setAsString("Posted inside");
        // A post inside a scope commits at once and ends the shared read.
        reports->post();
        EXPECT_TRUE(otherWrites()) << "the post did not commit on its own";
        bands->refresh(); // a read after the post is an ordinary one
        EXPECT_TRUE(otherWrites());
    }
    EXPECT_TRUE(otherWrites());
    reports->refresh();
    EXPECT_EQ(reports->fieldByName("RepTitle")->asString(), "Posted inside");

    // A scope on a closed database does nothing, and a scope begun before a close leaves the
    // reads of the reopened database alone.
    auto early = std::make_unique<ReadScope>(&conn->database);
    // Early was begun while the database was open. Closed is begun on the closed database and does
    // nothing.
    conn->database.close();
    ReadScope closed(&conn->database);
    cat->open();
    // Later begins a read on the reopened database. Ending early afterwards must not end it, so on
    // SQLite other writes are still blocked.
    ReadScope later(&conn->database);
    cat->refresh();
    early.reset();
    EXPECT_EQ(otherWrites(), sharedReadLets);
}

// execSql passes the SQL engine's own error text through in its EngineError.
TEST_P(EngineTest, ExecuteReportsTheSqlEnginesMessage) {
    Query q(nullptr, "QryGeneric");
    q.setDatabaseName("MyDatabase");
    q.setSessionName("MySession");
    q.setSql({"insert into RepCat values ('New')"});
    EXPECT_NO_THROW(q.execSql());
    // The same key is inserted a second time; both stores report the duplicate with text that
    // contains UNIQUE.
    q.setSql({"insert into RepCat values ('New')"});
    try {
        q.execSql();
        FAIL() << "duplicate key accepted";
    } catch (const EngineError &e) {
        EXPECT_TRUE(e.message().contains("UNIQUE", Qt::CaseInsensitive)) << qPrintable(e.message());
    }
    q.setSql({"this is no sql"});
    EXPECT_THROW(q.execSql(), EngineError);
}

// A post is refused when another editor has changed the row since it was read. The edit and the
// typed value stay in place, so the user can cancel.
TEST_P(EngineTest, ConflictingPostFailsAndKeepsTheEdit) {
    openAll();
    locateCategory("Quotes");
    reports->first(); // Q1
    reports->edit();
    reports->fieldByName("RepTitle")->setAsString("Mine");
    // Another connection writes the row after edit began.
    store->exec({"update Reports set RepTitle='Theirs' where RepName='Q1'"});
    try {
        reports->post();
        FAIL() << "post overwrote another editor's change";
    } catch (const EngineError &e) {
        EXPECT_TRUE(e.message().contains("changed or deleted by another user")) << qPrintable(e.message());
    }
    // The failed post leaves the table in Edit, still holding the value typed here.
    EXPECT_EQ(reports->state(), DataSetState::Edit);
    EXPECT_EQ(reports->fieldByName("RepTitle")->asString(), "Mine");
    reports->cancel();
    // After cancel, refresh shows the other editor's value.
    reports->refresh();
    EXPECT_EQ(reports->fieldByName("RepTitle")->asString(), "Theirs");
    // Also a settle by a move keeps the edit when the post fails.
    reports->edit();
    reports->fieldByName("RepTitle")->setAsString("Mine again");
    store->exec({"update Reports set RepTitle='Theirs again' where RepName='Q1'"});
    // Next settles the row first; the failed post throws out of next, and the table stays in Edit
    // with the kept value.
    EXPECT_THROW(reports->next(), EngineError);
    EXPECT_EQ(reports->state(), DataSetState::Edit);
    EXPECT_EQ(reports->fieldByName("RepTitle")->asString(), "Mine again");
}

TEST_P(EngineTest, APostWaitsForAnotherEditorsLockThenFailsAndKeepsTheEdit) {
    // A post waits up to this busy timeout for another writer's lock before failing.
    conn->database.setBusyTimeout(300);
    openAll();
    locateCategory("Quotes");
    reports->first(); // Q1
    reports->edit();
    reports->fieldByName("RepTitle")->setAsString("Mine");
    // The lambda runs on another connection. It opens a transaction and holds an uncommitted write
    // on Q1 while this post runs.
    store->withConnection([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("begin"));
        ASSERT_TRUE(q.exec("update Reports set RepTitle='Held' where RepName='Q1'"))
            << qPrintable(q.lastError().text());
        try {
            reports->post();
            ADD_FAILURE() << "posted through another editor's lock";
        } catch (const EngineError &e) {
            EXPECT_TRUE(e.message().contains("another user is writing")) << qPrintable(e.message());
        }
        EXPECT_EQ(reports->state(), DataSetState::Edit);
        EXPECT_EQ(reports->fieldByName("RepTitle")->asString(), "Mine");
        // The rollback releases the lock and discards 'Held', so the row again holds the value
        // that edit read, and the retried post then succeeds.
        q.exec("rollback");
    });
    EXPECT_NO_THROW(reports->post()) << "the lock is gone";
    reports->refresh();
    EXPECT_EQ(reports->fieldByName("RepTitle")->asString(), "Mine");
}

TEST_P(EngineTest, PasswordEventRetriesAndGivesUp) {
    // Protects RepCat through the store, so opening it needs a password held by the session.
    store->withStore([](Store &s) { protection::protectTable(s, "RepCat", "s3cret"); });

    int events = 0;
    // Runs each time an open is refused for lack of a password; setting retry makes the open try
    // again. Event 1 adds a wrong password, event 2 the right one, so the open succeeds after
    // exactly two events.
    conn->session.onPassword = [&](Session &s, bool &retry) {
        ++events;
        if (events == 1)
            s.addPassword("wrong");
        else if (events == 2)
            s.addPassword("s3cret");
        retry = events <= 2;
    };
    cat->open();
    EXPECT_EQ(events, 2);
    cat->close();

    conn->session.removeAllPasswords();
    conn->database.close();
    // With the counter at 10, the next event makes it 11. It adds nothing and sets retry to 11 <=
    // 2, which is false, so the open gives up at once.
    events = 10;
    try {
        cat->open();
        FAIL() << "opened without a password";
    } catch (const EngineError &e) {
        EXPECT_TRUE(e.message().contains("RepCat"));
    }
    EXPECT_FALSE(cat->isOpen());
    // The session has no passwords, yet reports opens, since only RepCat was protected.
    EXPECT_NO_THROW(reports->open()) << "unprotected tables need no password";
}

// storeKindName gives each instance its name suffix.
INSTANTIATE_TEST_SUITE_P(Stores, EngineTest,
                         ::testing::Values(test::StoreKind::Sqlite, test::StoreKind::Server),
                         test::storeKindName);

TEST(EngineStore, MissingDirectoryOrStoreIsAnErrorThatNamesIt) {
    QTemporaryDir tmp;
    // The connection points at a directory that does not exist; open throws an error that names
    // it.
    test::Connection conn(tmp.path() + "/nowhere");
    try {
        conn.database.open();
        FAIL();
    } catch (const EngineError &e) {
        EXPECT_TRUE(e.message().contains("nowhere"));
    }
    // With PATH set to an existing but empty directory, open fails naming the SQLite file it
    // expected to find there.
    conn.database.setParam("PATH", tmp.path());
    try {
        conn.database.open();
        FAIL();
    } catch (const EngineError &e) {
        EXPECT_TRUE(e.message().contains("KVT3.sqlite"));
    }
    EXPECT_FALSE(QFile::exists(tmp.path() + "/KVT3.sqlite")) << "nothing is created";
}

TEST(EngineStore, SessionDirectoriesAreCheckedAndFixedWhileOpen) {
    QTemporaryDir tmp;
    Session s("CheckSession");
    // Open checks that the private directory exists.
    s.setPrivateDir(tmp.path() + "/missing");
    EXPECT_THROW(s.open(), EngineError);
    s.setPrivateDir(tmp.path());
    s.setNetFileDir("/");
    EXPECT_NO_THROW(s.open());
    // Changing the private directory is refused while the session is open.
    EXPECT_THROW(s.setPrivateDir("/tmp"), EngineError);
    s.close();
}

} // namespace
