// kvt-datadir: sets up a data directory for the editor.
#include "engine/journal.h"
#include "engine/session.h"
#include "engine/store.h"
#include "tools/datadir.h"
#include "tools/datadirapply.h"
#include "tools/datadirchanges.h"
#include "tools/datadircopy.h"
#include "tools/datadirdiff.h"
#include "tools/datadirparadox.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <functional>
#include <unistd.h>

// Goes to stdout when help was asked for, and to stderr alongside an exit code of 1 on bad
// arguments.
static void printUsage(std::FILE *to) {
    std::fprintf(
        to, "usage: kvt-datadir create DIR [--server CONN] [--demo] [--generate R,B,C] [--protect]\n"
            "       kvt-datadir import PXDIR DIR [--server CONN] [--all] [--codepage N]\n"
            "       kvt-datadir export DIR PXDIR [--replace]\n"
            "       kvt-datadir copy SRCDIR DSTDIR [--server CONN]\n"
            "       kvt-datadir journal DIR [--since DATE]\n"
            "       kvt-datadir diff DIR_A DIR_B [--json]\n"
            "       kvt-datadir changes DIR [--since DATE] [--until DATE] [--user NAME] [-o FILE]\n"
            "       kvt-datadir apply FILE DIR [--dry-run] [--skip-conflicts]\n"
            "       kvt-datadir --help | --version\n"
            "  --server CONN   put the store on a PostgreSQL server: CONN is a libpq connection string\n"
            "                  (host=SERVER dbname=DATABASE, or postgresql://SERVER/DATABASE), no password;\n"
            "                  DIR then holds KVT3.pgconn instead of KVT3.sqlite\n"
            "  --demo          fill demo categories, reports, bands, controls and texts\n"
            "  --generate R,B,C add a category \"Bench\" of R reports x B bands x C controls\n"
            "  --protect       protect the tables with the editor's built-in password\n"
            "  --all           import every Paradox table of PXDIR, not only the seven of the editor\n"
            "  --codepage N    code page of tables whose header names none (default 1252)\n"
            "  --since DATE    only the changes from DATE on (2026-12-10 or 2026-12-10T13:30, local time)\n"
            "  --replace       replace the tables in PXDIR, keeping the old files as .bak\n"
            "  --help, -h      print this text\n"
            "  --version       print the version\n"
            "export also takes a DIR whose store is on a server.\n"
            "copy copies the store of SRCDIR (file or server) into DSTDIR: onto the server CONN names,\n"
            "or without --server into DSTDIR/KVT3.sqlite; all or nothing, verified row by row.\n"
            "journal prints the editor's changes to reports, bands and controls kept in DIR's store,\n"
            "oldest first, one change a line: time (UTC), user@host, table, row, field: old -> new.\n"
            "diff compares the report and text tables of two data directories (exit 0 equal, 1 differ,\n"
            "2 error); changes writes the journal's net changes of a span as a change set; apply brings\n"
            "one into DIR where DIR still holds the old values, all or nothing unless --skip-conflicts\n"
            "(exit 0 applied, 1 conflicts, nothing written, 2 refused).\n");
}

