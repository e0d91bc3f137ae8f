#pragma once
// Internal to the Paradox import and export: how Paradox field types and the store's declared
// column types map onto each other, and what the editor needs of its seven tables.
#include "paradox/paradox.h"
#include "reportdef/schema.h"
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace kvt::datadir {

struct ParadoxOptions;

/// A refusal or failure of an import or export, in the user's words.
struct Failure {
    QString message;
};

/// Throws Failure when the user asked to stop.
void checkCancel(const ParadoxOptions &o);
/// One progress line, when anyone listens.
void say(const ParadoxOptions &o, const QString &line);

/// The store's declared type for a Paradox field.
QString storeTypeOf(const paradox::Field &f);

/// What the editor needs of one of its tables: column types, primary key and indexes as `create` makes them.
struct Needs {
    std::vector<std::pair<QString, QString>> columns; // name, declared type
    QStringList primaryKey;
    QStringList indexStatements;
};
Needs needsOf(const reportdef::TableDef &t);

/// Whether a Paradox field of the given type can fill a column the editor declares so.
bool compatible(const QString &declared, int type);

/// The Paradox field for a store column without a recorded structure; throws Failure for a type
/// that has no Paradox form.
paradox::Field paradoxFieldOf(const QString &name, const QString &declared, const QString &table);

/// The file in dir whose name equals name without regard to case; empty when none.
QString findFile(const QString &dir, const QString &name);

} // namespace kvt::datadir
