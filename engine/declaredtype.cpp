// The store's declared column types, mapped onto the field types of the data sets.
#include "engine/dataset.h"
#include "engine/session.h"

namespace kvt {

// Declared types of the store map onto the framework's field types.
void mapDeclaredType(const QString &declared, int &type, int &size) {
    // The declared name is trimmed and upper-cased first, so " varchar(40) " matches like
    // "VARCHAR(40)"; size starts at 0, and only the string branches set it, so every other type
    // reports size 0.
    const QString t = declared.trimmed().toUpper();
    size = 0;
    if (t.startsWith(QLatin1String("VARCHAR")) || t.startsWith(QLatin1String("CHAR"))) {
        type = ftString;
        const int open = t.indexOf(QLatin1Char('('));
        const int close = t.indexOf(QLatin1Char(')'));
        // The length is read only when both parentheses are present and in order: "VARCHAR(40)"
        // gives 40, while "CHAR" or "VARCHAR()" gives 0, which the next check turns into 255.
        if (open > 0 && close > open)
            size = t.mid(open + 1, close - open - 1).trimmed().toInt();
        if (size <= 0)
            size = 255;
    } else if (t == QLatin1String("TEXT")) {
        type = ftString;
        size = 255;
    } else if (t == QLatin1String("DOUBLE") || t == QLatin1String("REAL") || t == QLatin1String("FLOAT") ||
               t == QLatin1String("NUMBER")) {
        type = ftFloat;
    } else if (t == QLatin1String("INTEGER") || t == QLatin1String("INT") || t == QLatin1String("LONG")) {
        type = ftInteger;
    } else if (t == QLatin1String("SMALLINT")) {
        type = ftSmallint;
    } else if (t == QLatin1String("BOOLEAN") || t == QLatin1String("LOGICAL")) {
        type = ftBoolean;
    } else if (t == QLatin1String("MEMO")) {
        type = ftMemo;
    } else if (t == QLatin1String("BLOB")) {
        type = ftBlob;
    } else if (t == QLatin1String("GRAPHIC")) {
        type = ftGraphic;
    } else if (t == QLatin1String("AUTOINC")) {
        type = ftAutoInc;
    } else if (t == QLatin1String("CURRENCY")) {
        type = ftCurrency;
    } else if (t == QLatin1String("DATE")) {
        type = ftDate;
    } else {
        // Any declared name not matched above, including an empty one, is read as a 255-character
        // string rather than raising an error.
        type = ftString;
        size = 255;
    }
}

} // namespace kvt