// import / export: Ctrl+C stops at the next row; the command then removes what it began.
namespace {
// The only thing the handler touches. The cancelled callbacks below poll it, so a signal ends the
// work at its next check rather than killing the process.
volatile std::sig_atomic_t interrupted = 0;
extern "C" void onInterrupt(int) {
    interrupted = 1;
}

/// Ctrl+C, a closed terminal and a shutdown's request all stop the work cleanly, leaving nothing.
void stopOnSignals() {
    // All three signals share one handler, so each of them is handled the same way: the flag is
    // set and the running command cleans up after itself.
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        std::signal(sig, onInterrupt);
}

// Prints the usage and gives the exit code 1 that every sub-command returns for malformed
// arguments.
int usageParadox() {
    printUsage(stderr);
    return 1;
}

// Flushed at once, so progress lines appear as they happen even when stdout is a pipe or a file.
void printLine(const QString &line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

/// Makes a store with make() in a temporary directory, then copies it onto the server into DIR.
QString viaTemporaryStore(const QString &dir, const QString &server,
                          const std::function<QString(const QString &)> &make) {
    // Refuses a DIR that already has a store before anything is created, so an existing directory
    // is left untouched.
    if (QString refused = kvt::datadir::alreadyHoldsStore(dir); !refused.isEmpty())
        return refused;
    // The work stays inside the target folder, where a later run finds and removes it should this
    // one die; never in the system's temporary folder.
    const bool madeDir = !QFileInfo::exists(dir);
    // madeDir is taken before this call, so the cleanup at the end removes DIR only when this run
    // created it.
    if (!QDir().mkpath(dir))
        return QStringLiteral("Cannot create directory '%1'").arg(dir);
    // Clears what earlier runs that died left in DIR before a new work folder is made there.
    kvt::datadir::removeDeadWork(dir);
    const QString work = kvt::datadir::workPath(dir, QStringLiteral("kvt-datadir"));
    // make() builds a complete file store under the work folder, and only a successful one is
    // copied onto the server.
    QString error = make(QDir(work).filePath(QStringLiteral("store")));
    if (error.isEmpty()) {
        kvt::datadir::CopyOptions c;
        c.server = server;
        // The copy can be stopped by Ctrl+C or SIGTERM/SIGHUP through the shared flag.
        c.cancelled = [] { return interrupted != 0; };
        error = kvt::datadir::copyStore(QDir(work).filePath(QStringLiteral("store")), dir, c);
    }
    // The work folder goes whether the copy succeeded or not, since the server now holds the store
    // or the run failed.
    QDir(work).removeRecursively();
    // On failure, a DIR this run made is removed whole; a DIR that existed before keeps its
    // contents.
    if (!error.isEmpty() && madeDir)
        QDir(dir).removeRecursively();
    return error;
}

/// kvt-datadir copy SRCDIR DSTDIR [--server CONN]; -1 when args are no copy command.
int runCopy(const QStringList &args) {
    if (args.isEmpty() || args[0] != QLatin1String("copy"))
        return -1;
    // Either exactly "copy SRC DST" (3 arguments) or "copy SRC DST --server CONN" (5, with the
    // flag in fourth place). Any other shape prints the usage.
    if (args.size() != 3 && !(args.size() == 5 && args[3] == QLatin1String("--server")))
        return usageParadox();
    kvt::datadir::CopyOptions o;
    if (args.size() == 5)
        o.server = args[4];
    o.progress = printLine;
    // Handlers are installed only after the arguments are checked, so a usage error never reaches
    // copyStore.
    o.cancelled = [] { return interrupted != 0; };
    stopOnSignals();
    const QString error = kvt::datadir::copyStore(args[1], args[2], o);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "kvt-datadir: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

// Returns -1 when args are not an import or export command.
int runParadox(const QStringList &args) {
    if (args.isEmpty() || (args[0] != QLatin1String("import") && args[0] != QLatin1String("export")))
        return -1;
    const bool import = args[0] == QLatin1String("import");
    // Both commands need two folders. For import they are PXDIR then DIR, for export DIR then
    // PXDIR.
    if (args.size() < 3)
        return usageParadox();
    kvt::datadir::ParadoxOptions o;
    QString server;
    // Options start after the two folders. A flag given to the wrong command, an unknown flag, or
    // --server or --codepage as the last word with no value all fall through to the usage.
    for (int i = 3; i < args.size(); ++i) {
        if (import && args[i] == QLatin1String("--server") && i + 1 < args.size())
            server = args[++i];
        else if (import && args[i] == QLatin1String("--all"))
            o.all = true;
        else if (import && args[i] == QLatin1String("--codepage") && i + 1 < args.size()) {
            bool ok = false;
            o.defaultCodePage = args[++i].toInt(&ok);
            // Rejects text that is not a number and values of zero or below, so "0" or "abc" print
            // the usage.
            if (!ok || o.defaultCodePage <= 0)
                return usageParadox();
        } else if (!import && args[i] == QLatin1String("--replace"))
            o.replace = true;
        else
            return usageParadox();
    }
    // Same output as printLine: one flushed line per step.
    o.progress = [](const QString &line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    };
    o.cancelled = [] { return interrupted != 0; };
    stopOnSignals();
    QString error;
    // An import onto a server first fills a local store in a work folder inside DIR, then copies
    // it as a whole, so a failed import leaves nothing on the server.
    if (import && !server.isEmpty()) {
        // Imported into a store of its own first, then copied onto the server as a whole.
        error = viaTemporaryStore(args[2], server, [&](const QString &tmp) {
            return kvt::datadir::importParadox(args[1], tmp, o);
        });
    } else {
        // args[1] and args[2] swap roles between the two commands: import reads PXDIR into DIR,
        // and export writes DIR out to PXDIR.
        error = import ? kvt::datadir::importParadox(args[1], args[2], o)
                       : kvt::datadir::exportParadox(args[1], args[2], o);
    }
    if (!error.isEmpty()) {
        std::fprintf(stderr, "kvt-datadir: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
/// journal DIR [--since DATE]; -1 when args are no journal command.
int runJournal(const QStringList &args) {
    if (args.isEmpty() || args[0] != QLatin1String("journal"))
        return -1;
    // Takes "journal DIR" or "journal DIR --since DATE"; the flag is checked below.
    if (args.size() != 2 && args.size() != 4)
        return usageParadox();
    QDateTime since;
    if (args.size() == 4) {
        if (args[2] != QLatin1String("--since"))
            return usageParadox();
        // A full date and time is tried first. Text that fails is tried as a day alone and taken
        // from that day's start in local time.
        since = QDateTime::fromString(args[3], Qt::ISODate);
        if (!since.isValid()) {
            const QDate day = QDate::fromString(args[3], Qt::ISODate);
            if (day.isValid())
                since = day.startOfDay();
        }
        if (!since.isValid()) {
            std::fprintf(stderr,
                         "kvt-datadir: --since needs a date as 2026-12-10 or 2026-12-10T13:30, not '%s'\n",
                         qPrintable(args[3]));
            return 1;
        }
    }
    try {
        // The database is tied to the session by its name, and PATH points it at DIR's store.
        kvt::Session session(QStringLiteral("JournalSession"));
        kvt::Database db(QStringLiteral("JournalDatabase"));
        db.setSessionName(QStringLiteral("JournalSession"));
        db.setParams({QStringLiteral("PATH=") + args[1]});
        db.open();
        // A store without the journal table has recorded no change. This is reported on stderr but
        // counts as success, exit 0.
        if (!db.store()->hasTable(QString::fromLatin1(kvt::journal::TableName))) {
            std::fprintf(stderr,
                         "kvt-datadir: the store of '%s' holds no journal yet (no change was posted)\n",
                         qPrintable(args[1]));
            return 0;
        }
        const QVector<kvt::journal::Entry> entries = kvt::journal::read(db.connection(), {}, {}, since);
        // Printed in reverse of the order read() returns them; the usage text describes the output
        // as oldest first.
        for (auto it = entries.crbegin(); it != entries.crend(); ++it)
            printLine(kvt::journal::line(*it));
        db.close();
    } catch (const kvt::EngineError &e) {
        std::fprintf(stderr, "kvt-datadir: %s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
/// diff, changes and apply; -1 when args are none of them.
int runChangeSets(const QStringList &args) {
    using Command = int (*)(const QStringList &, const kvt::datadir::CommandIo &);
    const QString name = args.value(0);
    // Picks the handler by the first argument. Any other name gives nullptr and so -1, and main()
    // then tries the next command.
    const Command command = name == QLatin1String("diff")      ? kvt::datadir::diffCommand
                            : name == QLatin1String("changes") ? kvt::datadir::changesCommand
                            : name == QLatin1String("apply")   ? kvt::datadir::applyCommand
                                                               : nullptr;
    if (!command)
        return -1;
    QTextStream out(stdout), err(stderr);
    // Output and errors go through Qt text streams, progress is empty by default, and cancellation
    // reads the shared signal flag.
    kvt::datadir::CommandIo io{&out, &err, {}, [] { return interrupted != 0; }};
    // Progress is shown only on a terminal. Each line ends in a carriage return, so the next one
    // overwrites it.
    if (isatty(STDERR_FILENO))
        io.progress = [](const QString &line) { std::fprintf(stderr, "%s\r", qPrintable(line)); };
    stopOnSignals();
    // The handler gets the whole argument list, command name included, and its return value is the
    // exit code.
    return command(args, io);
}
} // namespace

static int usage() {
    printUsage(stderr);
    return 1;
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // Help and version count only as the sole argument; anywhere else they fall through to the
    // usage.
    if (args.size() == 1 && (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h"))) {
        printUsage(stdout);
        return 0;
    }
    if (args.size() == 1 && args[0] == QLatin1String("--version")) {
        std::printf("kvt-datadir %s\n", KVT_VERSION);
        return 0;
    }
    // Each runner returns -1 when the first argument is not its command. The first one that claims
    // the arguments decides the exit code, and create is handled last.
    const int paradoxResult = runParadox(args);
    if (paradoxResult >= 0)
        return paradoxResult;
    const int journalResult = runJournal(args);
    if (journalResult >= 0)
        return journalResult;
    const int changeSetResult = runChangeSets(args);
    if (changeSetResult >= 0)
        return changeSetResult;
    const int copyResult = runCopy(args);
    if (copyResult >= 0)
        return copyResult;
    // Anything unclaimed by the runners, and create without a DIR, prints the usage and exits with
    // 1.
    if (args.size() < 2 || args[0] != QLatin1String("create"))
        return usage();
    const QString dir = args[1];
    kvt::datadir::Options options;
    QString server;
    for (int i = 2; i < args.size(); ++i) {
        // As in import, a trailing --server or --generate with no value is treated as an unknown
        // argument.
        if (args[i] == QLatin1String("--server") && i + 1 < args.size())
            server = args[++i];
        else if (args[i] == QLatin1String("--demo"))
            options.demo = true;
        else if (args[i] == QLatin1String("--protect"))
            options.protect = true;
        else if (args[i] == QLatin1String("--generate") && i + 1 < args.size()) {
            if (!kvt::datadir::parseGenerate(args[++i], options)) {
                std::fprintf(stderr, "kvt-datadir: --generate needs three positive numbers R,B,C\n");
                return 1;
            }
        } else
            return usage();
    }
    // Handlers go in only once all arguments are accepted.
    stopOnSignals();
    // Without --server the store file is created straight in DIR. With it, the store is built
    // aside and copied onto the server.
    const QString error = server.isEmpty() ? kvt::datadir::create(dir, options)
                                           : viaTemporaryStore(dir, server, [&](const QString &tmp) {
                                                 return kvt::datadir::create(tmp, options);
                                             });
    if (!error.isEmpty()) {
        std::fprintf(stderr, "kvt-datadir: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("kvt-datadir: created %s\n", qPrintable(dir));
    return 0;
}
