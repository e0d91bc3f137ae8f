// export --replace stopped at any point: the folder holds the whole old set of tables or, once the
// next export or import has finished the moves, the whole new set; never a mix, never a table less.
#include "engine/teststores.h"
#include "paradox/paradox.h"
#include "reportdef/schema.h"
#include "tools/datadir.h"
#include "tools/datadircopy.h"
#include "tools/datadirparadox.h"
#include "tools/exportswap.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace kvt;

namespace {

const QString exe = QStringLiteral(KVT_BINARY_DIR "/kvt-datadir");

QStringList entries(const QString &dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System,
                               QDir::Name);
}

/// Records per table of the seven files named <table file><suffix> in folder; -1 for one missing
/// or unreadable. With readAll every record of the set is read.
std::vector<int> counts(const QString &folder, const QString &suffix, bool readAll = false) {
    std::vector<int> out;
    for (const auto &t : reportdef::allTables()) {
        try {
            paradox::Reader r(QDir(folder).filePath(t.fileName + suffix));
            for (int i = 0; readAll && i < r.recordCount(); ++i)
                r.record(i);
            out.push_back(r.recordCount());
        } catch (const paradox::Error &) {
            out.push_back(-1);
        }
    }
    return out;
}

std::string show(const std::vector<int> &v) {
    std::string s;
    for (int n : v)
        s += std::to_string(n) + ' ';
    return s;
}

/// A fresh folder of the same files, as hard links: nothing new to write (the swap only renames
/// old files and never writes into them).
void linkFolder(const QString &from, const QString &to) {
    QDir(to).removeRecursively();
    QDir().mkpath(to);
    for (const QString &f : entries(from))
        ASSERT_EQ(::link(QFile::encodeName(from + "/" + f).constData(),
                         QFile::encodeName(to + "/" + f).constData()),
                  0)
            << f.toStdString();
}

struct Outcome {
    bool killed = false;
    int code = 0;
    QString out;
};

Outcome run(const QStringList &args, int killAt = 0) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (killAt > 0)
        env.insert("KVT_DATADIR_KILL_AT_RENAME", QString::number(killAt));
    p.setProcessEnvironment(env);
    p.start(exe, args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::CrashExit, p.exitCode(),
            QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError())};
}

/// A folder in memory where there is one: the kills do not depend on the disk, and the syncs of
/// every rename would make the many runs slow on a busy disk.
QString scratchTemplate() {
    const QFileInfo shm("/dev/shm");
    return shm.isDir() && shm.isWritable() ? QStringLiteral("/dev/shm/kvt-swap-XXXXXX")
                                           : QDir::tempPath() + QStringLiteral("/kvt-swap-XXXXXX");
}

class SwapTest : public ::testing::TestWithParam<test::StoreKind> {
protected:
    void SetUp() override {
        QString why;
        if (GetParam() == test::StoreKind::Server && test::testServer(&why).isEmpty())
            GTEST_SKIP() << qPrintable(why);
        if (!QFileInfo::exists(exe))
            GTEST_SKIP() << "kvt-datadir is not built";
    }
    /// A store of the test's kind with the rows create gives for the options.
    QString store(const QString &name, const datadir::Options &o) {
        const QString local = tmp.filePath(name + "-file");
        EXPECT_EQ(datadir::create(local, o), "");
        if (GetParam() == test::StoreKind::Sqlite)
            return local;
        servers.push_back(
            std::make_unique<test::TestStore>(test::StoreKind::Server, tmp.filePath(name + "-unused")));
        datadir::CopyOptions c;
        c.server = servers.back()->conninfo();
        EXPECT_EQ(datadir::copyStore(local, tmp.filePath(name), c), "");
        return tmp.filePath(name);
    }

    QTemporaryDir tmp{scratchTemplate()};
    std::vector<std::unique_ptr<test::TestStore>> servers;
};

// Every rename of the swap in turn is the last the export makes (its process killed just before
// the next); the next import or export then says what it did and leaves a whole set, the backups
// whole too, and nothing of the stopped run.
TEST_P(SwapTest, AKillAtEveryRenameLeavesAWholeSet) {
    datadir::Options demo, bench, other;
    demo.demo = true;
    bench.benchReports = 1;
    bench.benchBands = 2;
    bench.benchControls = 3;
    other.benchReports = 2;
    other.benchBands = 1;
    other.benchControls = 1;
    const QString a = store("a", demo), b = store("b", bench), c = store("c", other);
    const QString px = tmp.filePath("px"), pristine = tmp.filePath("pristine");
    ASSERT_EQ(run({"export", c, pristine}).code, 0);
    ASSERT_EQ(run({"export", a, pristine, "--replace"}).code, 0); // A in place, C as backups
    const std::vector<int> setA = counts(pristine, ""),
                           setB =
                               [&] {
                                   const QString only = tmp.filePath("only-b");
                                   EXPECT_EQ(run({"export", b, only}).code, 0);
                                   return counts(only, "");
                               }(),
                           setC = counts(pristine, ".bak");
    for (size_t i = 0; i < setA.size(); ++i) {
        ASSERT_NE(setA[i], setB[i]) << "the sets tell apart in every table";
        ASSERT_NE(setA[i], setC[i]);
        ASSERT_GE(setA[i], 0);
    }

    int n = 1;
    for (;; ++n) {
        SCOPED_TRACE(n);
        linkFolder(pristine, px);
        const Outcome stopped = run({"export", b, px, "--replace"}, n);
        if (!stopped.killed) {
            ASSERT_EQ(stopped.code, 0) << stopped.out.toStdString();
            EXPECT_EQ(counts(px, "", true), setB);
            EXPECT_EQ(counts(px, ".bak"), setA);
            break;
        }
        ASSERT_LT(n, 200) << "the export never ends";
        if (n % 3 == 0)
            run({"import", px, tmp.filePath(QString("stopped-%1").arg(n))}, 1); // the recovery stopped too
        const bool byImport = n % 2 == 1;
        const Outcome next = byImport ? run({"import", px, tmp.filePath(QString("import-%1").arg(n))})
                                      : run({"export", a, px, "--replace"});
        ASSERT_EQ(next.code, 0) << next.out.toStdString();
        const bool finished = next.out.contains("moves are now finished");
        const bool undone = next.out.contains("moves are now undone");
        EXPECT_TRUE(n == 1 || finished || undone)
            << "the next run says what it did: " << next.out.toStdString();
        const std::vector<int> inPlace = counts(px, "", true), backups = counts(px, ".bak");
        if (byImport) {
            EXPECT_TRUE((inPlace == setB && backups == setA) || (inPlace == setA && backups == setC))
                << show(inPlace) << "/ " << show(backups);
            EXPECT_EQ(inPlace == setB, finished);
        } else {
            // The next export has replaced them again: its backups are the set the recovery left.
            EXPECT_EQ(inPlace, setA);
            EXPECT_TRUE(backups == (finished ? setB : setA)) << show(backups);
        }
        for (const QString &f : entries(px))
            EXPECT_FALSE(f.startsWith('.')) << "left behind: " << f.toStdString();
    }
    EXPECT_GT(n, 2 * 14) << "every table file and its backup moved one by one";
}

