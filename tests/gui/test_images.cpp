/*
 * Checks the editor's bitmap resources: the tree's state images, the menu button glyph, the
 * navigator button glyphs under light and dark palettes, the painted margin figure, and the main
 * window's default size fitted to a screen's available area. Each test renders icons through the
 * helper at, then compares image sizes or pixels. The palette test changes the application palette
 * and restores it before it ends, so later tests start from the original one.
 */
#include "dbwidgets/dbnavigator.h"
#include "editor/marginfigure.h"
#include "editor/repmainfrm.h"
#include "editor/stateimages.h"
#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <gtest/gtest.h>

using namespace kvt;

namespace {

// Asks for a square pixmap at a logical size and device pixel ratio; the image comes back in
// device pixels, so size 13 at ratio 2 gives 26 x 26.
QImage at(const QIcon &icon, int size, qreal dpr, QIcon::Mode mode = QIcon::Normal) {
    return icon.pixmap(QSize(size, size), dpr, mode).toImage();
}

} // namespace

TEST(StateImages, NineImagesOf13PixelsWithHighDpiPixmaps) {
    // Indices 0 to StateImageCount - 1 must each give an icon, while one past the end and -1 must
    // give a null icon.
    for (int i = 0; i < StateImageCount; ++i) {
        const QIcon icon = stateImage(i);
        ASSERT_FALSE(icon.isNull()) << i;
        EXPECT_EQ(at(icon, 13, 1).size(), QSize(13, 13)) << i;
        EXPECT_EQ(at(icon, 13, 2).size(), QSize(26, 26)) << i;
    }
    EXPECT_TRUE(stateImage(StateImageCount).isNull());
    EXPECT_TRUE(stateImage(-1).isNull());
}

TEST(StateImages, OpenAndClosedOfAPairDiffer) {
    // Stepping by 2 from 1 compares 1 with 2, 3 with 4 and so on; index 0 is never paired.
    for (int odd = 1; odd < StateImageCount; odd += 2)
        EXPECT_NE(at(stateImage(odd), 13, 1), at(stateImage(odd + 1), 13, 1)) << odd;
}

TEST(StateImages, MenuGlyphHasItsOwnDisabledImage) {
    const QIcon glyph = menuButtonGlyph();
    const QImage normal = at(glyph, 16, 1);
    EXPECT_EQ(normal.size(), QSize(16, 16));
    // The disabled rendering must not be the same picture as the normal one.
    EXPECT_NE(normal, at(glyph, 16, 1, QIcon::Disabled));
    EXPECT_EQ(at(glyph, 16, 2).size(), QSize(32, 32));
}

/// The mean lightness of the icon's opaque pixels at a scale.
int inkLightness(const QIcon &icon, qreal dpr) {
    // Converted to ARGB32 so that pixelColor reads alpha the same way for every pixel; only alpha
    // above 200 counts as ink, so the transparent background and soft edges do not pull the mean.
    const QImage img = at(icon, 16, dpr).convertToFormat(QImage::Format_ARGB32);
    long sum = 0, n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (const QColor c = img.pixelColor(x, y); c.alpha() > 200) {
                sum += c.lightness();
                ++n;
            }
    // Gives -1 when no pixel is opaque enough, which fails the greater-than-128 check below.
    return n ? int(sum / n) : -1;
}

TEST(Glyphs, ButtonGlyphsFollowThePaletteAtEveryScale) {
    // Saved so that each palette change in this test can be undone before it returns.
    const QPalette before = QApplication::palette();
    DbNavigator nav;
    const struct {
        const char *what;
        QIcon icon;
    } glyphs[] = {
        {"Edit", nav.button(DbNavigator::Edit)->icon()},
        {"Refresh", nav.button(DbNavigator::Refresh)->icon()},
        {"Next", nav.button(DbNavigator::Next)->icon()},
    };
    QPalette dark = before;
    dark.setColor(QPalette::Button, QColor(40, 40, 40));
    dark.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    // At ratio 3 the expected size is QSize(16, 16) * 3, which is 48 x 48.
    for (qreal dpr : {1.0, 2.0, 3.0}) {
        for (const auto &g : glyphs) {
            SCOPED_TRACE(::testing::Message() << g.what << " at scale " << dpr);
            // The size is checked under the original palette and the lightness under the dark one,
            // where a mean above 128 means light ink on the dark buttons.
            QApplication::setPalette(before);
            EXPECT_EQ(at(g.icon, 16, dpr).size(), QSize(16, 16) * dpr);
            QApplication::setPalette(dark);
            EXPECT_GT(inkLightness(g.icon, dpr), 128) << "light on dark buttons";
        }
    }
    QApplication::setPalette(before);
    const QPalette light = QApplication::palette();
    // The dark-ink check only runs when the current palette has light buttons, since the loop
    // above shows the glyph follows the button colours.
    if (light.color(QPalette::Button).lightness() >= 128) {
        EXPECT_LT(inkLightness(nav.button(DbNavigator::Edit)->icon(), 2), 128) << "dark on light buttons";
    }
    // The menu button's glyph draws its outline in the button text colour.
    QApplication::setPalette(dark);
    // Rendered under the dark palette and again under the original; different images show the
    // outline is drawn from the palette in force at the time.
    const QImage menuDark = at(menuButtonGlyph(), 16, 2);
    QApplication::setPalette(before);
    EXPECT_NE(menuDark, at(menuButtonGlyph(), 16, 2));
}

TEST(MarginFigure, GrabsToAPaintedImageOfItsSize) {
    for (auto shape : {MarginFigure::Shape::TallPage, MarginFigure::Shape::WideBox}) {
        MarginFigure figure(shape);
        figure.setLeadTargets(QPoint(72, 10), QPoint(72, 58), QPoint(72, 114), QPoint(72, 170));
        const QImage image = figure.grab().toImage();
        EXPECT_EQ(image.size(), MarginFigure::figureSize(shape));
        EXPECT_EQ(figure.size(), MarginFigure::figureSize(shape));
        // The top-left pixel is taken as the background; any pixel of another colour means
        // something was painted, and both loops stop at the first one.
        const QRgb first = image.pixel(0, 0);
        bool painted = false;
        for (int y = 0; y < image.height() && !painted; ++y)
            for (int x = 0; x < image.width() && !painted; ++x)
                painted = image.pixel(x, y) != first;
        EXPECT_TRUE(painted);
    }
    EXPECT_EQ(MarginFigure::figureSize(MarginFigure::Shape::TallPage), QSize(153, 185));
    EXPECT_EQ(MarginFigure::figureSize(MarginFigure::Shape::WideBox), QSize(153, 86));
}

TEST(WindowSize, TheDefaultSizeFitsTheAvailableScreen) {
    const struct {
        QRect available;
        QSize size;
    } cases[] = {
        {{0, 0, 1920, 1040}, {640, 450}}, // room enough: the design size
        {{0, 0, 683, 360}, {640, 312}},   // 1366 x 768 at scale 2, with a panel
        {{0, 0, 600, 400}, {584, 352}},
        {{100, 50, 800, 600}, {640, 450}},
    };
    // With room enough the 640 x 450 design size is kept; in a 683 x 360 area the width stays 640
    // but the height becomes 312; the offset origin of the last case leaves the result unchanged.
    for (const auto &c : cases)
        EXPECT_EQ(TRepMainForm::fitToScreen(QSize(640, 450), c.available), c.size)
            << c.available.width() << " x " << c.available.height();
}
