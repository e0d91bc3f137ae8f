// Protection of tables by password: the store keeps a salted verifier per table, never the password.
#include "engine/session.h"
#include "engine/store.h"
#include <QCryptographicHash>
#include <QRandomGenerator>

namespace kvt {
namespace {

const char *ProtectTable = protection::TableName;

// Hashes the salt with the password, then rehashes 1000 times, appending the salt each round. The
// last SHA-256 comes out as 64 hex characters, which fits Verifier VARCHAR(128). The salt used is
// its hex text, both when storing and when checking.
QByteArray verifier(const QByteArray &salt, const QString &password) {
    QByteArray data = salt + password.toUtf8();
    for (int i = 0; i < 1000; ++i)
        data = QCryptographicHash::hash(data + salt, QCryptographicHash::Sha256);
    return data.toHex();
}

} // namespace

namespace protection {

// Creates the protection table on first use, then replaces any earlier entry for the table by a
// delete followed by an insert. The name is lowercased so that lookups ignore case.
void protectTable(Store &store, const QString &sqlTable, const QString &password) {
    const QString table = QString::fromLatin1(ProtectTable);
    const QString context = QStringLiteral("Cannot protect table '%1'").arg(sqlTable);
    store.execute(QStringLiteral("create table if not exists %1 (TableName VARCHAR(64) NOT NULL PRIMARY KEY, "
                                 "Salt VARCHAR(64), Verifier VARCHAR(128))")
                      .arg(table),
                  {}, context);
    // 16 random bytes from the system generator, kept as 32 hex characters.
    QByteArray salt(16, '\0');
    for (auto &c : salt)
        c = char(QRandomGenerator::system()->bounded(256));
    salt = salt.toHex();
    store.execute(QStringLiteral("delete from %1 where TableName = ?").arg(table), {sqlTable.toLower()},
                  context);
    store.execute(
        QStringLiteral("insert into %1 (TableName, Salt, Verifier) values (?, ?, ?)").arg(table),
        {sqlTable.toLower(), QString::fromLatin1(salt), QString::fromLatin1(verifier(salt, password))},
        context);
}

namespace {

/// The salt and verifier kept for a table; empty when it is not protected.
std::pair<QByteArray, QByteArray> kept(Store &store, const QString &sqlTable) {
    // Returns an empty pair when the protection table does not exist yet. The callback returns
    // false to stop after the first row.
    std::pair<QByteArray, QByteArray> out;
    if (!store.hasTable(QString::fromLatin1(ProtectTable)))
        return out;
    store.select(
        QStringLiteral("select Salt, Verifier from %1 where TableName = ?")
            .arg(QString::fromLatin1(ProtectTable)),
        {sqlTable.toLower()},
        [&](const QVector<QVariant> &r) {
            out = {r[0].toString().toLatin1(), r[1].toString().toLatin1()};
            return false;
        },
        QStringLiteral("Cannot read the protection of table '%1'").arg(sqlTable));
    return out;
}

} // namespace

bool isProtected(Store &store, const QString &sqlTable) {
    return !kept(store, sqlTable).second.isEmpty();
}

bool passwordFits(Store &store, const QString &sqlTable, const QString &password) {
    const auto [salt, stored] = kept(store, sqlTable);
    // A table with no stored verifier accepts any password, the empty one included.
    return stored.isEmpty() || verifier(salt, password) == stored;
}

} // namespace protection

} // namespace kvt
