/*
 * Tests the INI-file layer and the data-directory setup built on it: the path helpers, the parsing
 * rules of IniReadString, the in-place edits and refusals of IniWriteString, where the file lives
 * when installed, and how DataDirsSetup opens the session and database. IniTest points the program
 * directory at a fresh temporary folder before each test and resets it afterwards, so IniFilePath
 * resolves inside that folder. readAll and writeAll move raw bytes, so tests compare exact file
 * content including encodings and line ends. InstalledTest redirects the XDG configuration and
 * data homes into its own folder and restores them afterwards. DataDirsTest adds a TDM1 installed
 * as DM1 and a MessageRecorder that catches the boxes DataDirsSetup shows.
 */
#include "datamodule/config.h"
#include "datamodule/datamodule.h"
#include "engine/errors.h"
#include "support/msgrecorder.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringConverter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <tuple>
#include <vector>

using namespace kvt;

namespace {

// A file that cannot be opened gives an empty array, so a missing file and an empty file compare
// equal here.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// WriteOnly truncates, so each call replaces the whole file. ASSERT_TRUE in a void helper only
// returns from this helper on failure; the calling test goes on with the file unwritten.
void writeAll(const QString &path, const QByteArray &data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

class IniTest : public ::testing::Test {
protected:
    // The temporary folder must exist before it becomes the program directory; every IniFilePath
    // call in the test then lands inside it.
    void SetUp() override {
        ASSERT_TRUE(prog.isValid());
        setProgramDirForTesting(prog.path());
    }
    // An empty string restores the default program directory (the application directory plus a
    // slash, as the Paths test shows), so later tests do not point at a folder that is being
    // deleted.
    void TearDown() override { setProgramDirForTesting(QString()); }
    void setIni(const QByteArray &data) { writeAll(IniFilePath(), data); }
    QByteArray ini() const { return readAll(IniFilePath()); }

    // Destroyed after TearDown, taking the INI file written into it along.
    QTemporaryDir prog;
};

// Directory results end in '/' so file names can be appended directly, as IniFilePath does with
// ProgramDir. "/opt/kvt", given without a trailing slash, still yields "/opt/kvt/KVT3.INI", so the
// separator is supplied when missing.
TEST(Paths, EndInSeparator) {
    setProgramDirForTesting(QString());
    EXPECT_EQ(ProgramDir(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    EXPECT_EQ(IniFilePath(), ProgramDir() + QStringLiteral("KVT3.INI"));
    EXPECT_TRUE(TempDir().endsWith(QLatin1Char('/')));
    setProgramDirForTesting(QStringLiteral("/opt/kvt"));
    EXPECT_EQ(IniFilePath(), QStringLiteral("/opt/kvt/KVT3.INI"));
    setProgramDirForTesting(QString());
}

// Blanks around the input are trimmed before the root is taken. A drive-letter path gives letter,
// colon and backslash, a bare "D:" stays as it is, a slash path gives "/", and empty input gives
// empty output.
TEST(Paths, DriveRoot) {
    const std::pair<const char *, const char *> cases[] = {
        {"D:\\Shared\\Data", "D:\\"}, {"D:", "D:"},          {"", ""},
        {" \t/srv/kvt/DATA ", "/"},   {"  C:\\x  ", "C:\\"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DriveRoot(QString::fromLatin1(c.first)), QString::fromLatin1(c.second)) << c.first;
}

// WriteBom puts a byte order mark first, so the reader must detect the encoding from the bytes.
// WriteKeepsUtf16 uses the same helper for its expected bytes, so the writer must keep that mark.
QByteArray utf16(const QString &text, QStringConverter::Encoding e) {
    QStringEncoder encode(e, QStringConverter::Flag::WriteBom);
    return encode(text);
}

struct ReadCase {
    const char *rule;
    std::optional<QByteArray> content; // none: no file
    const char *key;                   // in section "System"
    QString expected;                  // "$$##": the default
};

// Each rule of the Windows profile functions, as DataDirsSetup meets it.
TEST_F(IniTest, ReadRules) {
    // Notable rules: a quote pair is dropped only when the value both starts and ends with the
    // same quote character, so a lone quote or mixed quotes stay. Only the first section with a
    // matching name counts, compared without regard to case. For example, a later "[system]"
    // holding DataDir is never seen when the first "[System]" lacks it, and the default comes
    // back.
    const ReadCase cases[] = {
        {"no file", std::nullopt, "DataDir", "$$##"},
        {"no section", "[Other]\nDataDir=x\n", "DataDir", "$$##"},
        {"no key", "[System]\nNetFileDir=x\n", "DataDir", "$$##"},
        {"names without regard to case", "[SYSTEM]\ndatadir=x\n", "DATADIR", "x"},
        {"blanks around names and values", "  [ System ]  \n \t DataDir \t=   /data/kvt \t\n", "DataDir",
         "/data/kvt"},
        {"blanks inside names and values kept", "[System]\nData Dir = /my data/kvt\n", "Data Dir",
         "/my data/kvt"},
        {"double quotes dropped", "[System]\nDataDir = \"/data/kvt\"\n", "DataDir", "/data/kvt"},
        {"single quotes dropped", "[System]\nDataDir='/data/kvt'\n", "DataDir", "/data/kvt"},
        {"quotes keep blanks inside", "[System]\nDataDir=\"  /data/kvt \"\n", "DataDir", "  /data/kvt "},
        {"empty quotes", "[System]\nDataDir=\"\"\n", "DataDir", ""},
        {"quotes only in pairs", "[System]\nDataDir=\"/data/kvt\n", "DataDir", "\"/data/kvt"},
        {"mixed quotes kept", "[System]\nDataDir=\"/data/kvt'\n", "DataDir", "\"/data/kvt'"},
        {"one quote kept", "[System]\nDataDir=\"\n", "DataDir", "\""},
        {"inner quotes kept", "[System]\nDataDir=\"a\" and \"b\"\n", "DataDir", "a\" and \"b"},
        {"comment line", "[System]\n;DataDir=comment\n ; DataDir=comment\nDataDir=real\n", "DataDir", "real"},
        {"no comments after a value", "[System]\nDataDir=/data ; note\n", "DataDir", "/data ; note"},
        {"\"#\" starts no comment", "[System]\n#DataDir=x\n", "#DataDir", "x"},
        {"value holding \"=\"", "[System]\nDataDir=a=b\n", "DataDir", "a=b"},
        {"empty value", "[System]\nDataDir=\n", "DataDir", ""},
        {"line without \"=\" is no key", "[System]\nDataDir\n", "DataDir", "$$##"},
        {"line without a key", "[System]\n=x\nDataDir=y\n", "DataDir", "y"},
        {"first of duplicate keys", "[System]\nDataDir=first\ndatadir=second\n", "DataDir", "first"},
        {"first of duplicate sections", "[System]\nNetFileDir=n\n[Other]\n[system]\nDataDir=second\n",
         "DataDir", "$$##"},
        {"key in the first of duplicate sections", "[System]\nDataDir=first\n[System]\nDataDir=second\n",
         "DataDir", "first"},
        {"keys before any section", "DataDir=x\n[System]\n", "DataDir", "$$##"},
        {"key of another section", "[Other]\nDataDir=x\n[System]\nNetFileDir=y\n", "DataDir", "$$##"},
        {"text after the section's bracket", "[System] old\nDataDir=x\n", "DataDir", "x"},
        {"unclosed bracket is no section", "[Other]\n[System\nDataDir=x\n", "DataDir", "$$##"},
        {"no final line end", "[System]\nDataDir=last", "DataDir", "last"},
        {"CR LF line ends", "[System]\r\nDataDir=crlf\r\nNetFileDir=n\r\n", "DataDir", "crlf"},
        {"CR line ends", "[System]\rDataDir=cr\rNetFileDir=n\r", "DataDir", "cr"},
        {"UTF-8 text", "[System]\nDataDir=/daten/m\xc3\xbcller\n", "DataDir",
         QStringLiteral("/daten/m\u00fcller")},
        {"UTF-8 byte order mark", "\xEF\xBB\xBF[System]\nDataDir=bom\n", "DataDir", "bom"},
        {"UTF-16 LE file",
         utf16(QStringLiteral("[System]\r\nDataDir=/daten/m\u00fcller\r\n"), QStringConverter::Utf16LE),
         "DataDir", QStringLiteral("/daten/m\u00fcller")},
        {"UTF-16 BE file", utf16(QStringLiteral("[System]\nDataDir=be\n"), QStringConverter::Utf16BE),
         "DataDir", "be"},
    };
    for (const auto &c : cases) {
        // Removing first makes a case without content truly have no file, rather than reading the
        // previous case's leftover.
        QFile::remove(IniFilePath());
        if (c.content)
            setIni(*c.content);
        // The default "$$##" tells an absent key apart from a present empty one: "empty value"
        // yields "" while "no key" yields the default.
        EXPECT_EQ(IniReadString(QStringLiteral("System"), QString::fromLatin1(c.key), QStringLiteral("$$##")),
                  c.expected)
            << c.rule;
    }
}

TEST_F(IniTest, ReadStopsAt1023Characters) {
    // A 1500-character value comes back cut to 1023 characters rather than refused; DataDirsTest
    // depends on this limit to find directories too long to read whole.
    setIni("[System]\nDataDir=" + QByteArray(1500, 'x') + "\n");
    EXPECT_EQ(IniReadString(QStringLiteral("System"), QStringLiteral("DataDir"), QString()).size(), 1023);
}

struct WriteCase {
    const char *before; // null: no file
    const char *after;
};

TEST_F(IniTest, WriteChangesOnlyItsKey) {
    // An existing key is rewritten in place as "DataDir=v", with the name's case from the call and
    // the blanks dropped, while other lines stay untouched. A new key goes at the end of the first
    // matching section, before a blank line that precedes the next section. A missing section is
    // appended at the end of the file.
    const WriteCase cases[] = {
        {nullptr, "[System]\nDataDir=v\n"},
        {"", "[System]\nDataDir=v\n"},
        {"; comment\n[Other]\nA=1", "; comment\n[Other]\nA=1\n[System]\nDataDir=v\n"},
        {"[System]\nNetFileDir=n", "[System]\nNetFileDir=n\nDataDir=v\n"},
        {"[system]\n  datadir = old \nNetFileDir=n\n", "[system]\nDataDir=v\nNetFileDir=n\n"},
        {"[System]\nNetFileDir=n\n\n[Other]\nB=2\n", "[System]\nNetFileDir=n\nDataDir=v\n\n[Other]\nB=2\n"},
        {"[System]\r\n;keep\r\nNetFileDir=n\r\n", "[System]\r\n;keep\r\nNetFileDir=n\r\nDataDir=v\r\n"},
        {"[Other]\r\nA=1", "[Other]\r\nA=1\r\n[System]\r\nDataDir=v\r\n"},
        {"[System]\rNetFileDir=n\r", "[System]\rNetFileDir=n\rDataDir=v\r"},
        {"[Other]\nDataDir=o\n[System]\nDataDir=s\n", "[Other]\nDataDir=o\n[System]\nDataDir=v\n"},
        {"[System]\nDataDir=first\nDataDir=second\n", "[System]\nDataDir=v\nDataDir=second\n"},
        {"[System]\nA=1\n[System]\nDataDir=second\n", "[System]\nA=1\nDataDir=v\n[System]\nDataDir=second\n"},
        {"[System]\nDataDir\n", "[System]\nDataDir\nDataDir=v\n"},
        {"\xEF\xBB\xBF[System]\nDataDir=old\n", "\xEF\xBB\xBF[System]\nDataDir=v\n"},
        {"[System]\nDataDir=x\n[Other]\nA=\xe9t\xe9\n", "[System]\nDataDir=v\n[Other]\nA=\xe9t\xe9\n"},
    };
    // Further rules from the cases: the file's own line-end style (LF, CR LF or CR) is reused, and
    // a missing final line end is added before anything is appended. Only the first of duplicate
    // keys is replaced, a line without '=' is not taken as the key, and a byte order mark and
    // non-UTF-8 bytes elsewhere survive unchanged.
    for (const auto &c : cases) {
        QFile::remove(IniFilePath());
        if (c.before)
            setIni(c.before);
        IniWriteString(QStringLiteral("System"), QStringLiteral("DataDir"), QStringLiteral("v"));
        // Compared as bytes, so line ends and encodings count.
        EXPECT_EQ(ini(), QByteArray(c.after)) << (c.before ? c.before : "(no file)");
        EXPECT_EQ(IniReadString(QStringLiteral("System"), QStringLiteral("DataDir"), QString()),
                  QStringLiteral("v"));
    }
    // After all the cases the folder holds only the INI file, so writes leave no temporary or
    // backup file behind.
    EXPECT_EQ(QDir(prog.path()).entryList(QDir::Files), QStringList{QStringLiteral("KVT3.INI")});
}

TEST_F(IniTest, WriteKeepsUtf16) {
    // The rewritten file stays in the same UTF-16 byte order with its byte order mark and CR LF
    // ends, and the section with a non-ASCII name keeps its key unchanged.
    for (const auto e : {QStringConverter::Utf16LE, QStringConverter::Utf16BE}) {
        setIni(utf16(QStringLiteral("[System]\r\nDataDir=/alt\r\n[\u00c4]\r\nA=\u00fc\r\n"), e));
        IniWriteString(QStringLiteral("System"), QStringLiteral("DataDir"), QStringLiteral("/neu/\u00fc"));
        EXPECT_EQ(ini(),
                  utf16(QStringLiteral("[System]\r\nDataDir=/neu/\u00fc\r\n[\u00c4]\r\nA=\u00fc\r\n"), e));
    }
}

// A value comes back from the file as it was written, whatever its ends hold.
TEST_F(IniTest, WrittenValueReadsBackTheSame) {
    // A value with blanks at either end, or one that starts and ends with a quote character, is
    // wrapped in double quotes, so the reader's trimming and pair dropping give it back. For
    // example, "\"/data/kvt\"" is stored as "\"\"/data/kvt\"\"" and read back by dropping the
    // outer pair. "\"/data" is no pair and is stored bare; '=' and ';' inside a value need no
    // quotes.
    const std::pair<QString, const char *> cases[] = {
        {QStringLiteral("/data/kvt"), "DataDir=/data/kvt"},
        {QStringLiteral(""), "DataDir="},
        {QStringLiteral(" /data/kvt "), "DataDir=\" /data/kvt \""},
        {QStringLiteral("\t/data"), "DataDir=\"\t/data\""},
        {QStringLiteral("\"/data/kvt\""), "DataDir=\"\"/data/kvt\"\""},
        {QStringLiteral("'x'"), "DataDir=\"'x'\""},
        {QStringLiteral("\"/data"), "DataDir=\"/data"},
        {QStringLiteral("a=b ; c"), "DataDir=a=b ; c"},
    };
    for (const auto &c : cases) {
        QFile::remove(IniFilePath());
        IniWriteString(QStringLiteral("System"), QStringLiteral("DataDir"), c.first);
        // With no file beforehand, the output is exactly the section line and one key line, each
        // ended by "\n".
        EXPECT_EQ(ini(), QByteArray("[System]\n") + c.second + "\n") << c.first.toStdString();
        EXPECT_EQ(IniReadString(QStringLiteral("System"), QStringLiteral("DataDir"), QStringLiteral("$$##")),
                  c.first);
    }
}

// What would put extra lines into the file, or a name that reads back as another, is refused and the
// file stays as it was.
TEST_F(IniTest, WriteRefusesLineBreaksAndBadNames) {
    // Taken before the loop because each expected message names the file's path.
    const QString path = IniFilePath();
    const struct {
        QString section, key, value, reason;
    } cases[] = {
        {QStringLiteral("System"), QStringLiteral("DataDir"), QStringLiteral("/data\n[Other]"),
         QStringLiteral(
             "the value for DataDir in section [System] holds a line break, which the file cannot store")},
        {QStringLiteral("System"), QStringLiteral("DataDir"), QStringLiteral("/data\r"),
         QStringLiteral(
             "the value for DataDir in section [System] holds a line break, which the file cannot store")},
        {QStringLiteral("System"), QStringLiteral("Data\nDir"), QStringLiteral("v"),
         QStringLiteral("\"Data\nDir\" cannot be a key name in it")},
        {QStringLiteral("System"), QStringLiteral("A=B"), QStringLiteral("v"),
         QStringLiteral("\"A=B\" cannot be a key name in it")},
        {QStringLiteral("System"), QStringLiteral(";A"), QStringLiteral("v"),
         QStringLiteral("\";A\" cannot be a key name in it")},
        {QStringLiteral("System"), QStringLiteral("[A]"), QStringLiteral("v"),
         QStringLiteral("\"[A]\" cannot be a key name in it")},
        {QStringLiteral("System"), QStringLiteral(" A"), QStringLiteral("v"),
         QStringLiteral("\" A\" cannot be a key name in it")},
        {QStringLiteral("System"), QString(), QStringLiteral("v"),
         QStringLiteral("\"\" cannot be a key name in it")},
        {QStringLiteral("Sys]tem"), QStringLiteral("A"), QStringLiteral("v"),
         QStringLiteral("\"Sys]tem\" cannot be a section name in it")},
        {QStringLiteral("Sys\r\ntem"), QStringLiteral("A"), QStringLiteral("v"),
         QStringLiteral("\"Sys\r\ntem\" cannot be a section name in it")},
        {QString(), QStringLiteral("A"), QStringLiteral("v"),
         QStringLiteral("\"\" cannot be a section name in it")},
    };
    // Rewritten before every case, so a refused write can be checked against these exact bytes.
    const QByteArray before("[System]\nDataDir=old\n");
    for (const auto &c : cases) {
        setIni(before);
        try {
            IniWriteString(c.section, c.key, c.value);
            // ADD_FAILURE does not end the test, so the unchanged-file check below still runs and
            // the loop moves on to the next case.
            ADD_FAILURE() << "no exception for " << c.reason.toStdString();
        } catch (const FrameworkError &e) {
            // The message is "Unable to write to ", the path, ": " and the reason.
            EXPECT_EQ(e.message(),
                      QStringLiteral("Unable to write to ") + path + QStringLiteral(": ") + c.reason);
        }
        EXPECT_EQ(ini(), before);
    }
}

TEST_F(IniTest, FailedWriteRaises) {
    // A directory below a regular file cannot be created, not even by root.
    const QString blocker = QDir(prog.path()).filePath(QStringLiteral("file"));
    writeAll(blocker, "x");
    // The program directory lies below a regular file, so creating it fails.
    setProgramDirForTesting(blocker + QStringLiteral("/sub"));
    try {
        IniWriteString(QStringLiteral("System"), QStringLiteral("DataDir"), QStringLiteral("v"));
        ADD_FAILURE() << "no exception";
    } catch (const FrameworkError &e) {
        // This failure carries no ": reason" suffix, only the path.
        EXPECT_EQ(e.message(),
                  QStringLiteral("Unable to write to ") + blocker + QStringLiteral("/sub/KVT3.INI"));
    }
    // Reading the unreachable file does not throw; it falls back to the default.
    EXPECT_EQ(IniReadString(QStringLiteral("System"), QStringLiteral("DataDir"), QStringLiteral("d")),
              QStringLiteral("d"));
}

// The user's configuration and data folders point into a temporary folder of this test's own, so
// the real ones stay untouched and tests running side by side do not meet.
class InstalledTest : public ::testing::Test {
protected:
    void SetUp() override {
        // InstallBinDir must be known; otherwise the installed cases below would compare against
        // nothing.
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(build.isValid());
        ASSERT_FALSE(InstallBinDir().isEmpty());
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            // The old value and whether the variable was set are saved before overwriting, so
            // TearDown can unset a variable that was absent instead of leaving it set to the saved
            // empty value.
            saved.emplace_back(name, qgetenv(name), qEnvironmentVariableIsSet(name));
            qputenv(name, QFile::encodeName(home.filePath(QString::fromLatin1(name))));
        }
        // Read after the environment changed; the asserts confirm both locations fall inside home,
        // so the user's real folders are never written.
        config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        ASSERT_TRUE(config.startsWith(home.path()));
        ASSERT_TRUE(data.startsWith(home.path()));
    }
    void TearDown() override {
        setProgramDirForTesting(QString());
        // Restores each variable, or unsets it when it was not set before the test.
        for (const auto &[name, value, wasSet] : saved) {
            if (wasSet)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
    }
    QString config, data;
    // home holds the redirected XDG folders; build serves as a program directory outside the
    // installation.
    QTemporaryDir home, build;
    std::vector<std::tuple<const char *, QByteArray, bool>> saved;
};

TEST_F(InstalledTest, IniLivesInTheConfigurationFolderOnlyWhenInstalled) {
    const QString bin = InstallBinDir();
    // The bin directory reached through "../" and its own name still counts as installed, so the
    // path is resolved before it is compared, while a subfolder of bin does not count. Installed,
    // the INI lives in AppConfigLocation and "DATA" in AppDataLocation; otherwise both sit in
    // ProgramDir.
    const struct {
        QString programDir;
        bool installed;
    } cases[] = {
        {bin, true},
        {bin + QStringLiteral("../") + QDir(bin).dirName(), true},
        {bin + QStringLiteral("sub"), false},
        {build.path(), false},
    };
    for (const auto &c : cases) {
        setProgramDirForTesting(c.programDir);
        EXPECT_EQ(RunsInstalled(), c.installed) << c.programDir.toStdString();
        EXPECT_EQ(IniFilePath(), c.installed ? config + QStringLiteral("/KVT3.INI")
                                             : ProgramDir() + QStringLiteral("KVT3.INI"));
        EXPECT_EQ(DefaultDataDir(),
                  c.installed ? data + QStringLiteral("/DATA") : ProgramDir() + QStringLiteral("DATA"));
    }
}

TEST_F(InstalledTest, FirstStartWritesTheIniIntoANewConfigurationFolder) {
    setProgramDirForTesting(InstallBinDir());
    // The configuration folder must not exist yet, so DataDirsSetup has to create it while writing
    // the INI.
    ASSERT_FALSE(QFile::exists(config));
    TDM1 dm;
    // DM1 is cleared again below, before dm goes out of scope.
    DM1 = &dm;
    test::MessageRecorder rec;
    QDir().mkpath(DefaultDataDir());
    // An empty store file in the default data directory lets the database open.
    writeAll(QDir(DefaultDataDir()).filePath(QString::fromLatin1(Database::StoreFileName)), QByteArray());
    EXPECT_TRUE(DataDirsSetup());
    DM1 = nullptr;
    EXPECT_TRUE(rec.boxes.isEmpty()) << rec.texts().join(QLatin1Char('|')).toStdString();
    // The new file holds the three keys DataDir, NetFileDir and PrivateDir in that order, with the
    // installed data path.
    EXPECT_EQ(readAll(config + QStringLiteral("/KVT3.INI")),
              (QStringLiteral("[System]\nDataDir=") + data +
               QStringLiteral("/DATA\nNetFileDir=/\nPrivateDir=") + TempDir() + QStringLiteral("\n"))
                  .toUtf8());
    EXPECT_EQ(dm.Database1.param(QStringLiteral("PATH")), data + QStringLiteral("/DATA"));
}

class DataDirsTest : public IniTest {
protected:
    // The base SetUp sets the program directory first; DM1 then points at this fixture's dm until
    // TearDown clears it, before the members are destroyed.
    void SetUp() override {
        IniTest::SetUp();
        ASSERT_TRUE(other.isValid());
        DM1 = &dm;
    }
    void TearDown() override {
        DM1 = nullptr;
        IniTest::TearDown();
    }
    // A data directory holding an (empty) store.
    QString makeDataDir(const QString &dir) {
        // Returns the directory so tests can build it and use it in one expression.
        QDir().mkpath(dir);
        writeAll(QDir(dir).filePath(QString::fromLatin1(Database::StoreFileName)), QByteArray());
        return dir;
    }
    // Paths outside the program directory, for directories the INI names explicitly.
    QString otherPath(const char *name) const {
        return QDir(other.path()).filePath(QString::fromLatin1(name));
    }

    QTemporaryDir other;
    test::MessageRecorder rec;
    TDM1 dm;
};

TEST_F(DataDirsTest, NoFileWritesThreeDefaultsInOrder) {
    // Defaults: DataDir is ProgramDir plus "DATA", NetFileDir is "/", and PrivateDir is TempDir.
    // The session takes NetFileDir and PrivateDir, and the database gets exactly three params with
    // PATH set to the data directory.
    makeDataDir(ProgramDir() + QStringLiteral("DATA"));
    EXPECT_TRUE(DataDirsSetup());
    EXPECT_EQ(ini(), (QStringLiteral("[System]\nDataDir=") + ProgramDir() +
                      QStringLiteral("DATA\nNetFileDir=/\nPrivateDir=") + TempDir() + QStringLiteral("\n"))
                         .toUtf8());
    EXPECT_TRUE(rec.boxes.isEmpty()) << rec.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(dm.Session1.isOpen());
    EXPECT_TRUE(dm.Database1.isOpen());
    EXPECT_EQ(dm.Database1.param(QStringLiteral("PATH")), ProgramDir() + QStringLiteral("DATA"));
    EXPECT_EQ(dm.Database1.params().size(), 3);
    EXPECT_EQ(dm.Session1.netFileDir(), QStringLiteral("/"));
    EXPECT_EQ(dm.Session1.privateDir(), TempDir());
}

TEST_F(DataDirsTest, GivenDirectoriesAreUsedAndFileKept) {
    // When every value names a usable directory, the file is left byte for byte, including its
    // comment line and the other sections around [System].
    const QString data = makeDataDir(otherPath("data"));
    QDir().mkpath(otherPath("net"));
    QDir().mkpath(otherPath("priv"));
    const QByteArray content =
        ("; site settings\n[Paths]\nX=1\n[System]\nDataDir=" + data + "\nNetFileDir=" + otherPath("net") +
         "\nPrivateDir=" + otherPath("priv") + "\n[Tail]\nY=2\n")
            .toUtf8();
    setIni(content);
    EXPECT_TRUE(DataDirsSetup());
    EXPECT_EQ(ini(), content);
    EXPECT_TRUE(rec.boxes.isEmpty());
    EXPECT_EQ(dm.Database1.param(QStringLiteral("PATH")), data);
    EXPECT_EQ(dm.Session1.netFileDir(), otherPath("net"));
    EXPECT_EQ(dm.Session1.privateDir(), otherPath("priv"));
    EXPECT_TRUE(dm.Database1.isOpen());
}

TEST_F(DataDirsTest, MarkerOrEmptyDataDirIsReplacedAndWrittenBack) {
    makeDataDir(ProgramDir() + QStringLiteral("DATA"));
    // The marker and an empty DataDir are both replaced by the default and written back, while the
    // empty PrivateDir stays empty in the file.
    for (const char *stored : {"$$##", ""}) {
        setIni(QByteArray("[System]\nDataDir=") + stored + "\nNetFileDir=/\nPrivateDir=\n");
        EXPECT_TRUE(DataDirsSetup()) << stored;
        EXPECT_EQ(ini(), (QStringLiteral("[System]\nDataDir=") + ProgramDir() +
                          QStringLiteral("DATA\nNetFileDir=/\nPrivateDir=\n"))
                             .toUtf8());
    }
}

// An empty NetFileDir is still used as "/" by the session but is not written, and an empty
// PrivateDir stays empty everywhere.
TEST_F(DataDirsTest, EmptyNetFileDirAndPrivateDirAreNotWritten) {
    const QString data = makeDataDir(otherPath("data"));
    const QByteArray content = ("[System]\nDataDir=" + data + "\nNetFileDir=\nPrivateDir=\n").toUtf8();
    setIni(content);
    EXPECT_TRUE(DataDirsSetup());
    EXPECT_EQ(ini(), content);
    EXPECT_EQ(dm.Session1.netFileDir(), QStringLiteral("/"));
    EXPECT_EQ(dm.Session1.privateDir(), QString());
}

TEST_F(DataDirsTest, DriveLetterDataDirGivesDriveRootAndBadNetFileDirReport) {
    // NetFileDir and PrivateDir are missing, so DriveRoot of DataDir gives "D:\\" and TempDir
    // fills PrivateDir. Both are written before the check that "D:\\" exists fails, so one box
    // reports the failure while the file already holds them.
    setIni("[System]\nDataDir=D:\\Shared\\Data\n");
    EXPECT_FALSE(DataDirsSetup());
    EXPECT_EQ(IniReadString(QStringLiteral("System"), QStringLiteral("NetFileDir"), QString()),
              QStringLiteral("D:\\"));
    EXPECT_EQ(IniReadString(QStringLiteral("System"), QStringLiteral("PrivateDir"), QString()), TempDir());
    EXPECT_EQ(dm.Session1.netFileDir(), QStringLiteral("D:\\"));
    ASSERT_EQ(rec.boxes.size(), 1);
    EXPECT_TRUE(rec.boxes[0].text.startsWith(QStringLiteral("MiscFunc(295): ")));
    EXPECT_TRUE(rec.boxes[0].text.endsWith(
        QStringLiteral("D:\\' is not an existing directory: Invalid NetFileDir or PrivateDir in INI file.")))
        << rec.boxes[0].text.toStdString();
}

TEST_F(DataDirsTest, FailureReports) {
    const QString data = makeDataDir(otherPath("data"));
    struct Case {
        QString dataDir;
        QString privateDir;
        int line;
        QString message;
    } cases[] = {
        {data, otherPath("no-such-private"), 295,
         QStringLiteral("Invalid NetFileDir or PrivateDir in INI file.")},
        {otherPath("no-such-data"), other.path(), 305, QStringLiteral("Invalid DataDir in INI file.")},
    };
    for (const Case &c : cases) {
        // Cleared so each case counts only its own boxes.
        rec.clear();
        setIni(
            ("[System]\nDataDir=" + c.dataDir + "\nNetFileDir=\nPrivateDir=" + c.privateDir + "\n").toUtf8());
        EXPECT_FALSE(DataDirsSetup());
        ASSERT_EQ(rec.boxes.size(), 1);
        const QString text = rec.boxes[0].text;
        EXPECT_EQ(rec.boxes[0].caption, QStringLiteral("Error Message"));
        EXPECT_TRUE(text.startsWith(QStringLiteral("MiscFunc(%1): ").arg(c.line))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral(": ") + c.message)) << text.toStdString();
        // The engine's own message sits between the two.
        EXPECT_GT(text.size(), QStringLiteral("MiscFunc(295): : ").size() + c.message.size());
        EXPECT_FALSE(dm.Session1.isOpen());
        EXPECT_FALSE(dm.Database1.isOpen());
    }
}

// A directory longer than a read of the file can return is refused, naming its key, instead of
// opening whatever directory its first 1,023 characters name.
TEST_F(DataDirsTest, DirectoriesTooLongToReadWholeAreRefusedByName) {
    const QString data = makeDataDir(otherPath("data"));
    // The data path plus 1100 characters is longer than the 1023-character read limit, so only
    // part of it could be read.
    const QString longDir = data + QStringLiteral("/") + QString(1100, QLatin1Char('x'));
    const struct {
        const char *key;
        QString ini;
        int line;
    } cases[] = {
        {"DataDir", "[System]\nDataDir=" + longDir + "\nNetFileDir=\nPrivateDir=" + other.path() + "\n", 305},
        {"NetFileDir", "[System]\nDataDir=" + data + "\nNetFileDir=" + longDir + "\nPrivateDir=\n", 295},
        {"PrivateDir", "[System]\nDataDir=" + data + "\nNetFileDir=\nPrivateDir=" + longDir + "\n", 295},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        rec.clear();
        setIni(c.ini.toUtf8());
        EXPECT_FALSE(DataDirsSetup());
        ASSERT_EQ(rec.boxes.size(), 1);
        const QString text = rec.boxes[0].text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("MiscFunc(%1): ").arg(c.line))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("The value of %1 in ").arg(QString::fromLatin1(c.key))))
            << text.toStdString();
        EXPECT_TRUE(text.contains("too long")) << text.toStdString();
        EXPECT_FALSE(dm.Database1.isOpen());
    }
}

TEST_F(DataDirsTest, ServerStoresThatCannotBeOpenedAreReportedAsAFailedOpen) {
    // The data directory names a server store; what goes wrong is said naming server and database,
    // never a password.
    const QString data = otherPath("served");
    QDir().mkpath(data);
    const struct {
        QByteArray connection;
        // The connection file makes the data directory a server store. The first case names a
        // socket that does not exist, with connect_timeout bounding the attempt. The second holds
        // a password, which is refused; the report says so and never repeats the password itself.
        QStringList says;
    } cases[] = {
        {"host=/nonexistent/kvtsocket dbname=kvtshared connect_timeout=2\n",
         {"database 'kvtshared'", "server '/nonexistent/kvtsocket'"}},
        {"host=db1 dbname=kvt password=Secret7\n", {"holds a password"}},
    };
    for (const auto &c : cases) {
        rec.clear();
        writeAll(QDir(data).filePath(QStringLiteral("KVT3.pgconn")), c.connection);
        setIni(("[System]\nDataDir=" + data + "\nNetFileDir=\nPrivateDir=" + other.path() + "\n").toUtf8());
        EXPECT_FALSE(DataDirsSetup());
        ASSERT_EQ(rec.boxes.size(), 1);
        const QString text = rec.boxes[0].text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("MiscFunc(305): "))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral(": Invalid DataDir in INI file."))) << text.toStdString();
        for (const QString &w : c.says) {
            EXPECT_TRUE(text.contains(w)) << text.toStdString();
        }
        EXPECT_FALSE(text.contains(QStringLiteral("Secret7"))) << text.toStdString();
        EXPECT_FALSE(dm.Database1.isOpen());
    }
}

TEST_F(DataDirsTest, FailedWriteLeavesSetupUnreported) {
    // The program directory is a regular file, so the INI cannot be written. The FrameworkError
    // escapes DataDirsSetup instead of being shown in a box, and nothing is opened.
    const QString blocker = otherPath("file");
    writeAll(blocker, "x");
    setProgramDirForTesting(blocker);
    EXPECT_THROW(DataDirsSetup(), FrameworkError);
    EXPECT_TRUE(rec.boxes.isEmpty());
    EXPECT_FALSE(dm.Session1.isOpen());
    EXPECT_FALSE(dm.Database1.isOpen());
}

TEST_F(DataDirsTest, ReopensAfterEarlierSetup) {
    // A second setup on an already open session and database still succeeds and leaves the
    // database open.
    makeDataDir(ProgramDir() + QStringLiteral("DATA"));
    EXPECT_TRUE(DataDirsSetup());
    EXPECT_TRUE(DataDirsSetup());
    EXPECT_TRUE(dm.Database1.isOpen());
}

} // namespace
