/*
 * Tests the report editor's main window through the DemoWindowTest fixture: start() builds and
 * shows the window, chooseCategory() and select() drive the category selector and the tree, and
 * rec records message boxes and beeps and hands out queued answers in place of real dialogs.
 * execOnData() changes the demo data under the open window to set a case up, and most tests are
 * TEST_P over the stores of OnBothStores. The cases cover the first show and its ini file, the
 * three-level tree, a failed build, tabs and navigator following the selection, the control page
 * adapting to the control type, forced inclusion, warnings and refusals on post, and the close
 * prompt. The page layout at the design size and a run of the built program as its own process are
 * checked last.
 */
#include "datamodule/config.h"
#include "datamodule/datamodule.h"
#include "dbwidgets/dbcheckbox.h"
#include "dbwidgets/dbedit.h"
#include "dbwidgets/dblookupcombobox.h"
#include "dbwidgets/dbnavigator.h"
#include "dbwidgets/dbradiogroup.h"
#include "editor/detailpages.h"
#include "editor/repmainfrm.h"
#include "editor/reporttree.h"
#include "editor/stateimages.h"
#include "labels/gui/formsetup.h"
#include "labels/gui/tabsheet.h"
#include "labels/textcache.h"
#include "support/demowindow.h"
#include "support/dialogrecorder.h"
#include "support/teststore.h"
#include "support/treenode.h"
#include "tools/datadir.h"
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>

using namespace kvt;
using kvt::test::TreeNode;

