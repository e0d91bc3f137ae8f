// What the store holds is never lost or made unsaveable by what the fields can show: over-long texts,
// values of the wrong type, numbers typed with separators, and a damaged store.
#include "engine/dataset.h"
#include "engine/session.h"
#include "support/teststore.h"
#include <QCryptographicHash>
#include <QFile>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>
#include <memory>

using namespace kvt;

namespace {

/// The first row of a query run on the store through a connection of its own.
QVariantList storeRow(const QString &dir, const QString &sql) {
    // Qt keys its connections by name, so a fresh name for each call keeps this reader apart from
    // the engine's own connection and from any earlier call.
    const QString conn = QStringLiteral("rawvalues-") + QUuid::createUuid().toString();
    QVariantList row;
    {
        // The file is read straight through SQLite and not through the engine, so the tests see
        // the exact types and values stored, including those no field can show.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setDatabaseName(dir + QStringLiteral("/KVT3.sqlite"));
        if (db.open()) {
            QSqlQuery q(db);
            // If the open or the query fails, or no row matches, the list comes back empty, and a
            // comparison with an expected row then fails.
            if (q.exec(sql) && q.next())
                for (int i = 0; i < q.record().count(); ++i)
                    row << q.value(i);
        }
        // The handle leaves its block before removeDatabase runs, because Qt warns about removing
        // a connection whose handle is still alive.
        db.close();
    }
    QSqlDatabase::removeDatabase(conn);
    return row;
}

// Hashes the whole file with SHA-256, or returns an empty array when the file cannot be opened;
// equal hashes taken before and after show that no byte was written.
QByteArray fileHash(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Each test gets a fresh store with the sample rows in its own temporary folder, plus a connection
// to it; the store is created before the connection opens it.
class RawValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tmp.path() + QStringLiteral("/data");
        test::createStore(dir, test::sampleRows());
        conn = std::make_unique<test::Connection>(dir);
    }
    // Any pending edit is cancelled before the table goes, and the table goes before the
    // connection it reads through; the default locale is process-wide, so the decimal test's
    // changes to it are undone here.
    void TearDown() override {
        if (table)
            table->cancel();
        table.reset();
        conn.reset();
        QLocale::setDefault(QLocale::c());
    }
    // Replaces any table opened before by the test; the filter is set and switched on only when
    // one is given, and the returned reference stays valid until the next call or TearDown.
    Table &open(const char *name, const QString &filter = QString()) {
        table = std::make_unique<Table>(nullptr, QString::fromLatin1(name));
        table->setDatabaseName(QStringLiteral("MyDatabase"));
        table->setSessionName(QStringLiteral("MySession"));
        table->setTableName(QString::fromLatin1(name));
        if (!filter.isEmpty()) {
            table->setFilter(filter);
            table->setFiltered(true);
        }
        table->open();
        return *table;
    }

    // The folder and the store in it are removed together with the fixture.
    QTemporaryDir tmp;
    QString dir;
    std::unique_ptr<test::Connection> conn;
    std::unique_ptr<Table> table;
};

// ------------------------------------------------------------------ texts longer than their column