INSTANTIATE_TEST_SUITE_P(Stores, SwapTest,
                         ::testing::Values(test::StoreKind::Sqlite, test::StoreKind::Server),
                         test::storeKindName);

// A manifest that cannot be followed, or that a live run holds, stops the export and the import
// before anything changes.
TEST(ExportSwap, AManifestThatCannotBeFollowedChangesNothing) {
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("data"), px = tmp.filePath("px");
    ASSERT_EQ(datadir::create(dir, {}), "");
    ASSERT_EQ(datadir::exportParadox(dir, px, {}), "");
    const QString work = ".kvt-export-999999-0a1b";
    ASSERT_TRUE(QFile::copy(px + "/RepCat.DB", px + "/RepCat.DB.bak"));
    const QString head = "kvt-datadir export swap\nprocess 999999\nwork " + work + "\n";
    struct Case {
        const char *what;
        QString text;
        const char *says;
    } cases[] = {
        {"not a manifest", "hello\n", "cannot be followed"},
        {"a name outside the folder", head + "move\tRepCat.DB\t../RepCat.DB\nend\n", "cannot be followed"},
        {"a name in another folder", head + "move\t.other/x\tRepCat.DB\nend\n", "cannot be followed"},
        {"no end", head + "move\tRepCat.DB\tRepCat.DB.bak\n", "cannot be followed"},
        // RepCat.DB was moved, the new table is gone and a RepCat.DB is back: neither way is open.
        {"files changed since", head + "move\tRepCat.DB\tRepCat.DB.bak\nmove\t" + work + "/X.DB\tX.DB\nend\n",
         "have changed since"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString manifest = px + "/" + datadir::SwapManifestName;
        {
            QFile f(manifest);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.text.toUtf8());
        }
        const QStringList before = entries(px);
        QString said;
        const QString refused = datadir::recoverSwap(px, &said);
        EXPECT_TRUE(refused.contains(c.says)) << refused.toStdString();
        EXPECT_TRUE(refused.contains("nothing was changed")) << refused.toStdString();
        datadir::ParadoxOptions o;
        o.replace = true;
        EXPECT_EQ(datadir::exportParadox(dir, px, o), refused);
        EXPECT_EQ(datadir::importParadox(px, tmp.filePath("imported"), {}), refused);
        EXPECT_EQ(entries(px), before);
        QFile::remove(manifest);
    }
    // A manifest whose process still runs (this one) is another run at work.
    {
        QFile f(px + "/" + datadir::SwapManifestName);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("kvt-datadir export swap\nprocess 1\nwork " + work + "\nend\n").toUtf8());
    }
    QString said;
    const QString refused = datadir::recoverSwap(px, &said);
    EXPECT_TRUE(refused.contains("being replaced by another run of kvt-datadir (process 1)"))
        << refused.toStdString();
}

// A table recorded in lower case is replaced whole: its index and blob files too, whatever their case.
TEST(ExportSwap, ATableInLowerCaseIsReplacedWithItsIndex) {
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("data"), px = tmp.filePath("px"), lower = tmp.filePath("lower");
    ASSERT_EQ(datadir::create(dir,
                              [] {
                                  datadir::Options o;
                                  o.demo = true;
                                  return o;
                              }()),
              "");
    ASSERT_EQ(datadir::exportParadox(dir, px, {}), "");
    QDir().mkpath(lower);
    for (const QString &f : entries(px))
        ASSERT_TRUE(QFile::rename(px + "/" + f, lower + "/" + f.toLower()));
    const QString imported = tmp.filePath("imported");
    ASSERT_EQ(datadir::importParadox(lower, imported, {}), "");
    datadir::ParadoxOptions o;
    o.replace = true;
    ASSERT_EQ(datadir::exportParadox(imported, lower, o), "");
    const QStringList after = entries(lower);
    EXPECT_TRUE(after.contains("repctrl.db") && after.contains("repctrl.px"))
        << after.join(',').toStdString();
    EXPECT_TRUE(after.contains("repctrl.db.bak") && after.contains("repctrl.px.bak"))
        << after.join(',').toStdString();
    for (const QString &f : after)
        EXPECT_FALSE(f.startsWith('.')) << f.toStdString();
}

} // namespace
