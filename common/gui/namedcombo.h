#pragma once
// Combo boxes announced by their name, with what they show as their value.
class QComboBox;
class QObject;

namespace kvt {

/// Qt announces a combo box on Linux by the item it shows, whatever its accessible name. After this
/// call the combo is announced by its accessible name (else the label that names it) and what it
/// shows is its value, on every platform. Call before the combo is first shown.
void announceByName(QComboBox *combo);

/// Drops the accessibility interface Qt keeps for object, so that the next one asked for is made
/// again by the factories (after a property they look at has changed).
void forgetAccessibleInterface(QObject *object);

} // namespace kvt