namespace {

// Adds two readers of the window's state: topTexts() gives the text of each top-level node, and
// visibleTabs() gives the object names of the visible tabs in tab order.
class MainWindowTest : public test::DemoWindowTest {
protected:
    QStringList topTexts() const {
        QStringList t;
        for (int i = 0; i < tree()->topLevelCount(); ++i)
            t << top(i)->text(0);
        return t;
    }
    QStringList visibleTabs() const {
        QStringList t;
        for (int i = 0; i < w->PageControl1->count(); ++i)
            if (w->PageControl1->isTabVisible(i))
                t << w->PageControl1->widget(i)->objectName();
        return t;
    }
};
using MainWindowOnStores = test::OnBothStores<MainWindowTest>;
KVT_ON_BOTH_STORES(MainWindowOnStores);

TEST_P(MainWindowOnStores, FirstShowConfiguresCaptionsBuildsTheTreeAndSelectsTheFirstReport) {
    start();
    // The first show must raise no message box; on failure the recorded texts are printed.
    EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
    QFile ini(programDir + "KVT3.INI");
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(ini.readAll());
    // The INI keys must appear in this order; indexOf returns -1 for a missing key, so a missing
    // later key makes the comparison fail, for example 120 < -1.
    EXPECT_LT(text.indexOf("DataDir="), text.indexOf("NetFileDir="));
    EXPECT_LT(text.indexOf("NetFileDir="), text.indexOf("PrivateDir="));
    EXPECT_TRUE(DM1->Session1.isOpen());
    EXPECT_TRUE(DM1->Database1.isOpen());

    EXPECT_EQ(w->windowTitle(), "Report Editor for Tarrow V3 ");
    EXPECT_EQ(w->cmbRepCat->keyValue(), "Orders");
    EXPECT_EQ(topTexts(), QStringList({"OrderConf", "OrderDelivery", "OrderInvoice", "OrderPick"}));
    // Fatal, because the next lines use current() and top(0) as the same node.
    ASSERT_EQ(current(), top(0));
    EXPECT_TRUE(top(0)->isExpanded());
    // 1 is the selected look of a report.
    EXPECT_EQ(current()->stateIndex(), 1);
    EXPECT_EQ(visibleTabs(), QStringList({"tsh_Reports"}));
    EXPECT_EQ(w->reportPage->EdtRepTitle->text(), "Order Confirmation");
    // Captioned from the text tables.
    EXPECT_EQ(w->PageControl1->tabText(0), "Report Layout");
    EXPECT_EQ(w->ctrlPage->LblRctLabelWidth->text(), "Label Width");
    EXPECT_EQ(w->RctTypeCaption, "Control Type");
    EXPECT_EQ(w->PmRepEdtExpand->text(), "Expand All");
    // After a finished build the building flag is cleared and no override cursor is left behind.
    EXPECT_FALSE(w->TreeBuilding);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_P(MainWindowOnStores, TreeHasThreeLevelsInPrintOrderWithLabels) {
    start();
    chooseCategory("Quotes");
    TreeNode band = node("QuoteStd", "Detail");
    ASSERT_NE(band, nullptr);
    QStringList texts;
    for (int i = 0; i < band->childCount(); ++i)
        texts << band->child(i)->text(0);
    // Children go by their printed number, so "120." comes after "15."; sorting by text would put
    // it before.
    EXPECT_EQ(texts, QStringList({"01. Item Number", "02. Item Description", "03. Quantity", "10. Unit Price",
                                  "15. Discount", "120. Line Amount"}));
    TreeNode head = node("QuoteStd", "PageHeader");
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->child(0)->text(0), "01. DocTitle") << "no label: the name itself";
    EXPECT_EQ(node("QuoteStd", "PageHeader", "CustName:2")->text(0), "05. Customer Name")
        << "cut at the colon";
    // Unselected looks are 4 for a band, 6 for an excluded control and 8 for an included one; in
    // the other tests the selected looks are one less: 3, 5 and 7.
    EXPECT_EQ(node("QuoteStd", "Detail", "Discount")->stateIndex(), 6) << "excluded";
    EXPECT_EQ(node("QuoteStd", "Detail", "ItemNo")->stateIndex(), 8) << "included";
    EXPECT_EQ(node("QuoteStd", "Detail")->stateIndex(), 4);
    // Two bands of one group list the same controls.
    EXPECT_EQ(node("QuoteStd", "DetailLabels")->childCount(), band->childCount());

    chooseCategory("Templates");
    // Templates has no reports; expanding and collapsing an empty tree must not throw.
    EXPECT_EQ(tree()->topLevelCount(), 0);
    w->PmRepEdtExpandClick();
    w->PmRepEdtCollapseClick();

    chooseCategory("Quotes");
    select(node("QuoteStd", "Detail", "Qty"));
    // Reselecting the same category still rebuilds the tree, so the selection goes from the
    // control back to the first report and only the report tab stays.
    chooseCategory("Quotes"); // the same category again rebuilds and selects the first report
    EXPECT_EQ(current(), top(0));
    EXPECT_EQ(visibleTabs(), QStringList({"tsh_Reports"}));

    w->PmRepEdtExpandClick();
    EXPECT_TRUE(node("QuoteStd", "Detail")->isExpanded());
    w->PmRepEdtCollapseClick();
    // Collapse All leaves the first report current and closes both the report and its bands.
    EXPECT_EQ(current(), top(0));
    EXPECT_FALSE(top(0)->isExpanded());
    EXPECT_FALSE(node("QuoteStd", "Detail")->isExpanded());
}

TEST_P(MainWindowOnStores, AFailedTreeBuildGivesTheCursorBackAndAllowsTheNextBuild) {
    start();
    // The build reads reports and bands; a band's controls are read later (see below).
    execOnData({"alter table RepBand rename to RepBandGone"});
    // The failed build must throw FrameworkError and still clear TreeBuilding and remove the
    // override cursor, or the next build would be blocked.
    EXPECT_THROW(w->cmbRepCatClick(), FrameworkError);
    EXPECT_FALSE(w->TreeBuilding);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    execOnData({"alter table RepBandGone rename to RepBand"});
    w->cmbRepCatClick();
    // Once the table is back, the same handler builds all four Orders reports.
    EXPECT_EQ(tree()->topLevelCount(), 4);
}

TEST_P(MainWindowOnStores, SelectionShowsTabsCaptionsAndFollowsWithTheNavigator) {
    start();
    chooseCategory("Quotes");
    select(node("QuoteStd", "PageHeader"));
    // Selecting a band shows the report and band tabs, makes the band tab current and puts the
    // navigator on the band data source.
    EXPECT_EQ(visibleTabs(), QStringList({"tsh_Reports", "tsh_RepBand"}));
    EXPECT_EQ(w->PageControl1->currentWidget(), w->tsh_RepBand);
    EXPECT_EQ(w->bandPage->Lbl_B->text(), "Page Header As Value");
    EXPECT_EQ(w->DBNavigator1->dataSource(), w->DsRepBand);
    EXPECT_TRUE(node("QuoteStd", "PageHeader")->isExpanded());

    select(node("QuoteStd", "Company", "RepCompName"));
    EXPECT_EQ(visibleTabs(), QStringList({"tsh_Reports", "tsh_RepBand", "tsh_RepCtrl"}));
    EXPECT_EQ(w->PageControl1->currentWidget(), w->tsh_RepCtrl);
    EXPECT_EQ(w->bandPage->Lbl_B->text(), "Page Header As Label");
    EXPECT_EQ(w->ctrlPage->RdgRctType->title(), "Control Type As Label") << "type 1 takes the content suffix";
    EXPECT_EQ(w->ctrlPage->Ed1->text(), "01. Company Name");
    EXPECT_EQ(w->DBNavigator1->dataSource(), w->DsRepCtrl);
    // Moving from the band to one of its controls turns the band back to its unselected look, 4.
    EXPECT_EQ(node("QuoteStd", "Company")->stateIndex(), 4) << "the band left its selected look";

    // Setting the current tab in code acts as a tab click: the navigator follows to the reports
    // source and the report page shows its row.
    w->PageControl1->setCurrentWidget(w->tsh_Reports); // a tab click
    EXPECT_EQ(w->DBNavigator1->dataSource(), w->DsReports);
    EXPECT_EQ(w->reportPage->EdtRepTitle->text(), "Standard Quotation");

    select(node("QuoteStd", "PageHeader", "DocNo"));
    EXPECT_EQ(w->ctrlPage->RdgRctType->title(), "Control Type") << "type 2 never gets the suffix";
}

TEST_F(MainWindowTest, SelectingRepaintsTheNodesLeftAndEntered) {
    start();
    chooseCategory("Quotes");
    // Waits until the window is exposed, so grabWindow returns what is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // Band to control, control to control, control back to band: each time the old node loses its
    // highlight and selected image and the new one gets them, in what the window has on screen.
    const QList<TreeNode> steps = {node("QuoteStd", "Company"), node("QuoteStd", "Company", "RepCompName"),
                                   node("QuoteStd", "Company", "RepCompAddr:1"), node("QuoteStd", "Company")};
    for (const TreeNode &n : steps) {
        select(n);
        QCoreApplication::processEvents();
        QWidget *vp = tree()->viewport();
        const QRect area(vp->mapTo(w.get(), QPoint(0, 0)), vp->size());
        // The screen grab of the viewport is compared with a fresh render from grab(); the two
        // match only if every node whose look changed was repainted.
        const QImage onScreen = w->windowHandle()
                                    ->screen()
                                    ->grabWindow(w->winId())
                                    .toImage()
                                    .copy(area)
                                    .convertToFormat(QImage::Format_RGB32);
        const QImage drawnAnew = vp->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // QImage == compares pixel data; both sides are converted to RGB32 first so their formats
        // agree.
        EXPECT_TRUE(onScreen == drawnAnew) << n->text(0).toStdString();
    }
}

TEST_P(MainWindowOnStores, ControlPageAdaptsToTheControlType) {
    start();
    chooseCategory("Quotes");
    // For each control type: whether the width and the two font edits are enabled, whether the
    // type selector is read-only, and its tooltip.
    struct Case {
        int type;
        bool width, labelWidth, labelFnt, fieldFnt, locked;
        const char *hint;
    } cases[] = {
        {4, true, false, false, false, true, "Graphics (BMP file)"},
        {9, true, false, false, false, true, "Graphics (BMP file)"}, // unknown: keeps the previous adaptation
        {0, false, false, false, false, true, "Error"},
        {1, true, false, true, true, false, "Normal Field (label on top)"},
        {2, true, true, true, true, false, "Left Aligned Label Field (label on left)"},
        {3, true, true, true, true, false, "Right Aligned Label Field (label on left)"},
        {5, true, false, true, false, true, "Label only"},
        {6, true, false, true, false, true, "Text File"},
    };
    for (const auto &c : cases) {
        // The type is written straight into the store under the open window.
        execOnData({QString("update RepCtrl set RctType=%1 where RepName='QuoteStd' and RctName='ItemNo'")
                        .arg(c.type)});
        // Moving to the report and rereading the unfiltered table makes the new type arrive when
        // the control is selected again.
        select(top(0));
        w->TblRepCtrl->setFiltered(false);
        w->TblRepCtrl->refresh();
        select(node("QuoteStd", "Detail", "ItemNo"));
        SCOPED_TRACE(c.type);
        const ControlPage *p = w->ctrlPage;
        EXPECT_EQ(p->EdtRctWidth->isEnabled(), c.width);
        EXPECT_EQ(p->EdtRctLabelWidth->isEnabled(), c.labelWidth);
        EXPECT_EQ(p->EdtRctLabelFnt->isEnabled(), c.labelFnt);
        EXPECT_EQ(p->EdtRctFieldFnt->isEnabled(), c.fieldFnt);
        EXPECT_EQ(p->RdgRctType->readOnly(), c.locked);
        EXPECT_EQ(p->RdgRctType->toolTip(), c.hint);
    }
}

// Posting any change to a company row sets RctInclude, and the node's look goes from 5, selected
// and excluded, to 7, selected and included.
TEST_P(MainWindowOnStores, CompanyRowsAreForcedIncludedAndTheImageFollowsTheBox) {
    start();
    chooseCategory("Quotes");
    TreeNode addr = node("QuoteStd", "Company", "RepCompAddr:2");
    select(addr);
    EXPECT_EQ(addr->stateIndex(), 5);
    w->TblRepCtrl->edit();
    w->TblRepCtrl->fieldByName("RctLabel")->setAsString("Street");
    w->TblRepCtrl->post();
    EXPECT_TRUE(w->TblRepCtrl->fieldByName("RctInclude")->asBoolean());
    EXPECT_EQ(addr->stateIndex(), 7);

    // Ticking changes the image at once; cancelling leaves the row excluded.
    TreeNode disc = node("QuoteStd", "Detail", "Discount");
    select(disc);
    EXPECT_EQ(disc->stateIndex(), 5);
    // A click on the check box changes the image before any post; cancel then puts the field back
    // to excluded.
    w->ctrlPage->DBCheckBox1->click();
    EXPECT_EQ(disc->stateIndex(), 7);
    // Comparing cache keys shows that the node uses the same icon stateImage(7) hands out.
    EXPECT_EQ(disc->icon(0).cacheKey(), stateImage(7).cacheKey()) << "the image follows the index";
    w->TblRepCtrl->cancel();
    EXPECT_FALSE(w->TblRepCtrl->fieldByName("RctInclude")->asBoolean());
}

TEST_P(MainWindowOnStores, LabelRoomWarningOncePerSave) {
    start();
    chooseCategory("Quotes");
    struct Case {
        const char *ctrl;
        const char *labelWidth;
        bool warns;
    } cases[] = {
        {"DocDate", "0", true}, {"DocNo", "0.5", false}, {"CustName:1", "0", false}, {"DocDate", "", true}};
    for (const auto &c : cases) {
        select(node("QuoteStd", "PageHeader", c.ctrl));
        // Clearing before each post makes the beep and box counts belong to that post alone.
        rec.clear();
        w->TblRepCtrl->edit();
        w->TblRepCtrl->fieldByName("RctLabelWidth")->setAsString(c.labelWidth);
        w->TblRepCtrl->post();
        SCOPED_TRACE(c.ctrl);
        // A warning is exactly one beep and one box per post.
        EXPECT_EQ(rec.beeps, c.warns ? 1 : 0);
        if (c.warns) {
            ASSERT_EQ(rec.boxes.size(), 1);
            EXPECT_EQ(rec.boxes[0].text, "Warning: Field 'Label Width' is <= 0.0, no space for label.");
        } else {
            EXPECT_TRUE(rec.boxes.isEmpty());
        }
    }
}

TEST_P(MainWindowOnStores, MovingInTheTreePostsAnEditAndBadNumbersAreRefused) {
    start();
    chooseCategory("Quotes");
    select(node("QuoteStd", "Detail", "Qty"));
    DbEdit *width = w->ctrlPage->EdtRctWidth;
    width->setFocus();
    // The width edit takes "x", then "abc" replaces it; Return tries to store text that is no
    // number.
    QTest::keyClicks(width, "x");
    width->selectAll();
    QTest::keyClicks(width, "abc");
    QTest::keyClick(width, Qt::Key_Return);
    // Exactly one box, under the program caption, naming the field 'Width' as the page labels it
    // rather than by its column.
    ASSERT_EQ(rec.boxes.size(), 1);
    EXPECT_EQ(rec.boxes[0].caption, "KVT Report Editor");
    EXPECT_TRUE(rec.boxes[0].text.contains("'Width'")) << qPrintable(rec.boxes[0].text);
    EXPECT_FALSE(rec.boxes[0].text.contains("RctWidth")) << "named as the page names it";
    // The refused text stays in the edit and the table stays in Edit.
    EXPECT_EQ(width->text(), "abc");
    EXPECT_EQ(w->TblRepCtrl->state(), DataSetState::Edit);

    width->selectAll();
    QTest::keyClicks(width, "33.5");
    // Moving to another node posts the pending width; coming back shows the stored 33.5.
    select(node("QuoteStd", "Detail", "Price")); // the move settles the edit
    select(node("QuoteStd", "Detail", "Qty"));
    EXPECT_EQ(w->ctrlPage->EdtRctWidth->text(), "33.5");
}

TEST_P(MainWindowOnStores, ClosingWithAPendingChangeAsks) {
    start();
    chooseCategory("Quotes");
    struct Case {
        // The answer queued for the prompt, whether confirmClose() must allow closing, and the
        // title the store must hold afterwards.
        MsgResult answer;
        bool closes;
        const char *stored;
    } cases[] = {{MsgResult::Cancel, false, "Quotation Labels"},
                 {MsgResult::Discard, true, "Quotation Labels"},
                 {MsgResult::Save, true, "Changed title"}};
    // Save comes last because it changes the stored title that the other two cases expect
    // unchanged.
    for (const auto &c : cases) {
        select(top(0));
        w->TblReports->edit();
        w->TblReports->fieldByName("RepTitle")->setAsString("Changed title");
        rec.clear();
        rec.answers.push_back(c.answer);
        // Each case must raise exactly one box.
        EXPECT_EQ(w->confirmClose(), c.closes);
        EXPECT_EQ(rec.boxes.size(), 1);
        // Cancel keeps the window open and the row still in edit.
        if (!c.closes) {
            EXPECT_EQ(w->TblReports->state(), DataSetState::Edit);
        }
        // Cancel and refresh read back what the store holds: unchanged after Cancel and Discard,
        // the new title after Save.
        w->TblReports->cancel();
        w->TblReports->refresh();
        EXPECT_EQ(w->TblReports->fieldByName("RepTitle")->asString(), c.stored);
    }
    // A row in edit without changes is cancelled silently.
    rec.clear();
    // A row in edit with no changed field closes without a box and goes back to Browse.
    w->TblRepBand->edit();
    EXPECT_TRUE(w->confirmClose());
    EXPECT_TRUE(rec.boxes.isEmpty());
    EXPECT_EQ(w->TblRepBand->state(), DataSetState::Browse);
}

TEST_F(MainWindowTest, PagesShowEveryComponentWholeAndApart) {
    start();
    chooseCategory("Quotes");
    select(node("QuoteStd", "Detail", "Qty"));
    // Checked at the 640x450 design size, with all three tabs visible.
    w->resize(640, 450);
    const QString shots = qEnvironmentVariable("KVT_SHOT_DIR");
    const struct {
        TabSheet *sheet;
        QWidget *page;
    } pages[] = {
        {w->tsh_Reports, w->reportPage}, {w->tsh_RepBand, w->bandPage}, {w->tsh_RepCtrl, w->ctrlPage}};
    for (const auto &pg : pages) {
        w->PageControl1->setCurrentWidget(pg.sheet);
        QApplication::processEvents();
        SCOPED_TRACE(pg.sheet->objectName().toStdString());
        QList<QWidget *> parts;
        // Only direct, visible children are collected; the overlap check below compares these
        // alone.
        for (QWidget *c : pg.page->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (!c->isHidden())
                parts << c;
        for (QWidget *c : parts) {
            SCOPED_TRACE(c->objectName().isEmpty() ? c->metaObject()->className()
                                                   : qPrintable(c->objectName()));
            EXPECT_TRUE(pg.page->rect().contains(c->geometry())) << "outside its page";
            if (auto *l = qobject_cast<QLabel *>(c)) {
                // A label narrower than its size hint would cut its text.
                EXPECT_GE(l->width(), l->sizeHint().width()) << "clipped: " << qPrintable(l->text());
            }
            if (auto *g = qobject_cast<DbRadioGroup *>(c)) {
                EXPECT_GE(g->height(), g->minimumSizeHint().height()) << "radio group clipped";
                for (int b = 0; b < g->count(); ++b) {
                    QRadioButton *item = g->button(b);
                    EXPECT_GE(item->width(), item->sizeHint().width())
                        << "clipped: " << qPrintable(item->text());
                    EXPECT_TRUE(g->contentsRect().contains(item->geometry()))
                        << "outside its group: " << qPrintable(item->text());
                    // Its text keeps room from every item after it in the same row.
                    const int textEnd = item->x() + item->sizeHint().width();
                    for (int o = 0; o < g->count(); ++o) {
                        QRadioButton *other = g->button(o);
                        if (other == item)
                            continue;
                        EXPECT_FALSE(item->geometry().intersects(other->geometry()))
                            << qPrintable(item->text()) << " overlaps " << qPrintable(other->text());
                        // Same y counts as the same row; only items to the right are checked for
                        // room.
                        if (other->y() == item->y() && other->x() > item->x()) {
                            EXPECT_GE(other->x() - textEnd, 4)
                                << qPrintable(item->text()) << " touches " << qPrintable(other->text());
                        }
                    }
                }
            }
        }
        // Each pair of the page's direct components must keep apart.
        for (int i = 0; i < parts.size(); ++i)
            for (int j = i + 1; j < parts.size(); ++j)
                EXPECT_FALSE(parts[i]->geometry().intersects(parts[j]->geometry()))
                    << qPrintable(parts[i]->objectName()) << " overlaps "
                    << qPrintable(parts[j]->objectName());
        if (!shots.isEmpty())
            w->grab().save(shots + "/" + pg.sheet->objectName() + ".png");
    }
}

// Runs the built editor as its own process on a fresh demo data directory and expects it to close
// by itself with exit code 0, write KVT3.INI beside it, and print no error caption on stderr.
TEST(EditorProcess, StartsWritesItsIniAndEndsWithZero) {
    const QString exe = QStringLiteral(KVT_BINARY_DIR "/kvt-report-editor");
    // Skipped, not failed, when the editor binary does not exist.
    if (!QFile::exists(exe))
        GTEST_SKIP() << "editor not built";
    QTemporaryDir tmp;
    // The program runs from a copy in a temporary directory, where the INI file is looked for
    // afterwards.
    ASSERT_TRUE(QFile::copy(exe, tmp.path() + "/kvt-report-editor"));
    QFile::setPermissions(tmp.path() + "/kvt-report-editor",
                          QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
    datadir::Options o;
    o.demo = true;
    o.protect = true;
    // An empty string from create() means the data directory was made.
    ASSERT_EQ(datadir::create(tmp.path() + "/DATA", o), QString());
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Offscreen lets it run without a display; KVT_AUTOCLOSE_MS is read by the program.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KVT_AUTOCLOSE_MS", "1500");
    p.setProcessEnvironment(env);
    p.start(tmp.path() + "/kvt-report-editor", {});
    // Waits up to 30 s; on a timeout the process is killed so it does not outlive the test.
    const bool finished = p.waitForFinished(30000);
    if (!finished)
        p.kill();
    ASSERT_TRUE(finished);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(tmp.path() + "/KVT3.INI"));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_FALSE(err.contains("[Error Message]")) << qPrintable(err);
    EXPECT_FALSE(err.contains("[KVT Report Editor]")) << qPrintable(err);
}

} // namespace
