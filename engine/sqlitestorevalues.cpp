/*
 * Moves values between SQLite statements and records in three ways: bindValue writes a QVariant,
 * columnValue and ColumnReader read a column as SQLite stores it, and fieldValue reads a column as
 * a field of a given FieldType holds it. When fieldValue's result would not write back the same
 * stored value, it appends a StoredValue (column, kind, number or bytes, readable flag) to the
 * caller's vector. bindRecordValue checks that vector first when writing, so a record written back
 * keeps the stored form rather than its converted value.
 */
#include "engine/sqlitestorevalues.h"
#include <QLocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <sqlite3.h>

namespace kvt::sqlitevalues {

// Coerces a value read as stored to the field's Qt type: integer kinds to qint32, numeric kinds to
// double, booleans to bool, binary kinds to QByteArray and all others to QString; null stays null.
static QVariant normalised(FieldType type, const QVariant &raw) {
    if (raw.isNull())
        return QVariant();
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
        return qint32(raw.toLongLong());
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        return raw.toDouble();
    case ftBoolean:
        // A text boolean is true only for "True" in any case or "1" after trimming; any other
        // text, "yes" included, gives false.
        if (raw.typeId() == QMetaType::QString) {
            const QString s = raw.toString().trimmed();
            return s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1");
        }
        return raw.toLongLong() != 0;
    case ftBlob:
    case ftGraphic:
    case ftBytes:
    case ftVarBytes:
    case ftTypedBinary:
        return raw.toByteArray();
    default:
        return raw.toString();
    }
}

void bindValue(sqlite3_stmt *st, int index, const QVariant &v) {
    if (v.isNull()) {
        sqlite3_bind_null(st, index);
        return;
    }
    // UInt and ULongLong go through toLongLong like the signed kinds, so every integer is bound as
    // a signed 64-bit value.
    switch (v.typeId()) {
    case QMetaType::Bool:
        sqlite3_bind_int(st, index, v.toBool() ? 1 : 0);
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        sqlite3_bind_int64(st, index, v.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(st, index, v.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes, which is needed because b
        // is destroyed when this case ends.
        sqlite3_bind_blob(st, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        break;
    }
    default: {
        // UTF-8, SQLite's own encoding: a UTF-16 value would be converted for every comparison.
        const QByteArray t = v.toString().toUtf8();
        sqlite3_bind_text(st, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        break;
    }
    }
}

static QString columnText(sqlite3_stmt *st, int col) {
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, col)),
                             sqlite3_column_bytes(st, col));
}

QVariant columnValue(sqlite3_stmt *st, int col) {
    // NULL and any other storage class come back as an invalid QVariant.
    switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER:
        return qlonglong(sqlite3_column_int64(st, col));
    case SQLITE_FLOAT:
        return sqlite3_column_double(st, col);
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(st, col)),
                          sqlite3_column_bytes(st, col));
    case SQLITE_TEXT:
        return columnText(st, col);
    default:
        return QVariant();
    }
}

// Keeps, per column, the last text's raw bytes and its decoded value; when the next row holds
// identical bytes the earlier QVariant is returned without decoding again. col must be below the
// count given to the constructor, since it indexes m_last directly. Non-text values bypass the
// cache and leave it as it was.
QVariant ColumnReader::value(sqlite3_stmt *st, int col) {
    if (sqlite3_column_type(st, col) != SQLITE_TEXT)
        return columnValue(st, col);
    const char *p = reinterpret_cast<const char *>(sqlite3_column_text(st, col));
    const size_t n = size_t(sqlite3_column_bytes(st, col));
    LastText &last = m_last[size_t(col)];
    if (last.value.isValid() && last.bytes.size() == n && std::memcmp(last.bytes.data(), p, n) == 0)
        return last.value;
    last.bytes.assign(p, n);
    last.value = QString::fromUtf8(p, qsizetype(n));
    return last.value;
}

