#pragma once
// What diff, changes and apply share: a data directory's store opened for them, values as the
// user sees them, and rows named as the editor names them (report, band, control by its label).
#include "engine/store.h"
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace kvt::datadir {

/// The store of DIR, opened through the editor's own factory. Raises EngineError naming DIR.
std::unique_ptr<Store> openDirectoryStore(const QString &dir);

/// The field type (engine numbering) of a stored column.
int columnType(const StoredColumn &column);

/// A value as the editor shows it: "True"/"False", whole numbers without a decimal point, others
/// with up to 15 digits, "(empty)" for none.
QString shownValue(const QVariant &value, int type);

/// The value as the journal writes it (null for none); compared with a change set's values.
QVariant journalValue(const QVariant &value, int type);

/// A change set's value (journal text) as the column's type holds it; false when it does not read.
bool storedValue(const QVariant &text, int type, QVariant &value);

/// The field captions of the text table TextField (by field name, lower case), empty when the store
/// has none.
QHash<QString, QString> fieldCaptions(Store &store);

/// A column's caption: the text table's label when it gives one, else the column's name.
QString captionOf(const QHash<QString, QString> &captions, const QString &column);

/// The report a row belongs to (empty for the text tables).
QString reportOf(const QStringList &keyColumns, const QStringList &keyValues);

/// A row as the user knows it: "report", "band "Head"", "control "Company" (RepCompName, group
/// G1)", "text "RctWidth" of TextField.DB".
QString rowName(const QString &table, const QStringList &keyColumns, const QStringList &keyValues,
                const QHash<QString, QString> &captions);

/// The table's file name in the suite ("RepCtrl" -> "RepCtrl.DB").
QString fileName(const QString &table);

} // namespace kvt::datadir
