/*
 * An icon engine that paints a glyph through a GlyphPainter callback each time the icon is drawn,
 * scaling a size-by-size logical grid to the target rectangle. paint() and pixmap() both go
 * through the same callback with the application palette, switched to its disabled group for
 * disabled icons. The glyph is therefore drawn at the requested pixel size rather than scaled from
 * a stored image.
 */
#include "dbwidgets/glyphicon.h"
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

namespace kvt {

namespace {

class GlyphEngine : public QIconEngine {
public:
    GlyphEngine(int size, GlyphPainter paint) : m_size(size), m_paint(std::move(paint)) {}

    void paint(QPainter *p, const QRect &rect, QIcon::Mode mode, QIcon::State) override {
        QPalette pal = QGuiApplication::palette();
        if (mode == QIcon::Disabled)
            pal.setCurrentColorGroup(QPalette::Disabled);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->translate(rect.topLeft());
        // Example: with m_size 16 and a 32 x 32 rect, the scale is 2, so the grid point (8, 8)
        // lands at the rect's (16, 16).
        p->scale(rect.width() / double(m_size), rect.height() / double(m_size));
        m_paint(*p, pal);
        p->restore();
    }
    // Asked with the size in device pixels: painted at that size, never scaled from another.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    // The copy keeps the same grid size and painter, so a cloned icon draws the same glyph.
    QIconEngine *clone() const override { return new GlyphEngine(m_size, m_paint); }
    QString key() const override { return QStringLiteral("kvt-glyph"); }

private:
    int m_size;
    GlyphPainter m_paint;
};

} // namespace

QIcon glyphIcon(int size, GlyphPainter paint) {
    return QIcon(new GlyphEngine(size, std::move(paint)));
}

QColor glyphColor(const QPalette &pal, int hue) {
    const bool darkButtons = pal.color(QPalette::Button).lightness() < 128;
    QColor c = QColor::fromHsl(hue, 200, darkButtons ? 170 : 70);
    // A disabled palette drops the hue and uses the disabled button text colour instead.
    if (pal.currentColorGroup() == QPalette::Disabled)
        c = pal.color(QPalette::ButtonText);
    return c;
}

} // namespace kvt
