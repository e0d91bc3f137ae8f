/*
 * Builds and tears down the bench's fixtures: temporary program directories holding a generated or
 * linked data directory, the shared 1,000,000-node store, bare SQLite connections for direct
 * statements, and an editor session with its data module and main window. Every failure prints a
 * line and ends the process through fail() with exit code 2. EditorSession sets the program
 * directory and clears the cached texts and fonts before it creates TDM1 and then the main window.
 * Its destructor undoes those steps in reverse.
 */
#include "bench/fixture.h"
#include "bench/harness.h"
#include "datamodule/config.h"
#include "datamodule/datamodule.h"
#include "editor/repmainfrm.h"
#include "engine/session.h"
#include "labels/gui/formsetup.h"
#include "labels/textcache.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <cstdio>
#include <cstdlib>

namespace bench {

void fail(const QString &why) {
    std::fprintf(stderr, "kvt-bench: %s\n", qPrintable(why));
    std::exit(2);
}

ProgramDir::ProgramDir(const kvt::datadir::Options &options) {
    if (!m_tmp.isValid())
        fail(QStringLiteral("cannot create a temporary directory"));
    m_path = m_tmp.path() + QLatin1Char('/');
    const QString err = kvt::datadir::create(dataDir(), options);
    if (!err.isEmpty())
        fail(QStringLiteral("cannot create the data directory: ") + err);
}

ProgramDir::ProgramDir(const QString &existingDataDir) {
    if (!m_tmp.isValid())
        fail(QStringLiteral("cannot create a temporary directory"));
    m_path = m_tmp.path() + QLatin1Char('/');
    // The data directory becomes a symbolic link to the existing one, so a case works on the
    // original files.
    if (!QFile::link(QDir(existingDataDir).absolutePath(), dataDir()))
        fail(QStringLiteral("cannot link %1 as the data directory").arg(existingDataDir));
}

QString bigDataDir(const Config &cfg) {
    // Static, so within one process the generated directory is made once, and later calls reuse
    // it.
    static std::unique_ptr<QTemporaryDir> made;
    QString dir = cfg.bigData;
    if (dir.isEmpty()) {
        if (!made) {
            made = std::make_unique<QTemporaryDir>();
            if (!made->isValid())
                fail(QStringLiteral("cannot create a temporary directory"));
        }
        dir = made->path() + QStringLiteral("/DATA");
    }
    // The store is generated only when its file is missing; 1000 reports × 10 bands × 100 controls
    // gives the 1,000,000 control nodes.
    if (QFile::exists(QDir(dir).filePath(QString::fromLatin1(kvt::Database::StoreFileName))))
        return dir;
    kvt::datadir::Options o;
    o.benchReports = 1000;
    o.benchBands = 10;
    o.benchControls = 100;
    note(QStringLiteral("making the 1,000,000-node store in %1").arg(dir));
    const QString err = kvt::datadir::create(dir, o);
    if (!err.isEmpty())
        fail(QStringLiteral("cannot create the data directory: ") + err);
    return dir;
}

namespace {
QString storeFile(const QString &dataDir) {
    return QDir(dataDir).filePath(QString::fromLatin1(kvt::Database::StoreFileName));
}
} // namespace

void execOnStore(const QString &dataDir, const QStringList &statements) {
    BareConnection c(dataDir);
    QSqlDatabase db = c.db();
    db.transaction();
    QSqlQuery q(db);
    for (const QString &s : statements)
        if (!q.exec(s))
            fail(s + QStringLiteral(": ") + q.lastError().text());
    // Releases the query so that no statement of it is still open when the transaction commits.
    q = QSqlQuery();
    db.commit();
}

BareConnection::BareConnection(const QString &dataDir)
    : m_name(QStringLiteral("bench-") + QUuid::createUuid().toString()) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(storeFile(dataDir));
    if (!db.open())
        fail(QStringLiteral("cannot open the store: ") + db.lastError().text());
}

BareConnection::~BareConnection() {
    // The false argument fetches the connection without opening it again.
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
}

// Deletes and nulls the cached label lists and fonts, so nothing loaded in one session carries
// over into the next.
void forgetTexts() {
    delete kvt::txtFldLst;
    delete kvt::txtBtnLst;
    delete kvt::txtMsgLst;
    kvt::txtFldLst = nullptr;
    kvt::txtBtnLst = nullptr;
    kvt::txtMsgLst = nullptr;
    for (kvt::FontDesc **f : {&kvt::fntLabel, &kvt::fntField, &kvt::fntClmLabel, &kvt::fntClmField}) {
        delete *f;
        *f = nullptr;
    }
}

EditorSession::EditorSession(const QString &programDir) {
    kvt::setProgramDirForTesting(programDir);
    forgetTexts();
    kvt::DM1 = new kvt::TDM1();
    w = new kvt::TRepMainForm();
    w->show();
    QCoreApplication::processEvents();
    // FirstShow still being set after the events ran means the first-show handling did not
    // complete.
    if (w->FirstShow)
        fail(QStringLiteral("the first show of the main window did not finish"));
}

EditorSession::~EditorSession() {
    // Nothing the cases did is meant to be saved.
    w->TblReports->cancel();
    w->TblRepBand->cancel();
    w->TblRepCtrl->cancel();
    delete w;
    delete kvt::DM1;
    kvt::DM1 = nullptr;
    forgetTexts();
    kvt::setProgramDirForTesting(QString());
}

} // namespace bench
