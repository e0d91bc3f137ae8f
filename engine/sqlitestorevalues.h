#pragma once
// How the SQLite store moves values between its statements and the records: binding, reading a
// column as stored, and reading it as its field holds it (keeping the stored form where the two
// differ).
#include "engine/dataset.h"
#include <QString>
#include <QVariant>
#include <QVector>
#include <string>
#include <vector>

struct sqlite3_stmt;

namespace kvt::sqlitevalues {

/// Binds a value (1-based index): logicals as 0 or 1, texts as UTF-8.
void bindValue(sqlite3_stmt *st, int index, const QVariant &v);
/// What the record holds in a column: the stored form where one is kept, else the value.
void bindRecordValue(sqlite3_stmt *st, int index, const QVector<QVariant> &values,
                     const std::vector<StoredValue> &stored, int column);
/// A column as stored: integer, float, text, bytes or null.
QVariant columnValue(sqlite3_stmt *st, int col);
/// Columns as stored, row after row of one statement: a text repeated down a column (a report's
/// name on each of its controls) is decoded once and shared.
class ColumnReader {
public:
    explicit ColumnReader(int columns) : m_last(size_t(columns)) {}
    QVariant value(sqlite3_stmt *st, int col);

private:
    struct LastText {
        std::string bytes;
        QVariant value;
    };
    std::vector<LastText> m_last;
};
/// A column as its field holds it; where that is not exactly what is stored, the stored form is
/// added to stored.
QVariant fieldValue(sqlite3_stmt *st, int col, FieldType type, int index, std::vector<StoredValue> &stored);

} // namespace kvt::sqlitevalues
