#pragma once
// kvt-datadir apply: a change set brought into a data directory, three-way: a change is written
// where the directory still holds its old value, counts as applied where it holds the new one, and
// is a conflict anywhere else.
#include "tools/datadirdiff.h"

namespace kvt::datadir {

/// apply FILE DIR [--dry-run] [--skip-conflicts]. Returns 0 when applied (or nothing to do), 1 when
/// conflicts kept it from writing (or were skipped in a dry run's plan), 2 when the change set or
/// DIR is refused or a failure stopped it; on 1 and 2 nothing was written.
int applyCommand(const QStringList &args, const CommandIo &io);

/// Called after apply has read DIR's rows and before it writes (tests post there as an editor).
extern std::function<void()> afterApplyRead;

} // namespace kvt::datadir
