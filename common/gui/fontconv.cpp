/*
 * Converts the stored font and colour values to Qt's types and back, and applies them to widgets.
 * A colour with the top bit set names a Windows system colour by the index in its low byte. The
 * SystemColors table maps those indices to a palette group and role in both directions. Direct
 * colours are packed as 0x00BBGGRR, and applyFontDesc combines toQFont and toQColor to give a
 * widget its font and text colour.
 */
#include "common/gui/fontconv.h"
#include <QGuiApplication>
#include <QWidget>
#include <cmath>

namespace kvt {
namespace {

// One table row: a system colour index and the palette group and role that stand for it.
struct SystemEntry {
    int index;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// Windows COLOR_* indices. For the way back from a role, the first entry with that role counts, so
// the colours a font is usually given (window text, button text, highlight...) come first.
const SystemEntry SystemColors[] = {
    {8, QPalette::Active, QPalette::WindowText},       // COLOR_WINDOWTEXT
    {5, QPalette::Active, QPalette::Window},           // COLOR_WINDOW
    {15, QPalette::Active, QPalette::Button},          // COLOR_BTNFACE
    {18, QPalette::Active, QPalette::ButtonText},      // COLOR_BTNTEXT
    {13, QPalette::Active, QPalette::Highlight},       // COLOR_HIGHLIGHT
    {14, QPalette::Active, QPalette::HighlightedText}, // COLOR_HIGHLIGHTTEXT
    {17, QPalette::Active, QPalette::PlaceholderText}, // COLOR_GRAYTEXT
    {23, QPalette::Active, QPalette::ToolTipText},     // COLOR_INFOTEXT
    {24, QPalette::Active, QPalette::ToolTipBase},     // COLOR_INFOBK
    {26, QPalette::Active, QPalette::Link},            // COLOR_HOTLIGHT
    {16, QPalette::Active, QPalette::Dark},            // COLOR_BTNSHADOW
    {20, QPalette::Active, QPalette::Light},           // COLOR_BTNHIGHLIGHT
    {21, QPalette::Active, QPalette::Shadow},          // COLOR_3DDKSHADOW
    {22, QPalette::Active, QPalette::Midlight},        // COLOR_3DLIGHT
    {0, QPalette::Active, QPalette::Midlight},         // COLOR_SCROLLBAR
    {1, QPalette::Active, QPalette::Dark},             // COLOR_BACKGROUND (desktop)
    {2, QPalette::Active, QPalette::Highlight},        // COLOR_ACTIVECAPTION
    {3, QPalette::Inactive, QPalette::Mid},            // COLOR_INACTIVECAPTION
    {4, QPalette::Active, QPalette::Window},           // COLOR_MENU
    {6, QPalette::Active, QPalette::Shadow},           // COLOR_WINDOWFRAME
    {7, QPalette::Active, QPalette::WindowText},       // COLOR_MENUTEXT
    {9, QPalette::Active, QPalette::HighlightedText},  // COLOR_CAPTIONTEXT
    {10, QPalette::Active, QPalette::Button},          // COLOR_ACTIVEBORDER
    {11, QPalette::Inactive, QPalette::Button},        // COLOR_INACTIVEBORDER
    {12, QPalette::Active, QPalette::Dark},            // COLOR_APPWORKSPACE
    {19, QPalette::Inactive, QPalette::WindowText},    // COLOR_INACTIVECAPTIONTEXT
    {27, QPalette::Active, QPalette::Highlight},       // COLOR_GRADIENTACTIVECAPTION
    {28, QPalette::Inactive, QPalette::Mid},           // COLOR_GRADIENTINACTIVECAPTION
    {29, QPalette::Active, QPalette::Highlight},       // COLOR_MENUHILIGHT
    {30, QPalette::Active, QPalette::Window},          // COLOR_MENUBAR
};

} // namespace

bool systemColorRole(int index, QPalette::ColorGroup &group, QPalette::ColorRole &role) {
    // Linear search where the first row with the index wins; an index with no row, such as 25,
    // returns false and leaves group and role untouched.
    for (const SystemEntry &e : SystemColors) {
        if (e.index == index) {
            group = e.group;
            role = e.role;
            return true;
        }
    }
    return false;
}

bool systemColorFor(QPalette::ColorRole role, qint32 &color) {
    // Edit fields: Windows draws them in the window colours.
    if (role == QPalette::Base)
        role = QPalette::Window;
    else if (role == QPalette::Text)
        role = QPalette::WindowText;
    // The first row with the role decides, so Window gives index 5 (0x80000005) and not 4 or 30; a
    // role that no row has, such as AlternateBase, returns false.
    for (const SystemEntry &e : SystemColors) {
        if (e.role == role) {
            color = systemColor(e.index);
            return true;
        }
    }
    return false;
}

QColor toQColor(qint32 color) {
    if (isSystemColor(color)) {
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
        // Bits 8 to 30 of a system colour are ignored; only the low byte picks the row.
        if (!systemColorRole(int(quint32(color) & 0xFF), group, role))
            return QColor(0, 0, 0);
        // Read at call time, so the result follows the current application palette.
        return QGuiApplication::palette().color(group, role);
    }
    const quint32 c = quint32(color);
    // Red is in the low byte: 0x0000FF gives pure red and 0xFF0000 pure blue.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

qint32 fromQColor(const QColor &color) {
    const QColor rgb = color.toRgb();
    // Alpha is dropped and the result is always a direct, non-negative colour, so a palette colour
    // passed in here becomes a fixed RGB value.
    return qint32(quint32(rgb.red()) | (quint32(rgb.green()) << 8) | (quint32(rgb.blue()) << 16));
}

QFont toQFont(const FontDesc &font) {
    QFont f;
    f.setFamily(font.name);
    // A size of zero or less keeps QFont's default point size.
    if (font.size > 0)
        f.setPointSize(font.size);
    f.setBold(font.bold);
    f.setItalic(font.italic);
    f.setUnderline(font.underline);
    f.setStrikeOut(font.strikeOut);
    return f;
}

FontDesc fromQFont(const QFont &font, qint32 color) {
    FontDesc d;
    d.name = font.family();
    // Point size is rounded; a font set in pixels is converted at 96 dpi, so 16 pixels become 12
    // points; with neither, the FontDesc default of 8 stays.
    if (font.pointSizeF() > 0)
        d.size = int(std::lround(font.pointSizeF()));
    else if (font.pixelSize() > 0)
        d.size = int(std::lround(font.pixelSize() * 72.0 / 96.0));
    d.bold = font.bold();
    d.italic = font.italic();
    d.underline = font.underline();
    d.strikeOut = font.strikeOut();
    d.color = color;
    return d;
}

void applyFontDesc(QWidget *widget, const FontDesc &font) {
    if (!widget)
        return;
    widget->setFont(toQFont(font));
    const QColor c = toQColor(font.color);
    QPalette p = widget->palette();
    // Only the Active and Inactive groups get the colour; the Disabled group keeps the palette's
    // own colours.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Active, role, c);
        p.setColor(QPalette::Inactive, role, c);
    }
    widget->setPalette(p);
}

} // namespace kvt