// Decodes each multibyte sequence: a lead byte 110xxxxx, 1110xxxx or 11110xxx announces 1 to 3
// continuation bytes of the form 10xxxxxx. For example, C3 A9 gives 0xE9, which is at least 0x80
// and passes, while C0 80 gives 0, which is below 0x80 and is rejected as overlong.
static bool isValidUtf8(const unsigned char *p, int n) {
    int i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more;
        unsigned int cp;
        if ((c & 0xe0) == 0xc0) {
            more = 1;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            more = 2;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence whose continuation bytes would run past n is truncated and refused.
        if (i + more >= n)
            return false;
        for (int k = 1; k <= more; ++k) {
            if ((p[i + k] & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3f);
        }
        // Overlong forms, surrogates and values beyond Unicode are no valid UTF-8 either.
        static const unsigned int least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[more] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += more + 1;
    }
    return true;
}

/// The stored form of a column, read before anything converts it.
static StoredValue storedOf(sqlite3_stmt *st, int col, int index, bool readable) {
    // The only caller, fieldValue, has already returned on NULL, so the default branch always sees
    // text. readable records whether the field value returned alongside still represents the
    // stored one.
    StoredValue v;
    v.column = index;
    v.readable = readable;
    switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER:
        v.kind = StoredValue::Integer;
        v.integer = sqlite3_column_int64(st, col);
        break;
    case SQLITE_FLOAT:
        v.kind = StoredValue::Float;
        v.real = sqlite3_column_double(st, col);
        break;
    case SQLITE_BLOB:
        v.kind = StoredValue::Blob;
        v.bytes = QByteArray(static_cast<const char *>(sqlite3_column_blob(st, col)),
                             sqlite3_column_bytes(st, col));
        break;
    default:
        v.kind = StoredValue::Text;
        v.bytes = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, col)),
                             sqlite3_column_bytes(st, col));
        break;
    }
    return v;
}

static bool fitsInt32(qint64 i) {
    return i >= std::numeric_limits<qint32>::min() && i <= std::numeric_limits<qint32>::max();
}

