// Look and size of the main window: its minimum size, pages that scroll, radio items in their group's
// font, and the tree's pictures on the selected row.
#include "dbwidgets/dbedit.h"
#include "dbwidgets/dblookupcombobox.h"
#include "dbwidgets/dbnavigator.h"
#include "dbwidgets/dbradiogroup.h"
#include "editor/detailpages.h"
#include "editor/reporttreeview.h"
#include "editor/stateimages.h"
#include "labels/gui/tabsheet.h"
#include "support/demowindow.h"
#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace kvt;

namespace {

// Fixture for the look checks; inWindow() maps a component's origin into window coordinates and
// keeps its size, so its rectangle can be compared with the window's own width and height.
class LookTest : public test::DemoWindowTest {
protected:
    /// The window's rectangle of a widget inside it.
    QRect inWindow(const QWidget *c) const { return QRect(c->mapTo(w.get(), QPoint(0, 0)), c->size()); }
};

// The window's minimum must fit inside the 640x450 design size, and resizing below it must stop at
// that minimum.
TEST_F(LookTest, AtItsMinimumSizeTheWindowShowsEveryComponentWholeAndThePagesScroll) {
    // Quotes with a control selected makes all three tabs visible, so every page is measured.
    start();
    chooseCategory("Quotes");
    select(node("QuoteStd", "Detail", "Qty")); // all three pages
    QApplication::processEvents();
    // The minimum is read after processEvents so layouts settled by the selection are counted in
    // it.
    const QSize least = w->minimumSize();
    EXPECT_LE(least.width(), 640);
    EXPECT_LE(least.height(), 450);
    EXPECT_EQ(w->size(), QSize(640, 450)) << "it still starts at its design size";
    // QWidget::resize keeps a size within the minimum and maximum, so asking for less than the
    // minimum must leave at least the minimum.
    w->resize(400, 300);
    EXPECT_GE(w->width(), least.width());
    EXPECT_GE(w->height(), least.height());
    // Asking for 1x1 must land exactly on the minimum; every later check measures the window at
    // that size.
    w->resize(1, 1);
    QApplication::processEvents();
    ASSERT_EQ(w->size(), least) << "the minimum holds";
    // When this environment variable names a directory, a picture of the window is saved there for
    // each page; left empty, nothing is written.
    const QString shots = qEnvironmentVariable("KVT_SHOT_DIR");

    // The selector and the menu button, side by side on their panel.
    EXPECT_TRUE(w->Panel3->rect().contains(w->cmbRepCat->geometry()));
    EXPECT_TRUE(w->Panel3->rect().contains(w->btnRepEdtMenu->geometry()));
    // Both controls lie on the same panel, so they must also not overlap each other.
    EXPECT_FALSE(w->cmbRepCat->geometry().intersects(w->btnRepEdtMenu->geometry()))
        << "the button covers the selector";
    // At the minimum size the tree must still show more than 40 pixels of rows.
    EXPECT_GT(w->TreeView1->viewport()->height(), 40);
    // The navigator's buttons and every tab.
    EXPECT_TRUE(w->Panel4->rect().contains(w->DBNavigator1->geometry()));
    // Only buttons the navigator reports as visible are checked; each must lie wholly inside the
    // navigator.
    for (DbNavigator::Button b : w->DBNavigator1->visibleButtons())
        EXPECT_TRUE(w->DBNavigator1->rect().contains(w->DBNavigator1->button(b)->geometry())) << int(b);
    QTabBar *tabs = w->PageControl1->tabBar();
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_TRUE(tabs->rect().contains(tabs->tabRect(i))) << qPrintable(tabs->tabText(i));
    // QRect::right() is left + width - 1, so right() < width means the page control ends inside
    // the window; bottom() works the same way for the height.
    EXPECT_TRUE(inWindow(w->PageControl1).right() < w->width() &&
                inWindow(w->PageControl1).bottom() < w->height());

    // Each page in a scroll area: the page keeps its size and the places of its components, and its
    // last component can be scrolled into view.
    const struct {
        TabSheet *sheet;
        QWidget *page;
        QWidget *last;
        // Where the page's last component sits in page coordinates when laid out as designed;
        // equality proves the page keeps its size and was not squeezed to fit the smaller window.
        QRect designPlace;
    } pages[] = {
        {w->tsh_Reports, w->reportPage, w->reportPage->EdtRepBottomY, QRect(8, 288, 64, 21)},
        {w->tsh_RepBand, w->bandPage, w->bandPage->EdtRbdBottomY, QRect(8, 208, 64, 21)},
        {w->tsh_RepCtrl, w->ctrlPage, w->ctrlPage->EdtRctSpBottom, QRect(8, 336, 64, 21)},
    };
    for (const auto &pg : pages) {
        SCOPED_TRACE(pg.sheet->objectName().toStdString());
        w->PageControl1->setCurrentWidget(pg.sheet);
        QApplication::processEvents();
        ASSERT_NE(pg.page->parentWidget(), nullptr);
        // QScrollArea::setWidget puts the page into the area's viewport, so the page's grandparent
        // is the scroll area itself.
        auto *area = qobject_cast<QScrollArea *>(pg.page->parentWidget()->parentWidget());
        ASSERT_NE(area, nullptr) << "the page is not in a scroll area";
        EXPECT_EQ(area->widget(), pg.page);
        EXPECT_TRUE(pg.sheet->isAncestorOf(area));
        EXPECT_EQ(pg.last->geometry(), pg.designPlace);
        // Only direct, non-hidden children count; a component nested in a group is judged by its
        // group.
        for (QWidget *c : pg.page->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!c->isHidden()) {
                EXPECT_TRUE(pg.page->rect().contains(c->geometry()))
                    << qPrintable(c->objectName()) << " cut off";
            }
        }
        // A scroll bar is required only when the page is taller than the viewport; a page that
        // fits needs none.
        if (pg.page->height() > area->viewport()->height()) {
            EXPECT_TRUE(area->verticalScrollBar()->isVisible());
            EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
        }
        area->ensureWidgetVisible(pg.last);
        QApplication::processEvents();
        // After ensureWidgetVisible the component is mapped into viewport coordinates; it has to
        // lie wholly inside the viewport rectangle.
        const QRect shown(pg.last->mapTo(area->viewport(), QPoint(0, 0)), pg.last->size());
        EXPECT_TRUE(area->viewport()->rect().contains(shown)) << "the last component cannot be reached";
        if (!shots.isEmpty())
            w->grab().save(shots + "/minimum-" + pg.sheet->objectName() + ".png");
    }
}

