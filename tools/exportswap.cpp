#include "tools/exportswap.h"
#include "tools/datadir.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvt::datadir {
namespace {

constexpr const char *Heading = "kvt-datadir export swap";

QByteArray native(const QString &path) {
    return QFile::encodeName(path);
}

/// Whether a name is taken, by anything (a link pointing nowhere included).
bool present(const QString &path) {
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0;
}

QString systemError(int error) {
    if (error == ENOSPC || error == EDQUOT)
        return QStringLiteral("the disk is full");
    return QString::fromLocal8Bit(std::strerror(error));
}

// Test seam: with KVT_DATADIR_KILL_AT_RENAME=N in its environment the process kills itself (SIGKILL,
// as a crash or a power cut stops it) just before its Nth rename of a swap, the manifest's counted,
// so that tests can stop an export at every step. Without it nothing happens.
void killSeam() {
    static const int at = qEnvironmentVariableIntValue("KVT_DATADIR_KILL_AT_RENAME");
    static int count = 0;
    if (at > 0 && ++count == at)
        ::raise(SIGKILL);
}

/// One move, with the folders it touched synced, so that a later move never reaches the disk first.
bool moveSynced(const QString &folder, const SwapMove &m) {
    killSeam();
    const QString from = QDir(folder).filePath(m.from), to = QDir(folder).filePath(m.to);
    if (::rename(native(from).constData(), native(to).constData()) != 0)
        return false;
    const QString a = QFileInfo(from).absolutePath(), b = QFileInfo(to).absolutePath();
    syncPath(b);
    if (a != b)
        syncPath(a);
    return true;
}

/// Makes the moves in order; the index of the one that failed (errno set), or -1.
int makeMoves(const QString &folder, const std::vector<SwapMove> &moves) {
    for (size_t i = 0; i < moves.size(); ++i)
        if (!moveSynced(folder, moves[i]))
            return int(i);
    return -1;
}

/// The moves that undo the first n of moves.
std::vector<SwapMove> undoing(const std::vector<SwapMove> &moves, size_t n) {
    std::vector<SwapMove> back;
    for (size_t i = n; i-- > 0;)
        back.push_back({moves[i].to, moves[i].from});
    return back;
}

/// Whether the moves can all be made in order: each source there and each target free, counting
/// the moves before it.
bool possible(const QString &folder, const std::vector<SwapMove> &moves) {
    QHash<QString, bool> changed;
    auto there = [&](const QString &name) {
        const auto it = changed.constFind(name);
        return it != changed.constEnd() ? *it : present(QDir(folder).filePath(name));
    };
    for (const SwapMove &m : moves) {
        if (!there(m.from) || there(m.to))
            return false;
        changed[m.from] = false;
        changed[m.to] = true;
    }
    return true;
}

struct Manifest {
    qint64 process = 0;
    QString work; // the run's work folder, by name
    std::vector<SwapMove> moves;
};

QByteArray text(const Manifest &m) {
    QByteArray out = QByteArray(Heading) + "\nprocess " + QByteArray::number(m.process) + "\nwork " +
                     m.work.toUtf8() + '\n';
    for (const SwapMove &s : m.moves)
        out += "move\t" + s.from.toUtf8() + '\t' + s.to.toUtf8() + '\n';
    return out + "end\n";
}

/// A name a manifest may give: one in the folder or in the run's work folder, nothing beyond.
bool allowedName(const QString &name, const QString &work) {
    auto plain = [](const QString &n) {
        return !n.isEmpty() && n != QLatin1String(".") && n != QLatin1String("..") &&
               n != QLatin1String(SwapManifestName) && !n.contains(QLatin1Char('/'));
    };
    const int slash = name.indexOf(QLatin1Char('/'));
    return slash < 0 ? plain(name) : name.left(slash) == work && plain(name.mid(slash + 1));
}

bool parse(const QByteArray &bytes, Manifest &m) {
    static const QRegularExpression workName(QStringLiteral("^\\.kvt-export-\\d+-[0-9a-f]+$"));
    const QList<QByteArray> lines = bytes.split('\n');
    // Heading, process, work, the moves, "end", and the empty rest after the last line break.
    if (lines.size() < 5 || lines[0] != Heading || !lines[1].startsWith("process ") ||
        !lines[2].startsWith("work ") || lines[lines.size() - 2] != "end" || !lines.last().isEmpty())
        return false;
    bool ok = false;
    m.process = lines[1].mid(8).toLongLong(&ok);
    m.work = QString::fromUtf8(lines[2].mid(5));
    if (!ok || m.process <= 0 || !workName.match(m.work).hasMatch())
        return false;
    for (int i = 3; i < lines.size() - 2; ++i) {
        const QList<QByteArray> parts = lines[i].split('\t');
        if (parts.size() != 3 || parts[0] != "move")
            return false;
        SwapMove s{QString::fromUtf8(parts[1]), QString::fromUtf8(parts[2])};
        if (!allowedName(s.from, m.work) || !allowedName(s.to, m.work))
            return false;
        m.moves.push_back(s);
    }
    return true;
}

bool alive(qint64 process) {
    return process != QCoreApplication::applicationPid() &&
           (::kill(pid_t(process), 0) == 0 || errno != ESRCH);
}

QString busy(const QString &folder, qint64 process) {
    return QStringLiteral(
               "'%1' is being replaced by another run of kvt-datadir (process %2); nothing was changed")
        .arg(folder)
        .arg(process);
}

/// Removes the manifest once the moves are made or undone, and the run's work folder with it.
void finish(const QString &folder, const QString &work) {
    syncPath(folder);
    QFile::remove(QDir(folder).filePath(QString::fromLatin1(SwapManifestName)));
    syncPath(folder);
    if (!work.isEmpty())
        QDir(QDir(folder).filePath(work)).removeRecursively();
}

} // namespace

