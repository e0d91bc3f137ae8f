// What the data-directory tool refuses or cleans up so that no run leaves a wrong store behind:
// table names the store keeps for itself, a store file that is a link, a run ended by a signal.
#include "datamodule/protect.h"
#include "engine/store.h"
#include "paradox/paradox.h"
#include "pxdirect.h"
#include "support/teststore.h"
#include "tools/datadir.h"
#include "tools/datadirparadox.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kvt;

namespace {

QStringList entries(const QString &dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(DataDirSafety, ImportRefusesTableNamesTheStoreKeepsForItself) {
    for (const char *name :
         {"EditJournal", "EngineProtection", "_ParadoxTables", "sqlite_stat1", "pg_class"}) {
        SCOPED_TRACE(name);
        QTemporaryDir tmp;
        const QString px = tmp.filePath("px"), dir = tmp.filePath("data");
        QDir().mkpath(px);
        pxdirect::writeTable(px + "/RepCat.DB", {{"RepCatName", pxfAlpha, 16}}, 1, {{QByteArray("Quotes")}});
        pxdirect::writeTable(px + "/" + QString::fromLatin1(name) + ".DB", {{"JrnTime", pxfAlpha, 16}}, 0,
                             {{QByteArray("x")}});
        datadir::ParadoxOptions o;
        o.all = true;
        const QString error = datadir::importParadox(px, dir, o);
        EXPECT_TRUE(error.contains(QString::fromLatin1(name) + ".DB")) << error.toStdString();
        EXPECT_TRUE(error.contains("cannot be used")) << error.toStdString();
        EXPECT_TRUE(entries(dir).isEmpty()) << entries(dir).join(",").toStdString();
    }
}

TEST(DataDirSafety, AStoreFileThatIsALinkIsAStoreThatIsNotReplaced) {
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("data"), elsewhere = tmp.filePath("elsewhere.sqlite");
    QDir().mkpath(dir);
    ASSERT_TRUE(QFile::link(elsewhere, dir + "/KVT3.sqlite")); // dangling: its target does not exist
    const QString error = datadir::create(dir, {});
    EXPECT_TRUE(error.contains("already holds a store")) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(elsewhere)) << "nothing is written through the link";
}

// A store the tool makes follows the umask, so that a group sharing the directory can write it.
TEST(DataDirSafety, AMadeStoreFollowsTheUmask) {
    QTemporaryDir tmp;
    const mode_t old = ::umask(002);
    const QString error = datadir::create(tmp.filePath("data"), {});
    ::umask(old);
    ASSERT_EQ(error, "");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(tmp.filePath("data/KVT3.sqlite")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0664u);
}

// Exported tables follow the umask; a replaced one keeps the mode and group it had.
TEST(DataDirSafety, ExportedTablesFollowTheUmaskAndReplacedOnesKeepModeAndGroup) {
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("data"), px = tmp.filePath("px");
    ASSERT_EQ(datadir::create(dir, {}), "");
    const mode_t old = ::umask(002);
    datadir::ParadoxOptions o;
    const QString first = datadir::exportParadox(dir, px, o);
    ::umask(old);
    ASSERT_EQ(first, "");
    const QByteArray table = QFile::encodeName(px + "/RepCtrl.DB");
    struct stat st {};
    ASSERT_EQ(::stat(table.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0664u);

    ASSERT_EQ(::chmod(table.constData(), 0660), 0);
    const gid_t group = ::geteuid() == 0 ? gid_t(100) : st.st_gid; // as root: another group
    ASSERT_EQ(::chown(table.constData(), uid_t(-1), group), 0);
    o.replace = true;
    ASSERT_EQ(datadir::exportParadox(dir, px, o), "");
    ASSERT_EQ(::stat(table.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(st.st_gid, group);
}

// Leftovers of a run that died are removed by the next run in the same folder; a live run's work
// is never touched.
TEST(DataDirSafety, TheNextRunRemovesADeadRunsLeftoversOnly) {
    QProcess gone;
    gone.start("true");
    ASSERT_TRUE(gone.waitForFinished());
    const qint64 dead = gone.processId() > 0 ? gone.processId() : 999999;
    QTemporaryDir tmp;
    const QString px = tmp.filePath("px"), dir = tmp.filePath("data");
    QDir().mkpath(px);
    pxdirect::writeTable(px + "/RepCat.DB", {{"RepCatName", pxfAlpha, 16}}, 1, {{QByteArray("Quotes")}});
    QDir().mkpath(dir);
    const QString deadFile = QStringLiteral(".KVT3.sqlite.import-%1-0a1b").arg(dead);
    const QString deadDir = QStringLiteral(".kvt-datadir-%1-0a1c").arg(dead);
    const QString live = QStringLiteral(".KVT3.sqlite.copy-%1-0a1d").arg(QCoreApplication::applicationPid());
    for (const QString &f : {deadFile, deadFile + "-journal", live}) {
        QFile file(dir + "/" + f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QDir().mkpath(dir + "/" + deadDir + "/store");

    datadir::ParadoxOptions o;
    o.all = true;
    ASSERT_EQ(datadir::importParadox(px, dir, o), "");
    EXPECT_EQ(entries(dir), QStringList({live, "KVT3.sqlite"}));
}

// An export onto a full disk says so and leaves the folder as it was.
TEST(DataDirSafety, AnExportOntoAFullDiskSaysSoAndChangesNothing) {
    QTemporaryDir tmp;
    const QString dir = tmp.filePath("data"), px = tmp.filePath("px");
    ASSERT_EQ(datadir::create(dir,
                              [] {
                                  datadir::Options o;
                                  o.demo = true;
                                  return o;
                              }()),
              "");
    QDir().mkpath(px);
    if (::geteuid() != 0 || QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=96k", "tmpfs", px}) != 0)
        GTEST_SKIP() << "a small file system cannot be mounted here";
    datadir::ParadoxOptions o;
    const QString error = datadir::exportParadox(dir, px, o);
    const QStringList left = entries(px);
    QProcess::execute("umount", {px});
    EXPECT_TRUE(error.startsWith("Cannot write '")) << error.toStdString();
    EXPECT_TRUE(error.endsWith(QStringLiteral("' in '%1': the disk is full. Nothing was changed.").arg(px)))
        << error.toStdString();
    EXPECT_TRUE(left.isEmpty()) << left.join(",").toStdString();
}

// A blob file is read only where records point: a table whose .MB has grown (sparse) to gigabytes
// imports under an address-space limit far below the file's size.
TEST(DataDirSafety, AHugeSparseBlobFileIsReadOnlyWhereItsRecordsPoint) {
    const QString exe = QStringLiteral(KVT_BINARY_DIR "/kvt-datadir");
    if (!QFileInfo::exists(exe))
        GTEST_SKIP() << "kvt-datadir is not built";
    QTemporaryDir tmp;
    const QString px = tmp.filePath("px"), dir = tmp.filePath("data");
    QDir().mkpath(px);
    paradox::TableDef d;
    d.encrypted = true; // blocks are deciphered where they are read
    d.fields = {{"Name", paradox::Alpha, 16}, {"Note", paradox::Memo, 30}};
    const QString big = QString("many words ").repeated(20000); // a block of its own
    {
        // The big memo first: the file then ends with a whole block, and growing it changes no
        // block that was written (a last part of a cipher chunk is stored plain).
        paradox::Writer w(px + "/Notes.DB", d, kvt::builtInTablePassword());
        w.append({QString("big"), big});
        w.append({QString("short"), QString("fits in the record")});
        w.append({QString("small"), QString("a memo that shares a block with others")});
        w.finish();
    }
    const QByteArray mb = QFile::encodeName(px + "/Notes.MB");
    const qint64 huge = qint64(4) << 30;
    ASSERT_EQ(::truncate(mb.constData(), huge), 0); // sparse: no disk is used

    const QByteArray errPath = QFile::encodeName(tmp.filePath("stderr"));
    const int err = ::open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(err, 0);
    const QByteArray exeName = QFile::encodeName(exe), pxName = QFile::encodeName(px),
                     dirName = QFile::encodeName(dir);
    const char *argv[] = {exeName.constData(), "import", pxName.constData(),
                          dirName.constData(), "--all",  nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit limit{rlim_t(1) << 30, rlim_t(1) << 30};
        ::setrlimit(RLIMIT_AS, &limit);
        ::dup2(err, 1);
        ::dup2(err, 2);
        ::execv(argv[0], const_cast<char *const *>(argv));
        ::_exit(127);
    }
    ::close(err);
    ASSERT_GT(child, 0);
    int status = 0;
    rusage usage{};
    ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
    QFile log(tmp.filePath("stderr"));
    log.open(QIODevice::ReadOnly);
    const std::string said = log.readAll().toStdString();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << said;
    ASSERT_EQ(WEXITSTATUS(status), 0) << said;
    EXPECT_LT(usage.ru_maxrss, 256 * 1024) << "peak resident KiB";
    std::unique_ptr<Store> store = makeDirectoryStore(dir);
    store->open();
    QStringList notes;
    store->select(
        "SELECT Note FROM Notes ORDER BY Name", {},
        [&](const QVector<QVariant> &row) {
            notes << row[0].toString();
            return true;
        },
        "test");
    ASSERT_EQ(notes.size(), 3);
    EXPECT_TRUE(notes[0] == big) << notes[0].size() << " characters, not " << big.size();
    EXPECT_EQ(notes.mid(1).join('|').toStdString(),
              "fits in the record|a memo that shares a block with others");
}

// A run ended by a closed terminal or a shutdown stops as Ctrl+C stops it: nothing is left.
TEST(DataDirSafety, TermAndHangUpLeaveNothingBehind) {
    const QString exe = QStringLiteral(KVT_BINARY_DIR "/kvt-datadir");
    if (!QFileInfo::exists(exe))
        GTEST_SKIP() << "kvt-datadir is not built";
    QTemporaryDir tmp;
    const QString src = tmp.filePath("src");
    ASSERT_EQ(datadir::create(src,
                              [] {
                                  datadir::Options o;
                                  o.benchReports = 40;
                                  o.benchBands = 10;
                                  o.benchControls = 100;
                                  return o;
                              }()),
              "");
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        const QString dst = tmp.filePath(QStringLiteral("copy-%1").arg(sig));
        QProcess p;
        p.start(exe, {"copy", src, dst});
        ASSERT_TRUE(p.waitForStarted());
        // Once the copy has begun (its first table is printed), the signal comes.
        while (p.state() == QProcess::Running && !p.canReadLine())
            p.waitForReadyRead(100);
        ::kill(pid_t(p.processId()), sig);
        p.waitForFinished(60000);
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "stopped by its own hand, not killed";
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_FALSE(QFileInfo::exists(dst)) << entries(dst).join(",").toStdString();
    }
}

} // namespace
