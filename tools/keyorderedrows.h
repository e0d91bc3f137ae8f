#pragma once
// A table read in key order a batch at a time, so that a table of millions of rows is compared
// without being held whole; and rows fetched by their keys.
#include "engine/store.h"
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <deque>
#include <functional>

namespace kvt::datadir {

/// Rows read per statement (tests make it small).
extern int keyOrderBatchRows;

/// What is read of a table: the key's columns first, then the values, as select expressions
/// (quoted columns, or a store's row digest).
struct KeyOrderedRead {
    QString table; // as the store names it
    QStringList keyColumns;
    QStringList values;
};

/// The rows of a table in key order (texts by their characters' codes, as both store kinds list
/// them), a batch per statement.
class KeyOrderedRows {
public:
    KeyOrderedRows(Store &store, const KeyOrderedRead &read);
    /// The current row (the key's values, then the values), null at the end. Raises EngineError.
    const QVector<QVariant> *row();
    void next();

    /// The statements: the first batch, and the one after the key bound.
    const QString &firstBatch() const { return m_first; }
    const QString &batchAfter() const { return m_after; }
    const QString &context() const { return m_context; }

private:
    void fetch();
    Store &m_store;
    int m_keyCount;
    QString m_first, m_after, m_context;
    std::deque<QVector<QVariant>> m_rows;
    QVariantList m_lastKey;
    bool m_done = false;
};

/// Reads every row of the table in key order, as KeyOrderedRows does, handing each to onRow
/// without keeping it. Raises EngineError.
void readInKeyOrder(Store &store, const KeyOrderedRead &read,
                    const std::function<void(const QVector<QVariant> &)> &onRow);

/// The from clause that picks the rows of count keys (bound in order, a key's values together),
/// the table named t: a join with a list of values, which both kinds of store answer through the
/// key's index (an "or" of equalities costs a server more to plan than to run).
QString rowsOfKeys(Store &store, const QString &table, const QStringList &keyColumns, int count);

/// A key as one text, for finding a row by it.
QString keyText(const QVector<QVariant> &row, int keyCount);

/// The rows of the keys given (each the key's values), a batch per statement, by keyText().
/// Raises EngineError.
QHash<QString, QVector<QVariant>> rowsByKey(Store &store, const KeyOrderedRead &read,
                                            const QVector<QVector<QVariant>> &keys);

} // namespace kvt::datadir
