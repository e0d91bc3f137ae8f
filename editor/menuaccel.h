#pragma once
// Accelerator letters for menu entries whose texts come from the text tables or from data.
#include <QList>

class QAction;

namespace kvt {

/// Gives every entry without an accelerator one not used by another entry: the first letter of one
/// of its words if free, else any free letter or digit of it. Entries that have one keep it.
void giveAccelerators(const QList<QAction *> &actions);

} // namespace kvt
