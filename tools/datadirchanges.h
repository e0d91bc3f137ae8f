#pragma once
// kvt-datadir changes: the journal's changes of a span written as a change set.
#include "tools/datadirdiff.h"
#include <QDateTime>

namespace kvt::datadir {

/// changes DIR [--since DATE] [--until DATE] [--user NAME] [-o FILE]. Returns 0 on success, 1 on a
/// failure (said on err).
int changesCommand(const QStringList &args, const CommandIo &io);

/// "2026-12-10" (its midnight) or "2026-12-10T13:30", local time; invalid when it reads as neither.
QDateTime parseDate(const QString &text);

} // namespace kvt::datadir
