#pragma once
// kvt-datadir diff: what differs between the report and text tables of two data directories.
#include <QString>
#include <QStringList>
#include <functional>

class QTextStream;

namespace kvt::datadir {

struct CommandIo {
    QTextStream *out = nullptr;
    QTextStream *err = nullptr;
    std::function<void(const QString &)> progress; // long work's progress; may be empty
    std::function<bool()> cancelled;               // polled while working; may be empty
};

/// diff DIR_A DIR_B [--json]: the rows only in A, only in B, and the fields that differ, grouped by
/// report. Returns 0 when equal, 1 when they differ, 2 on an error (as diff(1)).
int diffCommand(const QStringList &args, const CommandIo &io);

} // namespace kvt::datadir
