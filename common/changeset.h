#pragma once
// Change sets: the net changes of a span of the edit journal, one entry per changed field, written
// as JSON that a person can review and version control can compare (one entry a line, in a fixed
// order), and read back for applying elsewhere.
#include "engine/journal.h"
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>

namespace kvt {
class Store;
}

namespace kvt::changeset {

/// The format version this program writes and the newest it reads.
constexpr int FormatVersion = 1;
constexpr const char *FormatName = "kvt-changeset";

/// One changed field of one row.
struct Entry {
    QString table;          // file name, "RepCtrl.DB"
    QStringList keyColumns; // primary key columns in key order
    QStringList keyValues;
    QString field;
    QVariant oldValue; // as the journal writes values; null for empty
    QVariant newValue;
    QString user;
    QString host;
    QDateTime time; // UTC, of the last change of the span
};

/// Where a change set came from.
struct Source {
    QString dir;   // the data directory, absolute
    QString host;  // the machine it was made on
    QString store; // the store's own name ("store '/data/KVT3.sqlite'")
};

struct ChangeSet {
    int version = FormatVersion;
    Source source;
    QVector<Entry> entries;
};

/// What a span of the journal keeps.
struct Span {
    QDateTime since; // invalid: from the start
    QDateTime until; // invalid: to the end
    QString user;    // empty: every user
    QString table;   // with key: one row only
    QString key;
    QStringList reports; // not empty: only the rows of these reports (by RepName)
};

/// The key text of the journal split by the key's columns ("RepName=Q1; RctGroup=G1" -> "Q1",
/// "G1"); false when it does not name them in order.
bool splitKey(const QString &keyText, const QStringList &keyColumns, QStringList &values);

/// The net changes of journal entries (any order): per field the old value before the first change
/// and the new value after the last, with the last change's author and time; a field changed back
/// drops out. keyColumns gives each table's key columns (by file name, any letter case); a row of a
/// table it does not know is kept with its key text as one value. Sorted by table, key and field.
QVector<Entry> netChanges(const QVector<journal::Entry> &journal, const Span &span,
                          const std::function<QStringList(const QString &table)> &keyColumns);

/// The change set of a store's journal over a span; dir names the data directory as its source.
/// An empty set when the store has no journal yet. Raises EngineError.
ChangeSet fromJournal(Store &store, const QString &dir, const Span &span);

/// The change set as text (see the README for the format).
QByteArray write(const ChangeSet &set);

/// Reads a change set. On failure returns false and names what is wrong (the entry by number and
/// row, where one is at fault); nothing of a set that fails is to be used.
bool read(const QByteArray &text, ChangeSet &set, QString &error);

/// "RepName=Q1; RctGroup=G1; RctName=X", as the journal keys rows.
QString keyText(const Entry &e);

/// A value as a person reads it: "(empty)" for none.
QString shown(const QVariant &v);

} // namespace kvt::changeset
