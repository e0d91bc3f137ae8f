#pragma once
// Sets up data directories for the editor: the store with its seven tables, demo rows, bench rows.
#include <QString>

namespace kvt::datadir {

struct Options {
    bool demo = false;
    bool protect = false;
    int benchReports = 0; // --generate R,B,C
    int benchBands = 0;
    int benchControls = 0;
};

/// Creates DIR (when missing) and the store in it. Refuses a directory that already holds a store.
/// Returns an empty text on success, else the reason.
QString create(const QString &dir, const Options &options);

/// The refusal for a directory that already holds a store (of either kind); empty when it holds none.
QString alreadyHoldsStore(const QString &dir);

/// Moves a finished store file into place and syncs the folder, so that after a power cut the
/// folder holds the old state or the new one. False when the rename fails.
bool moveIntoPlace(const QString &from, const QString &to);

/// Writes a file's or folder's data through to the disk; false (errno set) when that fails.
bool syncPath(const QString &path);

/// A path for a run's temporary work in dir: "<dir>/.<kind>-<process id>-<unique>", so that a
/// later run can tell a dead run's leftovers from a live one's.
QString workPath(const QString &dir, const QString &kind);
/// Removes from dir what runs that are no longer alive left there (never a live run's work).
void removeDeadWork(const QString &dir);

/// Parses "R,B,C"; false when malformed.
bool parseGenerate(const QString &text, Options &options);

} // namespace kvt::datadir