// Exactly three radio groups must exist in the window, and every item's whole font, not only its
// family, must equal its group's.
TEST_F(LookTest, RadioItemsAreWrittenInTheFontTheirGroupIsCaptionedWith) {
    start();
    const QList<DbRadioGroup *> groups = w->findChildren<DbRadioGroup *>();
    ASSERT_EQ(groups.size(), 3);
    for (DbRadioGroup *g : groups) {
        SCOPED_TRACE(g->objectName().toStdString());
        EXPECT_EQ(g->font().family(), "DejaVu Sans") << "the label font of the text tables";
        for (int b = 0; b < g->count(); ++b)
            EXPECT_EQ(g->button(b)->font(), g->font()) << qPrintable(g->button(b)->text());
    }
}

/// Whether the picture, drawn untouched (transparent pixels aside), is somewhere in the rectangle.
bool holdsPicture(const QImage &grabbed, const QRect &where, const QImage &picture) {
    // Tries each top-left position where the picture fits wholly in the rectangle; bottom() + 1 is
    // the exclusive end, so a 20-row rectangle and a 13-row picture give 8 rows of positions.
    for (int y = where.top(); y + picture.height() <= where.bottom() + 1; ++y)
        for (int x = where.left(); x + picture.width() <= where.right() + 1; ++x) {
            bool same = true;
            for (int py = 0; py < picture.height() && same; ++py)
                for (int px = 0; px < picture.width() && same; ++px) {
                    const QRgb p = picture.pixel(px, py);
                    // Picture pixels that are not fully opaque get blended with the background
                    // when drawn, so they match anything; opaque ones must equal the grabbed pixel
                    // in RGB, with the alpha byte masked off on both sides.
                    same = qAlpha(p) < 255 || (grabbed.pixel(x + px, y + py) & 0xffffff) == (p & 0xffffff);
                }
            if (same)
                return true;
        }
    return false;
}

TEST_F(LookTest, TheSelectedRowShowsItsStateImageUntinted) {
    start();
    chooseCategory("Quotes");
    const struct {
        const char *what;
        test::TreeNode node;
        // The state index the selected node must carry; the four cases expect 1, 3, 5 and 7.
        int image; // the selected look of its kind
    } cases[] = {
        {"report", node("QuoteStd"), 1},
        {"band", node("QuoteStd", "Company"), 3},
        {"excluded control", node("QuoteStd", "Company", "RepCompAddr:2"), 5},
        {"included control", node("QuoteStd", "Company", "RepCompName"), 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        select(c.node);
        // Both asserts make sure the node is selected and has its index before its picture is
        // searched for.
        ASSERT_EQ(c.node->stateIndex(), c.image);
        ASSERT_TRUE(c.node->isSelected());
        QApplication::processEvents();
        const QImage grabbed =
            w->TreeView1->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QRect row = w->TreeView1->visualRect(c.node.index());
        const QImage picture =
            stateImage(c.image).pixmap(QSize(13, 13), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(picture.size(), QSize(13, 13));
        // The row is drawn selected, so a tint would show.
        const QRgb highlight = w->TreeView1->palette().color(QPalette::Highlight).rgb() & 0xffffff;
        bool highlighted = false;
        // Scans the row's middle line for one pixel in the highlight colour and stops at the first
        // one found.
        for (int x = row.left(); x <= row.right() && !highlighted; ++x)
            highlighted = (grabbed.pixel(x, row.center().y()) & 0xffffff) == highlight;
        EXPECT_TRUE(highlighted) << "the row is not drawn selected";
        // A tint laid over a selected row would change the picture's opaque pixels, so it could
        // not be found untouched.
        EXPECT_TRUE(holdsPicture(grabbed, row, picture)) << "the picture is tinted or missing";
    }
}

} // namespace