TEST_F(RawValuesTest, OverLongStoredTextIsReadWholeAndWrittenBackUnchanged) {
    // 100 characters against the field's declared size of 64, checked below.
    const QString longTitle = QString(100, QLatin1Char('t'));
    // Written behind the engine's back, so the column holds more text than the field declares.
    test::execOnStore(dir,
                      {QStringLiteral("update Reports set RepTitle='%1' where RepName='Q1'").arg(longTitle)});
    Table &t = open("Reports.DB", QStringLiteral("RepName = 'Q1'"));
    Field *title = t.fieldByName(QStringLiteral("RepTitle"));
    // The field keeps its declared size while still reading the stored text whole.
    EXPECT_EQ(title->size(), 64);
    EXPECT_EQ(title->asString(), longTitle);

    // Another field changes; the untouched title goes back whole.
    t.edit();
    // RepLeftX comes back from the store as the number 7.0.
    t.fieldByName(QStringLiteral("RepLeftX"))->setAsString(QStringLiteral("7"));
    // Writing the text it already holds (an edit that wrote its unchanged text) is no change of it.
    EXPECT_NO_THROW(title->setAsString(longTitle));
    t.post();
    EXPECT_EQ(storeRow(dir, "select RepTitle, RepLeftX from Reports where RepName='Q1'"),
              (QVariantList{longTitle, 7.0}));

    // A new text beyond the size is refused, naming the field as the user sees it and its size.
    title->setDisplayLabel(QStringLiteral("Report Title"));
    // The refusal message must give the display label in quotes, the size 64 and the refused
    // length 101.
    t.edit();
    try {
        title->setAsString(longTitle + QStringLiteral("x"));
        ADD_FAILURE() << "a text of 101 characters went into a column of 64";
    } catch (const EngineError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("'Report Title'"))) << qPrintable(e.message());
        EXPECT_TRUE(e.message().contains(QStringLiteral("64"))) << qPrintable(e.message());
        EXPECT_TRUE(e.message().contains(QStringLiteral("101"))) << qPrintable(e.message());
    }
    // After the refusal the field still holds the 100-character text.
    EXPECT_EQ(title->asString(), longTitle) << "the refused text is not written";
    // One that fits replaces it.
    title->setAsString(QStringLiteral("Short"));
    // Five characters fit within 64, so this post replaces the stored title.
    t.post();
    EXPECT_EQ(storeRow(dir, "select RepTitle from Reports where RepName='Q1'"), (QVariantList{"Short"}));
}

// ------------------------------------------------------------------ decimal numbers

TEST_F(RawValuesTest, DecimalNumbersTakeNoGroupSeparators) {
    // Each case gives a default locale, a text, whether it is accepted, and the value expected.
    // Group separators are refused in every locale, for example "1,000" in C and in en_US. In
    // de_DE both a comma and a period are taken as the decimal point, yet "1.000,5" is refused.
    // Surrounding spaces and an exponent are accepted, while "inf" is refused.
    struct Case {
        const char *locale;
        const char *text;
        bool ok;
        double value;
    } cases[] = {
        {"C", "1.5", true, 1.5},        {"C", "1000.5", true, 1000.5},   {"C", "-2.25", true, -2.25},
        {"C", " 12 ", true, 12},        {"C", ".5", true, 0.5},          {"C", "1e3", true, 1000},
        {"C", "1,000", false, 0},       {"C", "1,000.5", false, 0},      {"C", "1,5", false, 0},
        {"C", "1 000", false, 0},       {"C", "1.2.3", false, 0},        {"C", "abc", false, 0},
        {"C", "-", false, 0},           {"C", "inf", false, 0},          {"C", "1e", false, 0},
        {"en_US", "1,000", false, 0},   {"en_US", "1.5", true, 1.5},     {"de_DE", "1,5", true, 1.5},
        {"de_DE", "1.5", true, 1.5},    {"de_DE", "-0,25", true, -0.25}, {"de_DE", "1.000,5", false, 0},
        {"de_DE", "1,000.5", false, 0},
    };
    // The refused cases expect 20 afterwards, the width this sample row starts with.
    Table &t = open("RepCtrl.DB", QStringLiteral("RctName = 'QtNo:1'"));
    Field *width = t.fieldByName(QStringLiteral("RctWidth"));
    for (const auto &c : cases) {
        // The default locale changes for every case and is set back to C in TearDown.
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        const QString where =
            QStringLiteral("%1 in %2").arg(QString::fromLatin1(c.text), QString::fromLatin1(c.locale));
        double parsed = -1;
        // parseDecimal and the field's setter are checked on the same text, so the two must agree
        // on acceptance and on the value.
        EXPECT_EQ(parseDecimal(QString::fromLatin1(c.text), parsed), c.ok) << qPrintable(where);
        // Each case edits and then cancels, so no accepted value carries over into the next case's
        // check of 20.
        t.edit();
        if (c.ok) {
            EXPECT_DOUBLE_EQ(parsed, c.value) << qPrintable(where);
            EXPECT_NO_THROW(width->setAsString(QString::fromLatin1(c.text))) << qPrintable(where);
            EXPECT_DOUBLE_EQ(width->asFloat(), c.value) << qPrintable(where);
        } else {
            EXPECT_THROW(width->setAsString(QString::fromLatin1(c.text)), EngineError) << qPrintable(where);
            EXPECT_DOUBLE_EQ(width->asFloat(), 20) << qPrintable(where) << ": nothing written";
        }
        t.cancel();
    }
    // Whole numbers take no separators either.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    // Each of the three texts must be refused by the whole-number field RctBox.
    t.edit();
    for (const char *text : {"1,000", "1.000", "1 000"})
        EXPECT_THROW(t.fieldByName(QStringLiteral("RctBox"))->setAsString(QString::fromLatin1(text)),
                     EngineError)
            << text;
    t.cancel();
}

