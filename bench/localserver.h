/*
 * Builds a PostgreSQL cluster in a fresh temporary folder, starts it for the bench, and stops and
 * deletes it when the object goes out of scope. The constructor sets up in a fixed order: find the
 * binaries, make the folder, give it to nobody when running as root, run initdb, then start the
 * server. If no binaries are found it returns with available() false; a failure after that step
 * goes to fail(). Every tool is started through run(), which switches to nobody under root.
 * Callers check available() first, then connect through conninfo() or socketPath().
 */
#pragma once
// A throwaway PostgreSQL server for the cases that measure a server store.
#include "bench/fixture.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <unistd.h>

namespace bench {

/// A PostgreSQL cluster in a temporary folder, listening on a Unix socket there only; as root the
/// server runs as "nobody" (initdb refuses root).
class LocalServer {
public:
    LocalServer() {
        // Each version folder that holds an initdb overwrites m_bin, so the last one in the
        // listing's order wins.
        for (const QString &v :
             QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (QFile::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(v)))
                m_bin = QStringLiteral("/usr/lib/postgresql/%1/bin/").arg(v);
        if (m_bin.isEmpty())
            return;
        // mkdtemp replaces the six X characters in place, so tmpl holds the created path
        // afterwards; the folder is made readable only by its owner.
        QByteArray tmpl("/tmp/kvt-pgbench.XXXXXX");
        if (!mkdtemp(tmpl.data()))
            fail(QStringLiteral("cannot make a folder for the server"));
        m_dir = QString::fromLocal8Bit(tmpl);
        // Under root, run() starts every tool as nobody, and the folder is private to its owner,
        // so nobody must own it to create the data folder, the log and the socket in it.
        if (geteuid() == 0 &&
            QProcess::execute(QStringLiteral("chown"), {QStringLiteral("nobody"), m_dir}) != 0)
            fail(QStringLiteral("cannot hand the server folder to nobody"));
        // Trust authentication for user kvt matches conninfo(), which carries no password; the
        // encoding and --no-locale keep the cluster independent of the host's locale settings.
        if (run(QStringLiteral("initdb"),
                {QStringLiteral("-D"), m_dir + QStringLiteral("/data"), QStringLiteral("-A"),
                 QStringLiteral("trust"), QStringLiteral("-U"), QStringLiteral("kvt"), QStringLiteral("-E"),
                 QStringLiteral("UTF8"), QStringLiteral("--no-locale")}) != 0)
            fail(QStringLiteral("initdb failed"));
        // listen_addresses='' turns off TCP and -k puts the socket in m_dir, which is why
        // conninfo() names a folder as host. -w makes pg_ctl wait until the server accepts
        // connections.
        if (run(QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), m_dir + QStringLiteral("/data"), QStringLiteral("-l"),
                 m_dir + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("-s"),
                 QStringLiteral("-o"), QStringLiteral("-c listen_addresses='' -k %1").arg(m_dir),
                 QStringLiteral("start")}) != 0)
            fail(QStringLiteral("the server did not start; see %1/server.log").arg(m_dir));
        // Set only after a successful start, so the destructor never tries to stop a server that
        // did not start.
        m_started = true;
    }
    ~LocalServer() {
        if (m_started)
            run(QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), m_dir + QStringLiteral("/data"), QStringLiteral("-m"),
                 QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("-s"), QStringLiteral("stop")});
        // Removes the data and the log even when start-up failed partway through.
        if (!m_dir.isEmpty())
            QDir(m_dir).removeRecursively();
    }
    bool available() const { return m_started; }
    // No port is set, so the socket file carries the default port number 5432.
    QString socketPath() const { return m_dir + QStringLiteral("/.s.PGSQL.5432"); }
    QString conninfo() const { return QStringLiteral("host=%1 user=kvt dbname=postgres").arg(m_dir); }

private:
    // Returns the tool's exit code, or -1 if it crashed; the output of both channels is merged and
    // not read.
    int run(const QString &tool, const QStringList &args) {
        QProcess p;
        // The working folder is one that nobody owns, since under root the tool runs as nobody.
        p.setWorkingDirectory(m_dir);
        p.setProcessChannelMode(QProcess::MergedChannels);
        if (geteuid() == 0)
            p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("nobody"),
                                                           QStringLiteral("--"), m_bin + tool} +
                                                   args);
        else
            p.start(m_bin + tool, args);
        // Waits up to 120000 ms, that is two minutes, for each tool.
        p.waitForFinished(120000);
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    QString m_bin;
    QString m_dir;
    bool m_started = false;
};

} // namespace bench
