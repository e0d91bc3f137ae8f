// Sessions: the named owners of databases, with their directories and passwords.
#include "engine/session.h"
#include "engine/errors.h"
#include <QFileInfo>

namespace kvt {
namespace {

// Sessions are registered by lowercased name, so find ignores case. The function-local static is
// built on first use.
QHash<QString, Session *> &sessions() {
    static QHash<QString, Session *> s;
    return s;
}

// An empty directory is accepted without a check.
void checkDirectory(const QString &what, const QString &dir) {
    if (!dir.isEmpty() && !QFileInfo(dir).isDir())
        throw EngineError(QStringLiteral("%1 '%2' is not an existing directory").arg(what, dir));
}

} // namespace

Session::Session(const QString &name) {
    setSessionName(name);
}

Session::~Session() {
    close();
    // The entry is removed only if it still points here, since another session may have taken the
    // name since.
    if (!m_name.isEmpty() && sessions().value(m_name.toLower()) == this)
        sessions().remove(m_name.toLower());
}

void Session::setSessionName(const QString &name) {
    if (!m_name.isEmpty() && sessions().value(m_name.toLower()) == this)
        sessions().remove(m_name.toLower());
    m_name = name;
    // A later session with the same name, in any case, replaces the earlier one in the registry.
    if (!m_name.isEmpty())
        sessions().insert(m_name.toLower(), this);
}

void Session::setNetFileDir(const QString &dir) {
    if (m_open)
        throw EngineError(QStringLiteral("Cannot change the network control directory of an open session"));
    m_netFileDir = dir;
}

void Session::setPrivateDir(const QString &dir) {
    if (m_open)
        throw EngineError(QStringLiteral("Cannot change the private directory of an open session"));
    m_privateDir = dir;
}

void Session::open() {
    if (m_open)
        return;
    // The directories are checked only when the session opens, since their setters refuse changes
    // while it is open.
    checkDirectory(QStringLiteral("Network control directory"), m_netFileDir);
    checkDirectory(QStringLiteral("Private directory"), m_privateDir);
    m_open = true;
}

void Session::close() {
    if (!m_open)
        return;
    // Closes every database whose session is this one before marking the session closed.
    const auto all = Database::all();
    for (Database *db : all)
        if (db->session() == this)
            db->close();
    m_open = false;
}

void Session::addPassword(const QString &password) {
    if (password.isEmpty())
        return;
    // Empty passwords are ignored; longer ones are cut to 255 characters.
    m_passwords.append(password.left(255));
}

void Session::removeAllPasswords() {
    m_passwords.clear();
}

Session *Session::find(const QString &name) {
    return sessions().value(name.toLower(), nullptr);
}

} // namespace kvt