// ------------------------------------------------------------------ values a field cannot hold

TEST_F(RawValuesTest, RowHoldingValuesItsFieldsCannotHoldStaysSaveable) {
    // Written behind the engine's back: the store takes any value in any column.
    test::execOnStore(dir,
                      {"insert into RepCtrl "
                       "(RepName,RctGroup,RctName,RctType,RctLabel,RctWidth,RctInclude,RctSortIdx,RctBox,"
                       "RctNewLine) values ('Q1','G1','Odd','abc',CAST(X'436166E9' AS "
                       "TEXT),'1,5','True',5000000000,7.5,5)"});
    // Columns by index: 0 and 1 are RctType's type and value, 2 and 3 RctLabel's hex and type, 4
    // and 5 RctWidth's type and value, then RctInclude, RctSortIdx, RctBox and RctNewLine, and 10
    // is RctSpTop, the only column the rounds below change.
    const char *const check =
        "select typeof(RctType), RctType, hex(RctLabel), typeof(RctLabel), typeof(RctWidth), "
        "RctWidth, RctInclude, RctSortIdx, RctBox, RctNewLine, RctSpTop from RepCtrl "
        "where RctName='Odd'";
    // A snapshot taken before the engine touches the row; later reads are compared with it.
    const QVariantList stored = storeRow(dir, check);
    ASSERT_EQ(stored.size(), 11);
    // SQLite kept 'abc' as text in a column the engine reads as a number.
    ASSERT_EQ(stored[0].toString(), "text");

    Table &t = open("RepCtrl.DB", QStringLiteral("RctName = 'Odd'"));
    ASSERT_FALSE(t.eof());
    // RctInclude's 'True' and RctNewLine's 5 are read as true, so they are not unreadable.
    // RctSortIdx's 5000000000 and RctBox's 7.5 are, and RctName is an ordinary text.
    struct Expect {
        const char *field;
        bool unreadable;
        const char *stored; // part of what the message says is stored
    } fields[] = {
        {"RctType", true, "the text 'abc'"},  {"RctLabel", true, "not valid UTF-8: 'Caf\\xE9'"},
        {"RctWidth", true, "the text '1,5'"}, {"RctInclude", false, nullptr},
        {"RctSortIdx", true, "5000000000"},   {"RctBox", true, "7.5"},
        {"RctNewLine", false, nullptr},       {"RctName", false, nullptr},
    };
    // Each unreadable field's message must name the table, the row by its RctName, the field and
    // what is stored, and every readable field's message must be empty.
    for (const auto &f : fields) {
        Field *field = t.fieldByName(QString::fromLatin1(f.field));
        EXPECT_EQ(field->holdsUnreadableValue(), f.unreadable) << f.field;
        const QString message = field->unreadableMessage();
        if (!f.unreadable) {
            EXPECT_TRUE(message.isEmpty()) << f.field << ": " << qPrintable(message);
            continue;
        }
        for (const QString &part : {QStringLiteral("RepCtrl.DB"), QStringLiteral("RctName 'Odd'"),
                                    QString::fromLatin1(f.field), QString::fromLatin1(f.stored)})
            EXPECT_TRUE(message.contains(part))
                << f.field << ": " << qPrintable(message) << " lacks " << qPrintable(part);
    }
    // A value that cannot be shown reads as an empty string.
    EXPECT_EQ(t.fieldByName("RctType")->asString(), QString()) << "what cannot be shown reads empty";
    EXPECT_EQ(t.fieldByName("RctInclude")->asBoolean(), true);
    EXPECT_EQ(t.fieldByName("RctNewLine")->asBoolean(), true);

    // The rest of the row is edited and posted; what was stored stays as it was, also after a refresh.
    for (int round = 0; round < 2; ++round) {
        t.edit();
        t.fieldByName("RctSpTop")->setAsString(QString::number(round + 1));
        ASSERT_NO_THROW(t.post()) << "round " << round;
        // Only index 10 may differ: round 0 writes 1 and round 1 writes 2.
        QVariantList expected = stored;
        expected[10] = double(round + 1);
        EXPECT_EQ(storeRow(dir, check), expected) << "round " << round;
        t.refresh();
    }

    // Writing a field replaces what it held; the others stay as stored.
    t.edit();
    // Writing an integer replaces the stored text 'abc', and the field no longer counts as
    // unreadable.
    t.fieldByName("RctType")->setAsInteger(2);
    EXPECT_FALSE(t.fieldByName("RctType")->holdsUnreadableValue());
    t.post();
    const QVariantList after = storeRow(dir, check);
    EXPECT_EQ(after[0].toString(), "integer");
    EXPECT_EQ(after[1].toInt(), 2);
    // The label's bytes and the over-large sort index are compared as stored before any post.
    EXPECT_EQ(after[2], stored[2]);
    EXPECT_EQ(after[7], stored[7]);

    // Someone else's change is still noticed.
    t.edit();
    t.fieldByName("RctSpTop")->setAsString("9");
    // The change comes through a connection outside the engine, between the edit and the post, and
    // the post must then be refused.
    test::execOnStore(dir, {"update RepCtrl set RctLabel='Theirs' where RctName='Odd'"});
    EXPECT_THROW(t.post(), EngineError);
    // Cancelling leaves no pending edit for TearDown.
    t.cancel();
}

