// Fields: a column of a data set, its value in the forms a caller asks for, and the conversions of
// typed text into the stored type.
#include "engine/dataset.h"
#include <QLocale>
#include <cmath>
#include <limits>

namespace kvt {

bool Field::isNumeric() const {
    switch (m_type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftAutoInc:
        return true;
    default:
        return false;
    }
}

QVariant Field::value() const {
    return m_owner->currentValue(m_index);
}

// An empty string counts as null, so a string field holding "" reports null just as one holding no
// value does.
bool Field::isNull() const {
    const QVariant v = value();
    return v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

QString Field::asString() const {
    const QVariant v = value();
    if (v.isNull())
        return QString();
    if (m_type == ftBoolean)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (isFloatType(m_type)) {
        const double d = v.toDouble();
        // Whole numbers, the most common measures, are written as 'g' writes them, without the
        // general conversion's cost.
        if (d == std::trunc(d) && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
        // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 is written "0.3"
        // instead of "0.30000000000000004".
        return QString::number(d, 'g', 15);
    }
    if (isIntegerType(m_type))
        return QString::number(v.toLongLong());
    return v.toString();
}

// A null value gives 0. Floats are rounded to the nearest whole number, with halves going away
// from zero (2.5 gives 3, -2.5 gives -3). Blank text also gives 0. Text that is not a whole number
// raises EngineError.
qint32 Field::asInteger() const {
    const QVariant v = value();
    if (v.isNull())
        return 0;
    if (isFloatType(m_type))
        return qint32(std::llround(v.toDouble()));
    if (m_type == ftString) {
        const QString s = v.toString().trimmed();
        if (s.isEmpty())
            return 0;
        bool ok = false;
        const int i = s.toInt(&ok);
        if (!ok)
            throw EngineError(
                QStringLiteral("'%1' is not a valid integer value for field '%2'").arg(s, displayLabel()));
        return i;
    }
    return qint32(v.toLongLong());
}

double Field::asFloat() const {
    const QVariant v = value();
    if (v.isNull())
        return 0.0;
    // String fields are parsed through parseDecimal, so both '.' and the locale's decimal point
    // are accepted.
    if (m_type == ftString) {
        const QString s = v.toString().trimmed();
        if (s.isEmpty())
            return 0.0;
        double d = 0.0;
        if (!parseDecimal(s, d))
            throw EngineError(QStringLiteral("'%1' is not a valid floating point value for field '%2'")
                                  .arg(s, displayLabel()));
        return d;
    }
    return v.toDouble();
}

bool Field::asBoolean() const {
    const QVariant v = value();
    if (v.isNull())
        return false;
    // Only "True" and "T" in any case, or "1", read as true. Any other text reads as false without
    // an error, unlike convertText, which raises on unknown words.
    if (m_type == ftString) {
        const QString s = v.toString().trimmed();
        return s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 ||
               s.compare(QLatin1String("T"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1");
    }
    if (isFloatType(m_type))
        return v.toDouble() != 0.0;
    return v.toLongLong() != 0;
}

// Typed text becomes the value to store. Blank input becomes a null variant, and input that cannot
// be converted raises EngineError naming the field's label.
QVariant Field::convertText(const QString &text) const {
    if (m_type == ftString || m_type == ftMemo || m_type == ftFmtMemo) {
        // Text longer than the size is refused unless the field already holds exactly that text,
        // so an over-long stored value can be written back unchanged. The message cuts text over
        // 40 characters to 37 plus "...".
        if (m_size > 0 && m_type == ftString && text.size() > m_size && !holdsText(text))
            throw EngineError(
                QStringLiteral("'%1' takes at most %2 characters; the text entered, '%3', has %4. "
                               "Shorten it to %2 characters")
                    .arg(displayLabel(), QString::number(m_size),
                         text.size() > 40 ? text.left(37) + QStringLiteral("...") : text,
                         QString::number(text.size())));
        // Text types are not trimmed, so spaces are kept, but an empty text is stored as null
        // rather than as "".
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    // Non-text types are trimmed, so " 12 " converts like "12", and a blank entry clears the
    // field.
    const QString s = text.trimmed();
    if (s.isEmpty())
        return QVariant();
    if (isFloatType(m_type)) {
        double d = 0.0;
        if (!parseDecimal(s, d))
            throw EngineError(QStringLiteral("'%1' is not a valid floating point value for field '%2'")
                                  .arg(s, displayLabel()));
        return d;
    }
    if (isIntegerType(m_type)) {
        bool ok = false;
        const qlonglong i = s.toLongLong(&ok);
        // The text is parsed as 64-bit and then range-checked, so "3000000000" raises instead of
        // wrapping into qint32.
        if (!ok || i < std::numeric_limits<qint32>::min() || i > std::numeric_limits<qint32>::max())
            throw EngineError(
                QStringLiteral("'%1' is not a valid integer value for field '%2'").arg(s, displayLabel()));
        return qint32(i);
    }
    if (m_type == ftBoolean) {
        // The words are compared case-insensitively, so "yes", "n" and "TRUE" all convert; any
        // other word raises.
        static const char *const yes[] = {"True", "T", "Yes", "Y", "1"};
        static const char *const no[] = {"False", "F", "No", "N", "0"};
        for (const char *y : yes)
            if (s.compare(QLatin1String(y), Qt::CaseInsensitive) == 0)
                return true;
        for (const char *n : no)
            if (s.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
                return false;
        throw EngineError(
            QStringLiteral("'%1' is not a valid boolean value for field '%2'").arg(s, displayLabel()));
    }
    // Types not handled above, such as dates, pass the untrimmed text through unconverted.
    return text;
}

// The text counts as held when it matches either the current value or the value read from the
// store, so it still counts after the edit buffer has changed it.
bool Field::holdsText(const QString &text) const {
    const QVariant now = value();
    if (now.typeId() == QMetaType::QString && now.toString() == text)
        return true;
    const QVariant read = m_owner->readValue(m_index);
    return read.typeId() == QMetaType::QString && read.toString() == text;
}

// This is true only when a stored value exists and is flagged unreadable; a missing stored value
// gives false.
bool Field::holdsUnreadableValue() const {
    const StoredValue *v = m_owner->storedValue(m_index);
    return v && !v->readable;
}

namespace {

/// Bytes of a text that is not valid UTF-8, readable in a message: printable ASCII as it is, the rest
/// as \xHH.
QString escapedBytes(const QByteArray &bytes) {
    // Each byte is handled alone: 'A' stays "A", the byte 0x0A becomes "\x0A", and 0xC3 becomes
    // "\xC3", always as two upper-case hex digits.
    QString out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7f)
            out += QLatin1Char(char(b));
        else
            out +=
                QStringLiteral("\\x") + QString::number(b, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return out;
}

QString shortened(const QString &text) {
    // The result is at most 60 characters: 57 characters of the text plus "...".
    return text.size() > 60 ? text.left(57) + QStringLiteral("...") : text;
}

} // namespace

QString Field::storedDescription() const {
    const StoredValue *v = m_owner->storedValue(m_index);
    // Without a stored value, the description falls back to the value as asString gives it.
    if (!v)
        return asString();
    switch (v->kind) {
    case StoredValue::Integer:
        return QStringLiteral("the whole number %1").arg(v->integer);
    case StoredValue::Float:
        // Seventeen significant digits are enough to write back any double exactly, so the stored
        // number is shown without rounding.
        return QStringLiteral("the number %1").arg(QString::number(v->real, 'g', 17));
    case StoredValue::Text: {
        const QString text = QString::fromUtf8(v->bytes);
        // Decoding and then re-encoding reproduces the bytes only when they were valid UTF-8,
        // because invalid sequences decode to replacement characters.
        if (text.toUtf8() != v->bytes)
            return QStringLiteral("text that is not valid UTF-8: '%1'")
                .arg(shortened(escapedBytes(v->bytes)));
        return QStringLiteral("the text '%1'").arg(shortened(text));
    }
    case StoredValue::Blob:
        return QStringLiteral("binary data of %1 bytes").arg(v->bytes.size());
    }
    return QString();
}

QString Field::unreadableMessage(const QString &caption) const {
    const StoredValue *v = m_owner->storedValue(m_index);
    // The message is empty unless there is a stored value and it is flagged unreadable.
    if (!v || v->readable)
        return QString();
    QString what;
    if (isIntegerType(m_type))
        what = QStringLiteral("a whole number from %1 to %2")
                   .arg(std::numeric_limits<qint32>::min())
                   .arg(std::numeric_limits<qint32>::max());
    else if (isFloatType(m_type))
        what = QStringLiteral("a number");
    else if (m_type == ftBoolean)
        what = QStringLiteral("True or False");
    else
        what = QStringLiteral("text");
    QString table = m_owner->objectName();
    // For a Table, its table name is shown rather than the data set's object name.
    if (auto *t = qobject_cast<const Table *>(m_owner))
        table = t->tableName();
    QString where =
        QStringLiteral("Table '%1', %2, column '%3'").arg(table, m_owner->recordDescription(), m_name);
    const QString label = caption.isEmpty() ? displayLabel() : caption;
    // The label is added only when it differs from the column name, which avoids texts like
    // "column 'X' ('X')".
    if (label != m_name)
        where += QStringLiteral(" ('%1')").arg(label);
    const QString shown = m_type == ftString || m_type == ftMemo || m_type == ftFmtMemo
                              ? QStringLiteral("shown as far as it can be read")
                              : QStringLiteral("shown empty");
    return QStringLiteral(
               "%1 holds %2, which is not %3. The value is %4 and kept as stored unless a new value "
               "is entered; the rest of the row can be edited as usual")
        .arg(where, storedDescription(), what, shown);
}

// Both '.' and the locale's decimal point are accepted, as are ASCII or locale signs, digits of
// any script (through digitValue) and an optional exponent. The number is rebuilt in C-locale form
// before it is converted. In a locale with a ',' decimal point, "-1,5e2" becomes "-1.5e2", giving
// -150. Group separators are not accepted: in an English locale "1,000" stops at ',' and is
// rejected.
bool parseDecimal(const QString &text, double &value) {
    const QLocale locale;
    const QString decimal = locale.decimalPoint();
    const QString minus = locale.negativeSign();
    const QString plus = locale.positiveSign();
    const QString s = text.trimmed();
    QByteArray plain; // the number in the C locale's form
    plain.reserve(s.size());
    qsizetype i = 0;
    const auto takeSign = [&] {
        if (i >= s.size())
            return;
        if (s[i] == u'-' || (!minus.isEmpty() && s.mid(i, minus.size()) == minus)) {
            plain += '-';
            i += s[i] == u'-' ? 1 : minus.size();
        } else if (s[i] == u'+' || (!plus.isEmpty() && s.mid(i, plus.size()) == plus)) {
            i += s[i] == u'+' ? 1 : plus.size();
        }
    };
    const auto takeDigits = [&] {
        int n = 0;
        for (; i < s.size(); ++i) {
            const int d = s[i].digitValue();
            if (d < 0)
                break;
            plain += char('0' + d);
            ++n;
        }
        return n;
    };
    takeSign();
    int digits = takeDigits();
    if (i < s.size() && (s[i] == u'.' || (!decimal.isEmpty() && s.mid(i, decimal.size()) == decimal))) {
        i += s[i] == u'.' ? 1 : decimal.size();
        plain += '.';
        digits += takeDigits();
    }
    // With no digits on either side of the point, entries such as ".", "-" or "e5" are rejected.
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        plain += 'e';
        takeSign();
        // An exponent must have digits, so "1e" and "1e-" are rejected.
        if (takeDigits() == 0)
            return false;
    }
    // Anything left over, such as "1.2x", rejects the whole text.
    if (i != s.size())
        return false;
    bool ok = false;
    const double d = QLocale::c().toDouble(QLatin1String(plain), &ok);
    // A value outside the range of a double, such as "1e400", is rejected rather than stored as
    // infinity.
    if (!ok || !std::isfinite(d))
        return false;
    value = d;
    return true;
}

void Field::setAsString(const QString &text) {
    m_owner->writeValue(this, convertText(text));
}

void Field::setAsInteger(qint32 v) {
    // String fields go through setAsString, so the size check and blank-to-null rule of
    // convertText still apply.
    if (m_type == ftString)
        setAsString(QString::number(v));
    else if (m_type == ftBoolean)
        m_owner->writeValue(this, v != 0);
    else if (isFloatType(m_type))
        m_owner->writeValue(this, double(v));
    else
        m_owner->writeValue(this, v);
}

void Field::setAsFloat(double v) {
    if (m_type == ftString)
        setAsString(QString::number(v, 'g', 15));
    else if (isIntegerType(m_type)) {
        // An integer field takes only whole values within the qint32 range: 2.0 writes 2, while
        // 2.5 or 3e9 raises EngineError.
        if (v != std::floor(v) || v < std::numeric_limits<qint32>::min() ||
            v > std::numeric_limits<qint32>::max())
            throw EngineError(QStringLiteral("'%1' is not a valid integer value for field '%2'")
                                  .arg(QString::number(v, 'g', 15), m_name));
        m_owner->writeValue(this, qint32(v));
    } else if (m_type == ftBoolean)
        m_owner->writeValue(this, v != 0.0);
    else
        m_owner->writeValue(this, v);
}

void Field::setAsBoolean(bool v) {
    if (m_type == ftString)
        setAsString(v ? QStringLiteral("True") : QStringLiteral("False"));
    else if (m_type == ftBoolean)
        m_owner->writeValue(this, v);
    else if (isFloatType(m_type))
        m_owner->writeValue(this, v ? 1.0 : 0.0);
    else
        m_owner->writeValue(this, qint32(v ? 1 : 0));
}

void Field::setValue(const QVariant &v) {
    if (v.isNull()) {
        m_owner->writeValue(this, QVariant());
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
        setAsBoolean(v.toBool());
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        // An integer outside the qint32 range is passed on as a double. A float field then stores
        // it, while an integer field raises through setAsFloat's range check; for example,
        // 5000000000 raises.
        if (v.toLongLong() < std::numeric_limits<qint32>::min() ||
            v.toLongLong() > std::numeric_limits<qint32>::max())
            setAsFloat(v.toDouble());
        else
            setAsInteger(qint32(v.toLongLong()));
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        setAsFloat(v.toDouble());
        break;
    // Every other variant type, such as dates or text, goes through its string form and
    // convertText.
    default:
        setAsString(v.toString());
        break;
    }
}

void Field::clear() {
    m_owner->writeValue(this, QVariant());
}

} // namespace kvt