SwapResult swapIntoPlace(const QString &folder, const QString &work, const std::vector<SwapMove> &moves) {
    const QString where = QFileInfo(folder).absoluteFilePath();
    const QString manifest = QDir(folder).filePath(QString::fromLatin1(SwapManifestName));
    // The manifest is written whole and synced in the work folder, then moved beside the tables.
    const QString staged = QDir(work).filePath(QString::fromLatin1(SwapManifestName));
    {
        const QByteArray bytes =
            text({QCoreApplication::applicationPid(), QFileInfo(work).fileName(), moves});
        QFile f(staged);
        const bool written = f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush() &&
                             ::fsync(f.handle()) == 0;
        const int error = errno;
        if (!written)
            return {QStringLiteral("Cannot write '%1' in '%2': %3. Nothing was changed.")
                        .arg(QString::fromLatin1(SwapManifestName), where, systemError(error))};
    }
    killSeam();
    // Never over another run's manifest.
    int placed = ::renameat2(AT_FDCWD, native(staged).constData(), AT_FDCWD, native(manifest).constData(),
                             RENAME_NOREPLACE);
    if (placed != 0 && (errno == EINVAL || errno == ENOSYS) && !present(manifest))
        placed = ::rename(native(staged).constData(), native(manifest).constData()); // no such flag here
    if (placed != 0) {
        const int error = errno;
        if (error == EEXIST)
            return {
                QStringLiteral("'%1' is being replaced by another run of kvt-datadir; nothing was changed")
                    .arg(folder)};
        return {QStringLiteral("Cannot write '%1' in '%2': %3. Nothing was changed.")
                    .arg(QString::fromLatin1(SwapManifestName), where, systemError(error))};
    }
    syncPath(folder);

    const int failed = makeMoves(folder, moves);
    if (failed < 0) {
        finish(folder, QString());
        return {};
    }
    const QString reason = QStringLiteral("Cannot rename '%1' to '%2' (%3)")
                               .arg(QDir(folder).filePath(moves[size_t(failed)].from),
                                    QDir(folder).filePath(moves[size_t(failed)].to), systemError(errno));
    if (makeMoves(folder, undoing(moves, size_t(failed))) < 0) {
        finish(folder, QString());
        return {reason + QStringLiteral("; the old tables are left as they were")};
    }
    return {reason +
                QStringLiteral("; the tables are partly moved: the next export or import on '%1' finishes or "
                               "undoes the move")
                    .arg(folder),
            true};
}

QString recoverSwap(const QString &folder, QString *said) {
    said->clear();
    const QString path = QDir(folder).filePath(QString::fromLatin1(SwapManifestName));
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0) {
        removeDeadWork(folder);
        return QString();
    }
    const QString stopped =
        QStringLiteral("'%1' holds %2, the list of moves of an export --replace that was stopped, but ")
            .arg(folder, QString::fromLatin1(SwapManifestName));
    const QString look = QStringLiteral("; nothing was changed. Compare the tables with the files it names, "
                                        "then remove it");
    if (!S_ISREG(st.st_mode))
        return stopped + QStringLiteral("it is not a plain file") + look;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return stopped + QStringLiteral("it cannot be read (%1)").arg(f.errorString()) + look;
    Manifest m;
    if (!parse(f.read(1 << 20), m))
        return stopped + QStringLiteral("it cannot be followed") + look;
    if (alive(m.process))
        return busy(folder, m.process);

    // How far the run got: every target is free until its move is made, and stays taken after.
    size_t made = 0;
    while (made < m.moves.size() && present(QDir(folder).filePath(m.moves[made].to)))
        ++made;
    const std::vector<SwapMove> rest(m.moves.begin() + qsizetype(made), m.moves.end());
    const std::vector<SwapMove> back = undoing(m.moves, made);
    // The new tables were whole and synced before the first move: finish when they are all there.
    const bool forward = possible(folder, rest);
    if (!forward && !possible(folder, back))
        return stopped + QStringLiteral("the files it names have changed since") + look;
    const std::vector<SwapMove> &todo = forward ? rest : back;
    const int failed = makeMoves(folder, todo);
    if (failed >= 0)
        return stopped +
               QStringLiteral("moving '%1' to '%2' fails (%3)")
                   .arg(todo[size_t(failed)].from, todo[size_t(failed)].to, systemError(errno)) +
               QStringLiteral("; run the command again once that is mended");
    finish(folder, m.work);
    removeDeadWork(folder);
    *said =
        forward
            ? QStringLiteral("'%1': an earlier export --replace was stopped while moving the tables; its "
                             "moves are now finished (the new tables in place, the old ones kept as .bak)")
                  .arg(folder)
            : QStringLiteral("'%1': an earlier export --replace was stopped while moving the tables; its "
                             "moves are now undone (the old tables back as they were)")
                  .arg(folder);
    return QString();
}

} // namespace kvt::datadir
