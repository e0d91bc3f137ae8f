/*
 * Reads a store table in key order, one batch of keyOrderBatchRows rows per statement. The first
 * statement orders by the key columns with a limit. Each later one binds the last key seen and
 * asks for greater keys, and reading ends when a batch comes back short. KeyOrderedRows pulls
 * these batches lazily into a queue that row() and next() walk, while readInKeyOrder runs the same
 * statements and hands each row straight on. rowsByKey fetches given keys in groups by joining the
 * table with a values list, and indexes the answers by keyText().
 */
#include "tools/keyorderedrows.h"

namespace kvt::datadir {

int keyOrderBatchRows = 20000;

namespace {
// Keys looked up per statement (fewer where the batches are made small).
int keysPerLookup() {
    // Clamped to 1..100: with 20000 rows a batch, 100 keys go into each lookup; with a batch of 3,
    // only 3.
    return qMax(1, qMin(100, keyOrderBatchRows));
}

QString selectHead(Store &store, const KeyOrderedRead &read) {
    QStringList cols;
    for (const QString &k : read.keyColumns)
        cols << store.quoted(k);
    // The values are appended as given, unquoted, since they are select expressions rather than
    // column names.
    cols << read.values;
    return QStringLiteral("select %1 from %2").arg(cols.join(QLatin1Char(',')), store.quoted(read.table));
}

QString readContext(Store &store, const KeyOrderedRead &read) {
    return QStringLiteral("Cannot read table '%1' of %2").arg(read.table, store.displayName());
}
} // namespace

KeyOrderedRows::KeyOrderedRows(Store &store, const KeyOrderedRead &read)
    : m_store(store), m_keyCount(int(read.keyColumns.size())) {
    QStringList keys, marks;
    for (const QString &k : read.keyColumns) {
        keys << store.inCodeOrder(store.quoted(k));
        marks << QStringLiteral("?");
    }
    const QString head = selectHead(store, read);
    const QString tail =
        QStringLiteral(" order by %1 limit %2").arg(keys.join(QLatin1Char(','))).arg(keyOrderBatchRows);
    m_first = head + tail;
    // Both the order by and the row-value comparison use the inCodeOrder keys, so they agree on
    // the order. With keys a and b, a later batch binds the last row's a and b and asks for "(a,b)
    // > (?,?)".
    m_after =
        head +
        QStringLiteral(" where (%1) > (%2)").arg(keys.join(QLatin1Char(',')), marks.join(QLatin1Char(','))) +
        tail;
    m_context = readContext(store, read);
}

const QVector<QVariant> *KeyOrderedRows::row() {
    // Fetches only once the queue is drained, so the pointer returned stays valid until next()
    // removes that row.
    if (m_rows.empty() && !m_done)
        fetch();
    return m_rows.empty() ? nullptr : &m_rows.front();
}

void KeyOrderedRows::next() {
    if (!m_rows.empty())
        m_rows.pop_front();
}

void KeyOrderedRows::fetch() {
    int n = 0;
    m_store.select(
        m_lastKey.isEmpty() ? m_first : m_after, m_lastKey,
        [&](const QVector<QVariant> &r) {
            m_rows.push_back(r);
            ++n;
            return true;
        },
        m_context);
    // A short batch is the last one. A table whose size is a multiple of the batch ends one fetch
    // later, on an empty batch, and row() then returns null.
    if (n < keyOrderBatchRows)
        m_done = true;
    // The next batch starts after this one's last key.
    if (!m_rows.empty())
        m_lastKey = QVariantList(m_rows.back().begin(), m_rows.back().begin() + m_keyCount);
}

void readInKeyOrder(Store &store, const KeyOrderedRead &read,
                    const std::function<void(const QVector<QVariant> &)> &onRow) {
    const KeyOrderedRows statements(store, read);
    const int nk = int(read.keyColumns.size());
    QVariantList lastKey;
    // Loops while the previous batch was full. With 20000 rows a batch and 40000 rows, the third
    // statement returns nothing and ends the loop.
    for (int n = keyOrderBatchRows; n == keyOrderBatchRows;) {
        n = 0;
        // A copy, so the bound key stays fixed while the callback overwrites lastKey during this
        // same select.
        const QVariantList after = lastKey;
        store.select(
            after.isEmpty() ? statements.firstBatch() : statements.batchAfter(), after,
            [&](const QVector<QVariant> &r) {
                onRow(r);
                // Only the row that fills the batch, its last one, sets the key the next statement
                // starts after.
                if (++n == keyOrderBatchRows)
                    lastKey = QVariantList(r.begin(), r.begin() + nk);
                return true;
            },
            statements.context());
    }
}

QString keyText(const QVector<QVariant> &row, int keyCount) {
    QString text;
    for (int i = 0; i < keyCount; ++i) {
        if (i > 0)
            text += QChar(0); // no key value holds it
        text += row[i].toString();
    }
    return text;
}

QString rowsOfKeys(Store &store, const QString &table, const QStringList &keyColumns, int count) {
    QStringList marks, match;
    for (int k = 0; k < keyColumns.size(); ++k) {
        marks << QStringLiteral("?");
        // column1, column2 and so on are the names both SQLite and PostgreSQL give to the columns
        // of a values list.
        match << QStringLiteral("t.%1 = v.column%2").arg(store.quoted(keyColumns[k])).arg(k + 1);
    }
    const QString one = QLatin1Char('(') + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    QStringList all;
    for (int i = 0; i < count; ++i)
        all << one;
    return QStringLiteral(" from %1 t join (values %2) v on %3")
        .arg(store.quoted(table), all.join(QLatin1Char(',')), match.join(QStringLiteral(" and ")));
}

QHash<QString, QVector<QVariant>> rowsByKey(Store &store, const KeyOrderedRead &read,
                                            const QVector<QVector<QVariant>> &keys) {
    QHash<QString, QVector<QVariant>> out;
    const int nk = int(read.keyColumns.size());
    QStringList cols;
    for (const QString &k : read.keyColumns)
        cols << QStringLiteral("t.") + store.quoted(k);
    for (const QString &v : read.values)
        cols << QStringLiteral("t.") + v;
    const QString head = QStringLiteral("select ") + cols.join(QLatin1Char(','));
    const QString context = readContext(store, read);
    const int perLookup = keysPerLookup();
    // Keys go in groups of perLookup. With 250 keys at 100, the statements cover keys 0-99,
    // 100-199 and 200-249, each binding every key's values in turn.
    for (qsizetype from = 0; from < keys.size(); from += perLookup) {
        const qsizetype to = qMin(keys.size(), from + perLookup);
        QVariantList binds;
        for (qsizetype i = from; i < to; ++i)
            for (int k = 0; k < nk; ++k)
                binds << keys[i][k];
        store.select(
            head + rowsOfKeys(store, read.table, read.keyColumns, int(to - from)), binds,
            [&](const QVector<QVariant> &r) {
                // Each row is indexed by its own key values, so a requested key with no row is
                // simply absent from the result.
                out.insert(keyText(r, nk), r);
                return true;
            },
            context);
    }
    return out;
}

} // namespace kvt::datadir
