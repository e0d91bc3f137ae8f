#pragma once
// Icons painted in code at whatever size and scale they are shown, in the colours of the palette.
#include <QIcon>
#include <QPalette>
#include <functional>

class QPainter;

namespace kvt {

/// Paints a glyph on a logical grid of size x size; pal holds the colours of the icon's mode (the
/// disabled group for a disabled button).
using GlyphPainter = std::function<void(QPainter &p, const QPalette &pal)>;

/// An icon that paints itself anew for every size and device pixel ratio, so it is as sharp at scale
/// 2 or 3 as at 1, in the application palette's colours at the time it is drawn (a dark theme gets
/// light glyphs).
QIcon glyphIcon(int size, GlyphPainter paint);

/// A colour of the given hue that stands out on the palette's buttons: darker on light buttons,
/// lighter on dark ones.
QColor glyphColor(const QPalette &pal, int hue);

} // namespace kvt
