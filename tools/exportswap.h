#pragma once
// Moves an export's new tables into place so that a run stopped at any point (a kill, a power cut)
// leaves the folder with the whole old set or, once the next run has looked, the whole new set.
// The moves are listed in a manifest in the folder before the first one is made; the next run that
// finds the manifest finishes them, or undoes them where they cannot be finished.
#include <QString>
#include <vector>

namespace kvt::datadir {

/// The manifest of a swap under way, in the folder whose tables it replaces.
constexpr const char *SwapManifestName = ".kvt-export-swap";

/// One rename, both names relative to the folder ("name" or "<work folder>/name").
struct SwapMove {
    QString from;
    QString to;
};

struct SwapResult {
    QString error;        // empty when every move was made
    bool pending = false; // the manifest stays: the next run finishes or undoes the moves
};

/// Makes the moves in order, each synced to disk, with the manifest in place until the last is made.
/// work: the run's work folder inside folder (its files are synced already). On a failed rename the
/// moves made are undone.
SwapResult swapIntoPlace(const QString &folder, const QString &work, const std::vector<SwapMove> &moves);

/// Finishes or undoes the swap a stopped run left in folder, and removes what dead runs left there.
/// said: one line for the user on what was done (empty when there was nothing to do). Returns the
/// reason when the folder must not be used now (a live run's swap, a manifest that cannot be followed).
QString recoverSwap(const QString &folder, QString *said);

} // namespace kvt::datadir
