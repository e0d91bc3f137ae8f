// The page preview in the main window: it follows the selection and the typing, selects what is
// clicked, leaves the editor's rows alone, and draws something sensible offscreen.
#include "common/fldfuncs.h"
#include "dbwidgets/dbcheckbox.h"
#include "dbwidgets/dbedit.h"
#include "dbwidgets/dbradiogroup.h"
#include "editor/detailpages.h"
#include "editor/marginfigure.h"
#include "editor/pagepreview.h"
#include "engine/dataset.h"
#include "labels/gui/tabsheet.h"
#include "support/demowindow.h"
#include "support/teststore.h"
#include "support/treenode.h"
#include <QApplication>
#include <QImage>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <functional>

using namespace kvt;
using namespace kvt::reportdef;

namespace {

// Fixture for the preview: SetUp shows the window on Quotes with the preview visible, keeps the
// preview in pv, and settles it; the helpers select, type and read back what the preview placed.
class PagePreviewTest : public test::DemoWindowTest {
protected:
    void SetUp() override {
        DemoWindowTest::SetUp();
        // Nothing is started when the base fixture skipped or failed fatally.
        if (IsSkipped() || HasFatalFailure())
            return;
        start();
        chooseCategory(QStringLiteral("Quotes"));
        w->setPreviewShown(true);
        pv = w->Preview->preview();
        settle();
    }
    void settle() {
        QApplication::processEvents();
        // Processes events, then up to 10 more rounds while the preview still has a read pending;
        // the bound keeps a read that never ends from hanging the test.
        for (int i = 0; i < 10 && pv->readPending(); ++i)
            QApplication::processEvents();
    }
    void selectControl(const QString &rep, const QString &band, const QString &ctrl) {
        select(node(rep, band, ctrl));
        settle();
        // A fatal failure in a helper returns only from the helper, so the caller goes on after
        // it.
        ASSERT_NE(pv->selectedControl(), nullptr) << qPrintable(ctrl);
    }
    const PreviewControl &selectedRow() const {
        const BandPlace *b = pv->selectedBand();
        // Looks up the definition of the selected placed control by its band index and control
        // index in the report the preview read.
        return pv->report().bands[size_t(b->band)].controls[size_t(pv->selectedControl()->control)];
    }
    /// Width of the selected control in percent of its band's frame.
    double selectedWidth() const {
        // A control frame 40 wide in a band frame 400 wide gives 10.
        return pv->selectedControl()->frame.width() / pv->selectedBand()->frame.width() * 100;
    }
    void typeInto(QLineEdit *edit, const QString &text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    /// RctWidth of a control as the store holds it, read on a connection of its own.
    double storedWidth(const QString &ctrl) {
        const QVariant v = storedValue(
            QStringLiteral("select RctWidth from RepCtrl where RepName='QuoteStd' and RctName=?"), {ctrl});
        // -1 when the store has no such row.
        return v.isValid() ? v.toDouble() : -1;
    }

    // Set in SetUp and used by every test of this fixture.
    PagePreview *pv = nullptr;
};
using PagePreviewOnStores = test::OnBothStores<PagePreviewTest>;
KVT_ON_BOTH_STORES(PagePreviewOnStores);

} // namespace

// Ctrl+Shift+P hides the preview and the window gets narrower; the button shows it again, with no
// message box raised.
TEST_P(PagePreviewOnStores, ShownAndHiddenFromTheKeyboardWithAccessibleNames) {
    EXPECT_TRUE(w->Preview->isVisible());
    EXPECT_TRUE(w->btnPreview->isChecked());
    EXPECT_EQ(pv->accessibleName(), QStringLiteral("Page preview"));
    EXPECT_FALSE(w->btnPreview->accessibleName().isEmpty());
    EXPECT_EQ(pv->focusPolicy(), Qt::StrongFocus);
    const int wide = w->width();
    w->activateWindow();
    QTest::keyClick(w.get(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(w->Preview->isVisible());
    EXPECT_LT(w->width(), wide);
    w->btnPreview->click();
    EXPECT_TRUE(w->Preview->isVisible());
    EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
}

TEST_P(PagePreviewOnStores, FollowsTheSelectedReportBandAndControl) {
    select(node("QuoteStd"));
    settle();
    EXPECT_EQ(pv->report().name, QStringLiteral("QuoteStd"));
    EXPECT_EQ(pv->report().bands.size(), 6u); // "Unused" too: it is a band of the report
    EXPECT_EQ(pv->selectedBand(), nullptr);
    EXPECT_TRUE(pv->accessibleDescription().contains(QStringLiteral("QuoteStd")));

    select(node("QuoteStd", "Detail"));
    settle();
    ASSERT_NE(pv->selectedBand(), nullptr);
    EXPECT_EQ(pv->report().bands[size_t(pv->selectedBand()->band)].name, QStringLiteral("Detail"));
    EXPECT_EQ(pv->selectedControl(), nullptr);

    selectControl("QuoteStd", "Detail", "Qty");
    EXPECT_EQ(selectedRow().name, QStringLiteral("Qty"));
    EXPECT_EQ(selectedRow().type, 3);
    // Qty takes 10 % of its band's width.
    EXPECT_NEAR(selectedWidth(), 10, 1e-6);
    // Excluded controls are not placed: "Discount" is not included.
    for (const ControlPlace &c : pv->selectedBand()->controls)
        EXPECT_NE(pv->report().bands[size_t(pv->selectedBand()->band)].controls[size_t(c.control)].name,
                  QStringLiteral("Discount"));
    // A control that is not included has no place; the preview says so.
    select(node("QuoteStd", "Detail", "Discount"));
    settle();
    ASSERT_NE(pv->selectedBand(), nullptr);
    EXPECT_EQ(pv->selectedControl(), nullptr);
    EXPECT_TRUE(pv->accessibleDescription().contains(QStringLiteral("Discount is not included")));
    // Another report: its own rows, read again.
    const int reads = pv->readCount();
    select(node("QuoteShort"));
    settle();
    EXPECT_EQ(pv->report().name, QStringLiteral("QuoteShort"));
    EXPECT_GT(pv->readCount(), reads);
    EXPECT_GT(pv->pageLayout().page.width(), pv->pageLayout().page.height()); // "L"
}

TEST_P(PagePreviewOnStores, ZoomsByKeysAndWheelFromFittingTheWidth) {
    selectControl("QuoteStd", "Detail", "Qty");
    // The scale and width of the fitted preview at zoom 1.0, against which Ctrl+0 is checked.
    const double fit = pv->scale();
    const int fitWidth = pv->width();
    EXPECT_EQ(pv->zoom(), 1.0) << "the width fitted by default";
    EXPECT_LE(fitWidth, w->Preview->viewport()->width());
    pv->setFocus();
    const struct {
        const char *what;
        std::function<void()> act;
        int direction; // against the scale before: +1 larger, -1 smaller, 0 fitted again
    } steps[] = {
        {"Ctrl++", [&] { QTest::keyClick(pv, Qt::Key_Plus, Qt::ControlModifier); }, 1},
        {"Ctrl+=", [&] { QTest::keyClick(pv, Qt::Key_Equal, Qt::ControlModifier); }, 1},
        {"Ctrl+-", [&] { QTest::keyClick(pv, Qt::Key_Minus, Qt::ControlModifier); }, -1},
        {"Ctrl+wheel up",
         [&] {
             // One wheel notch up, 120 in the angle delta, with Ctrl held.
             QWheelEvent up(QPointF(10, 10), pv->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                            Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(pv, &up);
         },
         1},
        {"Ctrl+0", [&] { QTest::keyClick(pv, Qt::Key_0, Qt::ControlModifier); }, 0},
        {"Ctrl+- below the width", [&] { QTest::keyClick(pv, Qt::Key_Minus, Qt::ControlModifier); }, -1},
    };
    // Each step is compared with the scale just before it; a direction of 0 must bring back
    // exactly the fitted scale and width.
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        const double before = pv->scale();
        s.act();
        settle();
        if (s.direction > 0) {
            EXPECT_GT(pv->scale(), before);
        } else if (s.direction < 0) {
            EXPECT_LT(pv->scale(), before);
        } else {
            EXPECT_DOUBLE_EQ(pv->scale(), fit);
            EXPECT_EQ(pv->width(), fitWidth);
        }
    }
    pv->setZoom(2.0);
    settle();
    // At zoom 2.0 the preview is wider than the pane, so the pane scrolls sideways.
    EXPECT_GT(pv->width(), w->Preview->viewport()->width()) << "wider than the pane: it scrolls sideways";
    // The viewport's origin, mapped into the pane's widget, gives the visible area; the selected
    // control's rectangle must cross it.
    EXPECT_TRUE(pv->toWidget(0, pv->selectedControl()->frame)
                    .intersects(QRectF(w->Preview->widget()->mapFrom(w->Preview->viewport(), QPoint(0, 0)),
                                       w->Preview->viewport()->size())))
        << "the selected control stays in sight";
}

TEST_P(PagePreviewOnStores, TheNoteOnAControlNotPrintedCoversNoBandAndWraps) {
    select(node("QuoteStd", "Detail", "Discount"));
    settle();
    // One line of the preview font; at zoom 0.5 the note must be taller than 1.5 of these, so it
    // wrapped.
    const int line = QFontMetrics(pv->font()).height();
    for (double zoom : {1.0, 0.5}) { // at 0.5 the page is narrower than the note's one line
        SCOPED_TRACE(::testing::Message() << "zoom " << zoom);
        pv->setZoom(zoom);
        settle();
        const BandPlace *band = pv->selectedBand();
        ASSERT_NE(band, nullptr);
        const QRectF note = pv->noteRect();
        ASSERT_FALSE(note.isEmpty());
        // The note may not cover the selected band's outer rectangle and must stay within the
        // band's page.
        EXPECT_FALSE(note.intersects(pv->toWidget(band->page, band->outer))) << "the band stays visible";
        const QRectF page = pv->pageRect(band->page);
        EXPECT_GE(note.left(), page.left());
        EXPECT_LE(note.right(), page.right()) << "wrapped to the page, not cut";
        EXPECT_GE(note.top(), page.top());
        EXPECT_LE(note.bottom(), page.bottom());
        if (zoom < 1) {
            EXPECT_GT(note.height(), line * 1.5) << "more than one line";
        }
    }
    selectControl("QuoteStd", "Detail", "Qty");
    // Once an included control is selected, the note is gone.
    EXPECT_TRUE(pv->noteRect().isEmpty());
}

TEST_P(PagePreviewOnStores, AMoveToAnotherRowLaysThePagesOutOnceAndAHiddenPreviewNotAtAll) {
    selectControl("QuoteStd", "Detail", "Qty");
    // Counts layouts from here, so only the move to ItemDesc is counted.
    int before = pv->layoutCount();
    // Most edits of the control page change with the row; the preview looks at them once.
    selectControl("QuoteStd", "Detail", "ItemDesc");
    EXPECT_EQ(selectedRow().name, QStringLiteral("ItemDesc"));
    // A move to another row may lay the pages out at most twice.
    EXPECT_LE(pv->layoutCount() - before, 2);

    w->setPreviewShown(false);
    settle();
    before = pv->layoutCount();
    select(node("QuoteStd", "Detail", "Qty"));
    settle();
    // While hidden, a new selection causes no layout at all.
    EXPECT_EQ(pv->layoutCount(), before);
    // Shown again, it shows the row selected meanwhile.
    w->setPreviewShown(true);
    settle();
    ASSERT_NE(pv->selectedControl(), nullptr);
    EXPECT_EQ(selectedRow().name, QStringLiteral("Qty"));
    EXPECT_NEAR(selectedWidth(), 10, 1e-6);
}

TEST_P(PagePreviewOnStores, TypingRedrawsBeforeThePostAndLeavesTheRowsAlone) {
    selectControl("QuoteStd", "Detail", "ItemDesc");
    EXPECT_NEAR(selectedWidth(), 40, 1e-6);
    // The table's filter is kept to show later that a read of the preview's own leaves it as it
    // was.
    const QString filter = w->TblRepCtrl->filter();
    typeInto(w->ctrlPage->EdtRctWidth, "25");
    // Shown at once, not yet in the field, not posted.
    EXPECT_TRUE(w->ctrlPage->EdtRctWidth->isModified());
    EXPECT_NEAR(selectedWidth(), 25, 1e-6);
    EXPECT_EQ(w->TblRepCtrl->state(), DataSetState::Edit);
    EXPECT_DOUBLE_EQ(w->TblRepCtrl->fieldByName("RctWidth")->asFloat(), 40);
    EXPECT_DOUBLE_EQ(storedWidth("ItemDesc"), 40);

    // A read of its own meanwhile changes nothing of the editor's table.
    const int reads = pv->readCount();
    // reload() reads on the preview's own terms; the editor's state, filter, current row and edit
    // text must come through unchanged.
    pv->reload();
    settle();
    EXPECT_GT(pv->readCount(), reads);
    EXPECT_EQ(w->TblRepCtrl->state(), DataSetState::Edit);
    EXPECT_EQ(w->TblRepCtrl->filter(), filter);
    EXPECT_TRUE(w->TblRepCtrl->filtered());
    EXPECT_EQ(w->TblRepCtrl->fieldByName("RctName")->asString(), QStringLiteral("ItemDesc"));
    EXPECT_EQ(w->ctrlPage->EdtRctWidth->text(), QStringLiteral("25"));
    EXPECT_TRUE(w->ctrlPage->EdtRctWidth->isModified());
    EXPECT_NEAR(selectedWidth(), 25, 1e-6);

    // A value the field refuses shows the value in edit; Escape brings the stored one back.
    typeInto(w->ctrlPage->EdtRctWidth, "x");
    EXPECT_NEAR(selectedWidth(), 40, 1e-6);
    typeInto(w->ctrlPage->EdtRctWidth, "12.5");
    EXPECT_NEAR(selectedWidth(), 12.5, 1e-6);
    // Escape brings back the stored value, and the preview follows.
    QTest::keyClick(w->ctrlPage->EdtRctWidth, Qt::Key_Escape);
    settle();
    EXPECT_NEAR(selectedWidth(), 40, 1e-6);

    // Written to the field by a check box: shown before the post too.
    typeInto(w->ctrlPage->EdtRctWidth, "30");
    w->ctrlPage->chkRctNewLine->click();
    EXPECT_TRUE(selectedRow().newLine);
    EXPECT_EQ(pv->selectedControl()->line, 1);
    // After the post the stored row is read and shown.
    w->ctrlPage->EdtRctWidth->commit();
    w->TblRepCtrl->post();
    settle();
    EXPECT_DOUBLE_EQ(storedWidth("ItemDesc"), 30);
    EXPECT_NEAR(selectedWidth(), 30, 1e-6);
    EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
}

TEST_P(PagePreviewOnStores, ReportAndBandValuesInEditAreShown) {
    select(node("QuoteStd"));
    settle();
    const double before = pv->pageLayout().printable.left();
    typeInto(w->reportPage->EdtRepLeftX, "20");
    // A left value of 20 puts the printable area's left at 0.2 of the page width.
    EXPECT_NEAR(pv->pageLayout().printable.left(), 0.2 * pv->pageLayout().page.width(), 1e-6);
    EXPECT_GT(pv->pageLayout().printable.left(), before);
    // The orientation, written by the selector, turns the page at once.
    w->reportPage->RgrRepOrient->button(0)->click(); // "Lanscapes"
    EXPECT_GT(pv->pageLayout().page.width(), pv->pageLayout().page.height());
    EXPECT_TRUE(w->reportPage->Image1->landscape());
    // Cancel puts the stored portrait orientation back, and the page turns upright again.
    w->TblReports->cancel();
    settle();
    EXPECT_LT(pv->pageLayout().page.width(), pv->pageLayout().page.height());

    select(node("QuoteStd", "Detail"));
    settle();
    const double frameLeft = pv->selectedBand()->frame.left();
    typeInto(w->bandPage->EdtRbdLeftX, "10");
    EXPECT_GT(pv->selectedBand()->frame.left(), frameLeft);
    // A band left of 10 moves the band's frame 0.1 of the printable width in from the printable
    // left.
    EXPECT_NEAR(pv->selectedBand()->frame.left() - pv->pageLayout().printable.left(),
                0.1 * pv->pageLayout().printable.width(), 1e-6);
}

TEST_P(PagePreviewOnStores, AClickOrAnArrowKeySelectsTheNodeInTheTree) {
    selectControl("QuoteStd", "Detail", "ItemNo");
    // The control right of it in the same band: "ItemDesc".
    const BandPlace *band = pv->selectedBand();
    const ControlPlace *target = nullptr;
    for (const ControlPlace &c : band->controls)
        if (pv->report().bands[size_t(band->band)].controls[size_t(c.control)].name ==
            QLatin1String("ItemDesc"))
            target = &c;
    ASSERT_NE(target, nullptr);
    // The middle of ItemDesc's frame in widget coordinates is where the click lands.
    const QPoint at = pv->toWidget(band->page, target->frame).center().toPoint();
    QTest::mouseClick(pv, Qt::LeftButton, {}, at);
    settle();
    ASSERT_TRUE(test::currentNode(w->TreeView1).record().has_value());
    EXPECT_EQ(test::currentNode(w->TreeView1).record()->RctName, QStringLiteral("ItemDesc"));
    EXPECT_EQ(w->PageControl1->currentWidget(), w->tsh_RepCtrl);
    EXPECT_EQ(selectedRow().name, QStringLiteral("ItemDesc"));
    // After the click the tree's current node, the control tab and the preview row are all
    // ItemDesc, and the preview keeps the keyboard focus.
    EXPECT_TRUE(pv->hasFocus());

    // The keys move on in print order: ItemNo, ItemDesc, Qty.
    QTest::keyClick(pv, Qt::Key_Right);
    settle();
    EXPECT_EQ(test::currentNode(w->TreeView1).record()->RctName, QStringLiteral("Qty"));
    QTest::keyClick(pv, Qt::Key_Left);
    QTest::keyClick(pv, Qt::Key_Left);
    settle();
    EXPECT_EQ(test::currentNode(w->TreeView1).record()->RctName, QStringLiteral("ItemNo"));

    // A click on a band outside its controls selects the band.
    const QRectF frame = pv->toWidget(band->page, band->outer);
    // A point 2 pixels left of and 1 above the band's bottom-right corner, inside the band but
    // outside its controls.
    QTest::mouseClick(pv, Qt::LeftButton, {}, QPoint(int(frame.right()) - 2, int(frame.bottom()) - 1));
    settle();
    // Level 2 is a band node.
    EXPECT_EQ(test::currentNode(w->TreeView1).record()->Level, 2);
    // selectNodeByName returns true when the node exists and false for an unknown report, band or
    // control.
    EXPECT_TRUE(w->selectNodeByName("QuoteStd", "", ""));
    EXPECT_FALSE(w->selectNodeByName("QuoteStd", "NoSuchBand", ""));
    EXPECT_FALSE(w->selectNodeByName("QuoteStd", "Detail", "NoSuchControl"));
    EXPECT_FALSE(w->selectNodeByName("NoSuchReport", "", ""));
    EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
}

TEST_P(PagePreviewOnStores, DrawsPagesBandsAndTheHighlightOffscreen) {
    selectControl("QuoteStd", "Detail", "ItemDesc");
    const QImage img = pv->grab().toImage();
    ASSERT_FALSE(img.isNull());
    // The page inset by 2 pixels leaves its border out; every second pixel in each direction is
    // sampled.
    const QRect page = pv->pageRect(0).toRect().adjusted(2, 2, -2, -2);
    int white = 0, ink = 0, all = 0;
    for (int y = page.top(); y <= page.bottom(); y += 2)
        for (int x = page.left(); x <= page.right(); x += 2) {
            const QColor c = img.pixelColor(x, y);
            ++all;
            // Pure white counts as paper and lightness below 128 as ink; other pixels count only
            // in the total.
            if (c == Qt::white)
                ++white;
            else if (c.lightness() < 128)
                ++ink;
        }
    // Mostly paper, with frames and texts on it.
    EXPECT_GT(white, all / 2);
    EXPECT_GT(ink, 50);
    // The selected control carries the highlight: its colour is the main tint inside it.
    const QRect sel = pv->toWidget(0, pv->selectedControl()->frame).toRect().adjusted(3, 3, -3, -3);
    const QColor hl = pv->palette().color(QPalette::Highlight);
    int tinted = 0, n = 0;
    for (int y = sel.top(); y <= sel.bottom(); ++y)
        for (int x = sel.left(); x <= sel.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            ++n;
            if (c != Qt::white && std::abs(c.hue() - hl.hue()) < 30 && c.blue() >= c.red())
                ++tinted;
        }
    // More than a third of the selected control's pixels must carry the tint.
    EXPECT_GT(tinted, n / 3);
    // Outside the pages the background shows.
    EXPECT_NE(img.pixelColor(1, 1), QColor(Qt::white));
}

TEST_P(PagePreviewOnStores, MarginFiguresFollowTheirRowAndTheOrientation) {
    select(node("QuoteStd")); // portrait, margins 5, 5, 8, 6
    settle();
    MarginFigure *page = w->reportPage->Image1;
    EXPECT_FALSE(page->landscape());
    EXPECT_GT(page->pageRect().height(), page->pageRect().width());
    // The first entry grows when the top value grows, while the fourth stays; cancel restores all
    // of them.
    const QList<int> before = page->marginPixels();
    typeInto(w->reportPage->EdtRepTopY, "30");
    EXPECT_GT(page->marginPixels()[0], before[0]);
    EXPECT_EQ(page->marginPixels()[3], before[3]);
    w->TblReports->cancel();
    EXPECT_EQ(page->marginPixels(), before);

    select(node("QuoteShort")); // landscape
    EXPECT_TRUE(page->landscape());
    EXPECT_GT(page->pageRect().width(), page->pageRect().height());
    EXPECT_TRUE(page->rect().contains(page->boxRect()));

    select(node("QuoteStd", "Detail"));
    MarginFigure *band = w->bandPage->Image3;
    const QList<int> b = band->marginPixels();
    typeInto(w->bandPage->EdtRbdLeftX, "8");
    // A larger band left value makes the band figure's second entry grow.
    EXPECT_GT(band->marginPixels()[1], b[1]);
    // Larger values never push the box out of the page.
    typeInto(w->bandPage->EdtRbdLeftX, "1000");
    EXPECT_GT(band->boxRect().width(), 0);
    EXPECT_TRUE(band->pageRect().contains(band->boxRect()));
}

namespace {

// A stored font spec string that the font editor would complain about.
class PagePreviewBadFontTest : public test::DemoWindowTest {};

} // namespace

// One control's stored label and field font strings are set to text the font editor finds
// malformed, before the window starts.
TEST_F(PagePreviewBadFontTest, AMalformedStoredFontIsDrawnWithTheFallbackAndNoMessage) {
    execOnData({"update RepCtrl set RctLabelFnt = '\"Courier New,12,B,0', RctFieldFnt = 'x,y' "
                "where RepName = 'QuoteStd' and RctName = 'ItemNo'"});
    start();
    chooseCategory(QStringLiteral("Quotes"));
    w->setPreviewShown(true);
    PagePreview *pv = w->Preview->preview();
    select(node("QuoteStd", "Detail", "ItemNo"));
    QApplication::processEvents();
    // The same settle loop as in the other fixture, written out here.
    for (int i = 0; i < 10 && pv->readPending(); ++i)
        QApplication::processEvents();
    ASSERT_NE(pv->selectedControl(), nullptr);
    // Drawing the preview must raise no message box.
    pv->grab();
    EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
    // The fallback of the font spec reader, Arial 10, for both.
    PreviewFonts fonts;
    EXPECT_EQ(fonts.desc(QStringLiteral("x,y")).name, QStringLiteral("Arial"));
    EXPECT_EQ(fonts.desc(QStringLiteral("x,y")).size, 10);
    // Both label and field get the height of one line at size 10, the fallback size.
    EXPECT_NEAR(pv->selectedControl()->label.height(), lineHeight(10), 1e-6);
    EXPECT_NEAR(pv->selectedControl()->field.height(), lineHeight(10), 1e-6);
    EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
    // The font editor's reading of the same string does complain.
    FontDesc d;
    // The font editor's reader, fed the same string, raises a box.
    fldStrToFont(QStringLiteral("\"Courier New,12,B,0"), &d);
    EXPECT_FALSE(rec.boxes.isEmpty());
}

namespace {

// A report of many pages: 10 bands of 100 controls.
class PagePreviewLongTest : public test::DemoWindowTest {
protected:
    // Takes the place of the base SetUp: it makes a bench data directory of 1 report, 10 bands and
    // 100 controls each in a temporary program directory, sets the global text lists and fonts to
    // null and sets the first-show flag to true before the window starts.
    void SetUp() override {
        programDir = tmp.path() + "/";
        setProgramDirForTesting(programDir);
        datadir::Options o;
        o.benchReports = 1;
        o.benchBands = 10;
        o.benchControls = 100;
        ASSERT_EQ(datadir::create(programDir + "DATA", o), QString());
        txtFldLst = nullptr;
        txtBtnLst = nullptr;
        txtMsgLst = nullptr;
        fntLabel = fntField = fntClmLabel = fntClmField = nullptr;
        BoxFrameFirstShow = true;
    }
};

} // namespace

TEST_F(PagePreviewLongTest, TheSelectedControlIsScrolledIntoView) {
    start();
    // Selected while the preview is hidden: shown, it scrolls to the control once its rows are read.
    ASSERT_TRUE(w->selectNodeByName("Bench0001", "Band010", "Fld49:99"));
    w->setPreviewShown(true);
    PagePreview *pv = w->Preview->preview();
    QApplication::processEvents();
    for (int i = 0; i < 10 && pv->readPending(); ++i)
        QApplication::processEvents();
    ASSERT_NE(pv->selectedControl(), nullptr);
    // More than two pages, so the control lies far below the top.
    EXPECT_GT(pv->pageLayout().pageCount, 2);
    // The pane moves the preview up by scrolling, so minus its position is where the visible part
    // starts; a position of (0, -1500) means the view starts at y 1500.
    const QRect shown(-pv->pos(), w->Preview->viewport()->size()); // the visible part, in pv's coordinates
    const QRectF ctrl = pv->toWidget(pv->selectedBand()->page, pv->selectedControl()->frame);
    EXPECT_TRUE(QRectF(shown).contains(ctrl.center()))
        << ctrl.y() << " not in " << shown.y() << "+" << shown.height();
    // Back to the report: its first page.
    ASSERT_TRUE(w->selectNodeByName("Bench0001", "", ""));
    QApplication::processEvents();
    // Selecting the report scrolls back to the top of its first page.
    EXPECT_EQ(pv->pos().y(), 0);
}