// Trims the text and ignores letter case. True, T, Yes, Y and 1 give true; False, F, No, N and 0
// give false. Any other text yields no value, and the caller then keeps the column as unreadable.
static std::optional<bool> booleanText(const QString &text) {
    const QString s = text.trimmed();
    for (const char *y : {"True", "T", "Yes", "Y", "1"})
        if (s.compare(QLatin1String(y), Qt::CaseInsensitive) == 0)
            return true;
    for (const char *n : {"False", "F", "No", "N", "0"})
        if (s.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return false;
    return std::nullopt;
}

/// The value of a column as its field holds it. Where that is not exactly what is stored (the write
/// of the field's value would not give back the stored value), the stored form is added to stored;
/// the field's value is then as near as the type allows, or null when it cannot show the value.
/// The usual cases, where the stored type is the field's own, are read directly.
QVariant fieldValue(sqlite3_stmt *st, int col, FieldType type, int index, std::vector<StoredValue> &stored) {
    // kind is the storage class of this row's value, so one column can take different branches
    // from row to row.
    const int kind = sqlite3_column_type(st, col);
    if (kind == SQLITE_NULL)
        return QVariant();
    const auto keep = [&](bool readable) { stored.push_back(storedOf(st, col, index, readable)); };
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
        if (kind == SQLITE_INTEGER) {
            const qint64 i = sqlite3_column_int64(st, col);
            // An integer outside 32 bits, such as 3000000000, fails here, is kept as unreadable
            // and reads as null.
            if (fitsInt32(i))
                return qint32(i);
        } else if (kind == SQLITE_FLOAT) {
            // A whole number compares equal with its integer, so it needs no stored form.
            const double d = sqlite3_column_double(st, col);
            // For example, 7.0 reads as 7 with nothing kept, while 7.5 falls through to
            // keep(false) and null.
            if (d == std::trunc(d) && fitsInt32(qint64(d)))
                return qint32(d);
        } else if (kind == SQLITE_TEXT) {
            bool ok = false;
            // Text such as " 42 " parses to 42 and is kept as readable, so a write puts back the
            // text rather than the integer.
            const qlonglong i = columnText(st, col).trimmed().toLongLong(&ok);
            if (ok && fitsInt32(i)) {
                keep(true);
                return qint32(i);
            }
        }
        keep(false);
        return QVariant();
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        if (kind == SQLITE_FLOAT)
            return sqlite3_column_double(st, col);
        if (kind == SQLITE_INTEGER) {
            const qint64 i = sqlite3_column_int64(st, col);
            // An integer beyond 2^53 can lose bits as a double: 9007199254740993 becomes
            // 9007199254740992.0, so the exact integer is kept.
            if (qint64(double(i)) != i)
                keep(true);
            return double(i);
        }
        if (kind == SQLITE_TEXT) {
            // Built once: the C locale with group separators rejected, so "1,000" fails to parse
            // instead of reading as 1000.
            static const QLocale plain = [] {
                QLocale c = QLocale::c();
                c.setNumberOptions(QLocale::RejectGroupSeparator);
                return c;
            }();
            bool ok = false;
            const double d = plain.toDouble(columnText(st, col).trimmed(), &ok);
            // Only a finite result is accepted; anything else falls through to keep(false) and
            // null.
            if (ok && std::isfinite(d)) {
                keep(true);
                return d;
            }
        }
        keep(false);
        return QVariant();
    case ftString:
    case ftMemo:
    case ftFmtMemo:
    case ftDate:
    case ftTime:
    case ftDateTime:
        if (kind == SQLITE_TEXT) {
            const auto *text = sqlite3_column_text(st, col);
            const int n = sqlite3_column_bytes(st, col);
            // Valid UTF-8 decodes without loss, so nothing is kept. Invalid bytes are kept as
            // unreadable, while the field still gets QString's lossy decoding.
            if (isValidUtf8(text, n))
                return QString::fromUtf8(reinterpret_cast<const char *>(text), n);
            keep(false);
            return QString::fromUtf8(reinterpret_cast<const char *>(text), n);
        }
        if (kind == SQLITE_BLOB) {
            const auto *bytes = static_cast<const unsigned char *>(sqlite3_column_blob(st, col));
            const int n = sqlite3_column_bytes(st, col);
            // A blob in a text field is always kept, as readable only when its bytes are valid
            // UTF-8.
            keep(isValidUtf8(bytes, n));
            return QString::fromUtf8(reinterpret_cast<const char *>(bytes), n);
        }
        // sqlite3_column_text renders an integer or float as text, and keeping the number makes a
        // write store a number again.
        keep(true); // a number in a text column
        return columnText(st, col);
    case ftBoolean:
        if (kind == SQLITE_INTEGER) {
            const qint64 i = sqlite3_column_int64(st, col);
            // 0 and 1 map to false and true exactly. Any other integer, such as 5, reads as true
            // but is kept so that a write restores the 5.
            if (i != 0 && i != 1)
                keep(true);
            return i != 0;
        }
        if (kind == SQLITE_FLOAT) {
            keep(true);
            return sqlite3_column_double(st, col) != 0.0;
        }
        if (kind == SQLITE_TEXT) {
            if (const auto b = booleanText(columnText(st, col))) {
                keep(true);
                return *b;
            }
        }
        keep(false);
        return QVariant();
    case ftBlob:
    case ftGraphic:
    case ftBytes:
    case ftVarBytes:
    case ftTypedBinary:
        // A blob needs nothing kept; any other kind is kept, and normalised turns it into bytes.
        if (kind != SQLITE_BLOB)
            keep(true);
        return normalised(type, columnValue(st, col));
    default:
        break;
    }
    // The remaining field types read as text; a non-text stored value is kept and converted to a
    // string.
    if (kind != SQLITE_TEXT)
        keep(true);
    return normalised(type, columnValue(st, col));
}

// Binds a kept form with the storage class it was read with, so text stays text even when it holds
// only digits.
static void bindStored(sqlite3_stmt *st, int index, const StoredValue &v) {
    switch (v.kind) {
    case StoredValue::Integer:
        sqlite3_bind_int64(st, index, v.integer);
        break;
    case StoredValue::Float:
        sqlite3_bind_double(st, index, v.real);
        break;
    case StoredValue::Text:
        sqlite3_bind_text(st, index, v.bytes.constData(), int(v.bytes.size()), SQLITE_TRANSIENT);
        break;
    case StoredValue::Blob:
        sqlite3_bind_blob(st, index, v.bytes.constData(), int(v.bytes.size()), SQLITE_TRANSIENT);
        break;
    }
}

/// Binds what the record holds in a column: the stored form where one is kept, else the value.
void bindRecordValue(sqlite3_stmt *st, int index, const QVector<QVariant> &values,
                     const std::vector<StoredValue> &stored, int column) {
    // The first kept form for the column wins. Without one, values.value(column) gives an invalid
    // QVariant for a column out of range, which bindValue binds as NULL.
    for (const StoredValue &v : stored)
        if (v.column == column) {
            bindStored(st, index, v);
            return;
        }
    bindValue(st, index, values.value(column));
}

} // namespace kvt::sqlitevalues