TEST_F(RawValuesTest, EmptyStoredTextIsMatchedByAPost) {
    // The stored title is an empty text; after the post typeof still gives "text" and the post
    // finds its row.
    test::execOnStore(dir, {"update Reports set RepTitle='' where RepName='Q2'"});
    Table &t = open("Reports.DB", QStringLiteral("RepName = 'Q2'"));
    t.edit();
    t.fieldByName("RepTopY")->setAsString("3");
    EXPECT_NO_THROW(t.post());
    EXPECT_EQ(storeRow(dir, "select typeof(RepTitle), RepTopY from Reports where RepName='Q2'"),
              (QVariantList{"text", 3.0}));
}

// ------------------------------------------------------------------ a damaged or empty store

/// Overwrites the head of a table's first page, which SQLite then finds malformed.
void damageTable(const QString &dir, const QString &table) {
    // The table's root page number and the page size. Pages count from 1, so with root page 3 and
    // 4096-byte pages the seek goes to byte 8192.
    const QVariantList info =
        storeRow(dir, QStringLiteral("select (select rootpage from sqlite_master where name='%1'), "
                                     "(select page_size from pragma_page_size())")
                          .arg(table));
    ASSERT_EQ(info.size(), 2);
    QFile f(dir + QStringLiteral("/KVT3.sqlite"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(qint64(info[0].toInt() - 1) * info[1].toInt()));
    // 16 bytes of 0xff overwrite the head of that page.
    f.write(QByteArray(16, char(0xff)));
}

TEST_F(RawValuesTest, DamagedStoreIsWrittenNoMoreFromItsFirstSign) {
    damageTable(dir, QStringLiteral("RepBand"));
    const QString store = dir + QStringLiteral("/KVT3.sqlite");
    // Taken before the engine opens anything; after the failures below the file must still hash
    // the same.
    const QByteArray before = fileHash(store);

    // Built here and not through open(), so it stays open while the fixture's table tries RepBand.
    Table reports(nullptr, QStringLiteral("TblReports"));
    reports.setDatabaseName(QStringLiteral("MyDatabase"));
    reports.setTableName(QStringLiteral("Reports.DB"));
    // Reports lives on pages that were not overwritten, so it opens, and it can still be modified
    // while no damage has been seen.
    reports.open(); // readable yet
    EXPECT_TRUE(reports.canModify());
    EXPECT_FALSE(conn->database.isDamaged());

    try {
        // The first sign of damage: the message must name the store's path and the words damaged,
        // malformed and backup.
        open("RepBand.DB");
        ADD_FAILURE() << "a malformed table was read";
    } catch (const EngineError &e) {
        for (const QString &part :
             {store, QStringLiteral("damaged"), QStringLiteral("malformed"), QStringLiteral("backup")})
            EXPECT_TRUE(e.message().contains(part))
                << qPrintable(e.message()) << " lacks " << qPrintable(part);
    }
    // The damage mark belongs to the shared database, so it also reaches the Reports table opened
    // earlier.
    EXPECT_TRUE(conn->database.isDamaged());

    // What can be read is still read, and nothing is written any more.
    EXPECT_FALSE(reports.canModify());
    // Reading goes on: the first report is still O1.
    reports.first();
    EXPECT_EQ(reports.fieldByName("RepName")->asString(), "O1");
    try {
        reports.edit();
        ADD_FAILURE() << "a damaged store took an edit";
    } catch (const EngineError &e) {
        EXPECT_TRUE(e.message().contains(store)) << qPrintable(e.message());
    }
    // The refused edit leaves the table browsing, not in a half-entered edit state.
    EXPECT_EQ(reports.state(), DataSetState::Browse);
    Query q(nullptr, QStringLiteral("QryGeneric"));
    q.setDatabaseName(QStringLiteral("MyDatabase"));
    // A plain insert through a query on the same database is refused too.
    q.setSql({QStringLiteral("insert into TextBtn (TxbName) values ('btnNew')")});
    EXPECT_THROW(q.execSql(), EngineError);
    reports.close();
    // The connection closes before the hash is taken, so anything it held back would be on disk by
    // then.
    conn.reset();
    EXPECT_EQ(fileHash(store), before) << "the damaged store was written";
}

TEST_F(RawValuesTest, DamageFoundInAWriteStopsTheWritesThatFollow) {
    // This time the damage is found by a write and not by a read.
    damageTable(dir, QStringLiteral("TextBtn"));
    const QString store = dir + QStringLiteral("/KVT3.sqlite");
    Query q(nullptr, QStringLiteral("QryGeneric"));
    q.setDatabaseName(QStringLiteral("MyDatabase"));
    q.setSql({QStringLiteral("insert into TextBtn (TxbName) values ('btnOne')")});
    try {
        q.execSql();
        ADD_FAILURE() << "an insert into a malformed table passed";
    } catch (const EngineError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("damaged"))) << qPrintable(e.message());
    }
    EXPECT_TRUE(conn->database.isDamaged());
    // Hashed after the failed insert; the later insert must leave these bytes unchanged.
    const QByteArray after = fileHash(store);
    q.setSql({QStringLiteral("insert into RepCat values ('New')")});
    EXPECT_THROW(q.execSql(), EngineError);
    conn.reset();
    EXPECT_EQ(fileHash(store), after) << "a write went on after the damage was found";
}

