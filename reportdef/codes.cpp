/*
 * Translates the numeric codes stored in the report tables into display text, and supplies the
 * item and value lists of the editor's selectors, where items[i] pairs with values[i]. It also
 * holds the naming rules for control rows: the display name is the part before ':', and two name
 * prefixes are always included.
 */
#include "reportdef/codes.h"

namespace kvt::reportdef {

// Codes 0 to 3 map to text; any other code, negative ones included, gives an empty string.
QString bandTypeText(int t) {
    switch (t) {
    case 0:
        return QStringLiteral("Error");
    case 1:
        return QStringLiteral("Page Header");
    case 2:
        return QStringLiteral("Page Footer");
    case 3:
        return QStringLiteral("Detail Band");
    default:
        return QString();
    }
}

QString contentSuffix(int c) {
    switch (c) {
    case 1:
        return QStringLiteral(" As Label");
    case 2:
        return QStringLiteral(" As Value");
    default:
        return QString();
    }
}

// Items and values are parallel lists, so "Label" pairs with "5".
QStringList controlTypeItems() {
    return {"Field", "L. Lbl Fld", "R. Lbl Fld", "Graphics", "Label", "Text File"};
}
QStringList controlTypeValues() {
    return {"1", "2", "3", "4", "5", "6"};
}

QString controlTypeDescription(int t) {
    static const char *const d[] = {"Error",
                                    "Normal Field (label on top)",
                                    "Left Aligned Label Field (label on left)",
                                    "Right Aligned Label Field (label on left)",
                                    "Graphics (BMP file)",
                                    "Label only",
                                    "Text File"};
    // The table is indexed by the code itself, with entry 0 as the Error text, and the bounds
    // check keeps t inside the 7 entries.
    return isKnownControlType(t) ? QString::fromLatin1(d[t]) : QString();
}

bool isKnownControlType(int t) {
    return t >= 0 && t <= 6;
}

QStringList alignmentItems() {
    return {"Auto", "Left", "Center", "Right"};
}
QStringList alignmentValues() {
    return {"0", "1", "2", "3"};
}
QStringList orientationItems() {
    return {"Lanscapes", "Portrate"};
}
QStringList orientationValues() {
    return {"L", "P"};
}

// "Amount:2" gives "Amount", and a name without ':' is returned whole.
QString controlDisplayName(const QString &rctName) {
    const int colon = rctName.indexOf(QLatin1Char(':'));
    return colon < 0 ? rctName : rctName.left(colon);
}

bool isAlwaysIncluded(const QString &rctName) {
    // Both prefixes are 11 characters long, so comparing the first 11 is a case-sensitive prefix
    // test, and shorter names never match.
    const QString head = rctName.left(11);
    return head == QLatin1String("RepCompName") || head == QLatin1String("RepCompAddr");
}

} // namespace kvt::reportdef
