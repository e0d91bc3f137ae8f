/*
 * Decodes the built-in password with a key table filled from the key seed, then applies it to
 * every table listed by the report schema.
 */
#include "datamodule/protect.h"
#include "datamodule/crypto.h"
#include "engine/session.h"
#include "reportdef/schema.h"
#include <array>

namespace kvt {

QString builtInTablePassword() {
    std::array<unsigned char, 256> table{};
    crypto::keyTableInit(table.data(), crypto::keySeed());
    QByteArray plain = crypto::cryptDecode(QByteArray(crypto::builtInPassword()), table.data());
    QString password = QString::fromLatin1(plain);
    // The decoded bytes are wiped here; only the QString made from them is returned.
    crypto::wipe(plain);
    return password;
}

void protectAllTables(Store &store) {
    const QString password = builtInTablePassword();
    for (const auto &def : reportdef::allTables())
        protection::protectTable(store, def.sqlName, password);
}

} // namespace kvt