TEST_F(RawValuesTest, StoreThatIsNoDatabaseIsReportedDamagedAtOpen) {
    const QString store = dir + QStringLiteral("/KVT3.sqlite");
    {
        QFile f(store);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // SQLite keeps its file header in the first 100 bytes, and these overwrite it.
        f.write(QByteArray(100, 'x')); // the header
    }
    const QByteArray before = fileHash(store);
    try {
        conn->database.open();
        ADD_FAILURE() << "a store without its header opened";
    } catch (const EngineError &e) {
        for (const QString &part : {store, QStringLiteral("damaged"), QStringLiteral("backup")})
            EXPECT_TRUE(e.message().contains(part))
                << qPrintable(e.message()) << " lacks " << qPrintable(part);
    }
    // The failed open leaves the database closed, and the file is not written.
    EXPECT_FALSE(conn->database.isOpen());
    EXPECT_EQ(fileHash(store), before);
}

TEST_F(RawValuesTest, ZeroLengthStoreIsReportedAsEmpty) {
    // The connection closes first so the file can be truncated to 0 bytes before a new connection
    // is made.
    conn.reset();
    {
        QFile f(dir + QStringLiteral("/KVT3.sqlite"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    conn = std::make_unique<test::Connection>(dir);
    try {
        open("RepCat.DB");
        ADD_FAILURE() << "a table opened in an empty store";
    } catch (const EngineError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("is empty"))) << qPrintable(e.message());
        EXPECT_TRUE(e.message().contains(QStringLiteral("0 bytes"))) << qPrintable(e.message());
        // The file exists, so the message must say that it is empty with 0 bytes, not that it is
        // missing.
        EXPECT_FALSE(e.message().contains(QStringLiteral("does not exist"))) << qPrintable(e.message());
    }
    // The table goes before the connection, as in TearDown; afterwards the file must still be 0
    // bytes long.
    table.reset();
    conn.reset();
    EXPECT_EQ(QFile(dir + QStringLiteral("/KVT3.sqlite")).size(), 0);
}

} // namespace

// ------------------------------------------------------------------ bulk reads

namespace {
int cacheSize(Database &db) {
    QSqlQuery q(db.connection());
    q.exec(QStringLiteral("pragma cache_size"));
    return q.next() ? q.value(0).toInt() : 0;
}
} // namespace

TEST_F(RawValuesTest, ABulkReadKeepsThePageCacheSmallUntilItsOutermostScopeEnds) {
    Database &db = conn->database;
    {
        // A scope over a closed database changes nothing when it starts or when it ends.
        BulkReadScope closed(&db); // a closed database: nothing happens, also at the end
    }
    // Opening a table opens the database, so the interactive cache size can be read.
    open("Reports.DB");
    const int interactive = cacheSize(db);
    {
        BulkReadScope outer(&db);
        const int bulk = cacheSize(db);
        EXPECT_GT(bulk, interactive) << "negative sizes are KiB: a smaller cache is a larger number";
        {
            BulkReadScope inner(&db);
            EXPECT_EQ(cacheSize(db), bulk);
        }
        // Only the outermost scope restores the size when it ends, so the inner one leaves the
        // bulk size in place.
        EXPECT_EQ(cacheSize(db), bulk) << "the inner scope leaves the outer one's size";
    }
    EXPECT_EQ(cacheSize(db), interactive);
    // A scope still alive across a close and a new open does not carry its size into the new
    // connection.
    BulkReadScope acrossAClose(&db);
    db.close();
    db.open();
    EXPECT_EQ(cacheSize(db), interactive) << "a new open starts with the interactive size";
}
