// The manual and its help window: F1 opens the topic of the part of the window in use (also in the
// dialogs), Shift+F1 explains a field, the window works from the keyboard, and the manual the build
// made holds every page, anchor and picture the editor and its pages point at.
#include "dbwidgets/dbcheckbox.h"
#include "dbwidgets/dbcontrol.h"
#include "dbwidgets/dbedit.h"
#include "dbwidgets/dbnavigator.h"
#include "dbwidgets/dbradiogroup.h"
#include "editor/detailpages.h"
#include "editor/helptopics.h"
#include "editor/helpwindow.h"
#include "editor/historydlg.h"
#include "editor/pagepreview.h"
#include "editor/treefilter.h"
#include "support/demowindow.h"
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <QWhatsThis>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace kvt;

namespace {

// KVT_BINARY_DIR is fixed at build time; the trailing slash lets page names be appended directly.
QString builtManual() {
    return QStringLiteral(KVT_BINARY_DIR "/help/");
}

// Returns an empty text when the file cannot be opened; callers treat that as a missing page.
QString readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

/// The anchors a page defines (id="..." or name="...").
QSet<QString> anchorsOf(const QString &html) {
    // Static so the pattern is compiled once. Only double-quoted values are captured.
    static const QRegularExpression anchor(QStringLiteral("\\b(?:id|name)=\"([^\"]+)\""));
    QSet<QString> found;
    for (auto it = anchor.globalMatch(html); it.hasNext();)
        found.insert(it.next().captured(1));
    return found;
}

class HelpTest : public test::ActiveDemoWindowTest {
protected:
    // The help directory is set before the demo window starts and cleared only after it is gone.
    void SetUp() override {
        setHelpDirForTesting(builtManual());
        ActiveDemoWindowTest::SetUp();
    }
    void TearDown() override {
        // Hides any What's This popup left by a Shift+F1 test before the windows are torn down.
        QWhatsThis::hideText();
        ActiveDemoWindowTest::TearDown(); // the help window goes with the main window it belongs to
        setHelpDirForTesting(QString());
    }
    /// F1 on the widget, as the window system sends it to the widget with the focus; the page and
    /// anchor the help window then shows.
    std::string pressF1(QWidget *on) {
        // Focus comes first because the key is sent to the focused widget. A missing or hidden
        // help window returns a marker text, so a failed EXPECT_EQ shows a readable value.
        on->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(on, Qt::Key_F1);
        HelpWindow *help = HelpWindow::current();
        if (!help || !help->isVisible())
            return "(no help window)";
        return shown(help);
    }
    /// The path of the contents entry that is current.
    static std::string contentsPath(HelpWindow *help) {
        QTreeWidgetItem *item = help->contents->currentItem();
        // The UserRole data of a contents entry holds its "page#anchor" path.
        return item ? item->data(0, Qt::UserRole).toString().toStdString() : std::string();
    }
    static std::string shown(HelpWindow *help) { return help->currentPath().toStdString(); }
};
using HelpOnStores = test::OnBothStores<HelpTest>;
KVT_ON_BOTH_STORES(HelpOnStores);

// Each case first selects a report, band or control so the matching page is showing, then presses
// F1 on one widget and expects that topic's path.
TEST_P(HelpOnStores, F1OpensTheTopicOfThePartOfTheWindowInUse) {
    if (!started())
        return;
    chooseCategory("Quotes");
    const auto report = [&] { select(node("QuoteStd")); };
    const auto band = [&] { select(node("QuoteStd", "Detail")); };
    const auto control = [&] { select(node("QuoteStd", "Company", "CompPhone")); };
    const struct {
        const char *what;
        std::function<void()> before;
        std::function<QWidget *()> widget;
        const char *path;
    } cases[] = {
        {"tree", report, [&] { return tree(); }, "tree.html#tree"},
        {"category", report, [&] { return w->cmbRepCat; }, "tree.html#category"},
        {"search box", report, [&] { return w->Filter->box(); }, "tree.html#search"},
        {"menu button", report, [&] { return w->btnRepEdtMenu; }, "tree.html#menu"},
        {"report title", report, [&] { return w->reportPage->EdtRepTitle; }, "pages.html#report-page"},
        {"report margin", report, [&] { return w->reportPage->EdtRepBottomY; }, "pages.html#report-page"},
        {"band margin", band, [&] { return w->bandPage->EdtRbdTopY; }, "pages.html#band-page"},
        {"tab bar on the band page", band, [&] { return w->PageControl1->tabBar(); }, "pages.html#band-page"},
        {"control width", control, [&] { return w->ctrlPage->EdtRctWidth; }, "pages.html#control-page"},
        {"control type item", control, [&] { return w->ctrlPage->RdgRctType->button(1); },
         "pages.html#control-page"},
        {"include box", control, [&] { return w->ctrlPage->DBCheckBox1; }, "pages.html#control-page"},
        {"label font", control, [&] { return w->ctrlPage->EdtRctLabelFnt; }, "fonts-frames.html#fonts"},
        {"field font", control, [&] { return w->ctrlPage->EdtRctFieldFnt; }, "fonts-frames.html#fonts"},
        {"control frame", control, [&] { return w->ctrlPage->EdtRctBox; }, "fonts-frames.html#frames"},
        {"band frame", band, [&] { return w->bandPage->EdtRbdBox; }, "fonts-frames.html#frames"},
        {"navigator", control, [&] { return w->DBNavigator1->findChild<QToolButton *>(); },
         "editing.html#saving"},
        {"preview button", control, [&] { return w->btnPreview; }, "preview.html#preview"},
        {"preview", [&] { w->setPreviewShown(true); }, [&] { return w->Preview->preview(); },
         "preview.html#preview"},
    };
    // The same help window is reused from case to case, so its parent and modality are checked
    // again after each key press.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        EXPECT_EQ(pressF1(c.widget()), c.path);
        HelpWindow *help = HelpWindow::current();
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(contentsPath(help), c.path) << "the contents show where the page is";
        EXPECT_EQ(help->windowModality(), Qt::NonModal);
        EXPECT_EQ(help->parentWidget(), w.get()) << "it goes with the main window";
        EXPECT_TRUE(help->note->isHidden()) << "no suite help file lies beside the program";
        EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
    }
    const QWidgetList tops = QApplication::topLevelWidgets(); // a window owned by another counts too
    EXPECT_EQ(
        std::count_if(tops.begin(), tops.end(), [](QWidget *t) { return t->objectName() == "HelpWindow"; }),
        1)
        << "one help window, however often F1 is pressed";
}

TEST_P(HelpOnStores, F1InTheBoxFrameDialogOpensItsTopicAndTheHelpTakesKeysWhileTheDialogIsUp) {
    if (!started())
        return;
    chooseCategory("Quotes");
    select(node("QuoteStd", "Company", "CompPhone"));
    // The frame mask is saved to prove later that F1 in the dialog changed no data.
    const int mask = w->TblRepCtrl->fieldByName("RctBox")->asInteger();
    std::string path;
    // The recorder runs this step in place of a modal run. The step makes the dialog modal,
    // presses F1, checks that the help window moved under the dialog and accepts typing, then
    // cancels and undoes the modality.
    rec.dialogSteps.push_back([&](QDialog &d) {
        d.setWindowModality(Qt::ApplicationModal); // as a modal run shows it
        d.show();
        path = pressF1(BoxFrameDialog->chk_BoxFrameTop);
        HelpWindow *help = HelpWindow::current();
        if (help) {
            EXPECT_EQ(help->parentWidget(), &d) << "a window the dialog owns takes keys while it is up";
            QTest::keyClicks(help->findBox, "frame");
            EXPECT_EQ(help->findBox->text(), "frame");
        }
        BoxFrameDialog->CancelBtn->click();
        d.setWindowModality(Qt::NonModal);
        return d.result();
    });
    w->ctrlPage->EdtRctBox->setFocus();
    // Return in the frame field opens the box-frame dialog, which is what runs the step above.
    QTest::keyClick(w->ctrlPage->EdtRctBox, Qt::Key_Return);
    ASSERT_EQ(rec.dialogTitles.size(), 1);
    EXPECT_EQ(path, "fonts-frames.html#box-frame");
    ASSERT_NE(HelpWindow::current(), nullptr);
    // Once the dialog has closed, the help window is expected back under the main window and still
    // visible.
    EXPECT_EQ(HelpWindow::current()->parentWidget(), w.get())
        << "back with the main window once the dialog closed";
    EXPECT_TRUE(HelpWindow::current()->isVisible());
    EXPECT_EQ(w->TblRepCtrl->fieldByName("RctBox")->asInteger(), mask) << "F1 changed nothing";
    EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
}

TEST_P(HelpOnStores, F1InTheHistoryDialogOpensItsTopic) {
    if (!started())
        return;
    chooseCategory("Quotes");
    select(node("QuoteStd", "Company", "CompPhone"));
    // A posted edit leaves something for the history dialog to list.
    typeInto(w->ctrlPage->EdtRctWidth, "31");
    w->TblRepCtrl->post();
    std::string path;
    rec.dialogSteps.push_back([&](QDialog &d) {
        d.show();
        auto *list = d.findChild<QTreeWidget *>("HistoryList");
        EXPECT_NE(list, nullptr);
        // Falls back to the dialog itself if the list is missing, so the path still gets recorded.
        path = pressF1(list ? static_cast<QWidget *>(list) : &d);
        return int(QDialog::Rejected);
    });
    w->Journal->PmRepEdtHistory->trigger();
    ASSERT_EQ(rec.dialogTitles.size(), 1);
    EXPECT_EQ(path, "editing.html#history");
}

TEST_P(HelpOnStores, ShiftF1ExplainsTheFieldInOneLine) {
    if (!started())
        return;
    chooseCategory("Quotes");
    select(node("QuoteStd", "Company", "CompPhone"));
    // Every field of the three pages and of the box-frame dialog has its line.
    QList<QWidget *> fields;
    // DbControl is matched with dynamic_cast, which picks out every data-aware control whatever
    // its widget class.
    for (QWidget *page : {static_cast<QWidget *>(w->reportPage), static_cast<QWidget *>(w->bandPage),
                          static_cast<QWidget *>(w->ctrlPage)})
        for (QWidget *f : page->findChildren<QWidget *>())
            if (dynamic_cast<DbControl *>(f))
                fields << f;
    fields << BoxFrameDialog->chk_BoxFrameTop << BoxFrameDialog->chk_BoxFrameBottom
           << BoxFrameDialog->chk_BoxFrameLeft << BoxFrameDialog->chk_BoxFrameRight << w->ctrlPage->Ed1
           << tree() << w->Filter->box() << w->cmbRepCat;
    // Guards against an empty list, over which the loop below would pass without checking
    // anything.
    ASSERT_GT(fields.size(), 25);
    for (QWidget *f : fields) {
        EXPECT_FALSE(f->whatsThis().isEmpty()) << qPrintable(f->objectName());
        EXPECT_FALSE(f->whatsThis().contains('\n')) << qPrintable(f->objectName());
    }

    // Qt shows the What's This popup as a top-level widget of class QWhatsThat; a visible one
    // means the line is up.
    const auto shown = [] {
        for (QWidget *t : QApplication::topLevelWidgets())
            if (t->isVisible() && QLatin1String(t->metaObject()->className()) == QLatin1String("QWhatsThat"))
                return true;
        return false;
    };
    for (QWidget *on : {static_cast<QWidget *>(w->ctrlPage->EdtRctLabelWidth),
                        static_cast<QWidget *>(w->ctrlPage->RdgRctType->button(1))}) {
        SCOPED_TRACE(qPrintable(on->objectName()));
        QWhatsThis::hideText();
        ASSERT_FALSE(shown());
        on->setFocus();
        QTest::keyClick(on, Qt::Key_F1, Qt::ShiftModifier);
        EXPECT_TRUE(shown()) << "the line shows beside the field";
        EXPECT_EQ(HelpWindow::current(), nullptr) << "Shift+F1 is no F1";
    }
    // The table is still browsing, so Shift+F1 put no field into editing.
    EXPECT_EQ(w->TblRepCtrl->state(), DataSetState::Browse) << "the keys reached no field";
}

TEST_P(HelpOnStores, HelpWindowWorksFromTheKeyboard) {
    if (!started())
        return;
    ASSERT_EQ(pressF1(tree()), "tree.html#tree");
    HelpWindow *help = HelpWindow::current();
    ASSERT_NE(help, nullptr);
    // A window whose owner is active counts as active itself: the activation has to arrive.
    help->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([help] { return QApplication::activeWindow() == help; }));

    // Contents: Enter on an entry shows its part.
    help->contents->setFocus();
    QTreeWidgetItem *history = nullptr;
    // Walks the whole contents tree, not just the top level, to find the history entry.
    for (QTreeWidgetItemIterator it(help->contents); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toString() == "editing.html#history")
            history = *it;
    ASSERT_NE(history, nullptr) << "every part of every page is in the contents";
    help->contents->setCurrentItem(history);
    QTest::keyClick(help->contents, Qt::Key_Return);
    EXPECT_EQ(shown(help), "editing.html#history");
    EXPECT_TRUE(help->windowTitle().startsWith("Saving, undo and history"))
        << qPrintable(help->windowTitle());

    // Back and forward.
    QTest::keyClick(help->contents, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(shown(help), "tree.html#tree");
    EXPECT_EQ(contentsPath(help), "tree.html#tree");
    QTest::keyClick(help->contents, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(shown(help), "editing.html#history");
    help->btnHome->click();
    EXPECT_EQ(shown(help), "index.html");

    // Find in page, round to the start; a word the page lacks says so.
    QTest::keyClick(help->browser, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(help->findBox->hasFocus());
    QTest::keyClicks(help->findBox, "kvt3.ini");
    QTest::keyClick(help->findBox, Qt::Key_Return);
    // The text typed in lower case finds "KVT3.INI", so the search ignores case.
    EXPECT_EQ(help->browser->textCursor().selectedText(), "KVT3.INI");
    const int first = help->browser->textCursor().position();
    int presses = 0;
    // F3 is pressed until the cursor is back at the first match, at most 30 times; more than one
    // press proves several matches and wrap-around.
    do {
        QTest::keyClick(help->findBox, Qt::Key_F3);
        ++presses;
    } while (presses < 30 && help->browser->textCursor().position() != first);
    EXPECT_GT(presses, 1) << "the page holds it more than once";
    EXPECT_LT(presses, 30) << "F3 comes round to the first again";
    // Ctrl+A selects the old text so the new words replace it.
    QTest::keyClick(help->findBox, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(help->findBox, "no such words here");
    EXPECT_FALSE(help->findNext());
    EXPECT_EQ(help->findStatus->text(), "Not found");

    // A link to another page, followed from the keyboard.
    help->showPath("tree.html");
    help->browser->setFocus();
    // Tabs through at most five links until the "Next" link is selected.
    for (int i = 0; i < 5 && help->browser->textCursor().selectedText() != "Next: the three pages"; ++i)
        QTest::keyClick(help->browser, Qt::Key_Tab);
    ASSERT_EQ(help->browser->textCursor().selectedText(), "Next: the three pages");
    QTest::keyClick(help->browser, Qt::Key_Return);
    EXPECT_EQ(shown(help), "pages.html");

    // Every part has a name for a screen reader.
    for (QWidget *c : help->findChildren<QWidget *>()) {
        // Only visible widgets that can take focus need an accessible name.
        if (c->focusPolicy() != Qt::NoFocus && c->isVisibleTo(help)) {
            EXPECT_FALSE(QAccessible::queryAccessibleInterface(c)->text(QAccessible::Name).isEmpty())
                << qPrintable(c->metaObject()->className()) << " " << qPrintable(c->objectName());
        }
    }

    // Esc closes it; the editor goes on.
    QTest::keyClick(help->browser, Qt::Key_Escape);
    EXPECT_FALSE(help->isVisible());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
}

TEST_F(HelpTest, F1WithoutTheManualNamesWhereItLookedAndTheSuiteFileIsMentionedBesideIt) {
    if (!started())
        return;
    // Without the manual and without the suite's file: said, naming both places.
    const QString missing = tmp.path() + "/nohelp/";
    setHelpDirForTesting(missing);
    tree()->setFocus();
    QTest::keyClick(tree(), Qt::Key_F1);
    ASSERT_EQ(rec.boxes.size(), 1);
    EXPECT_TRUE(rec.boxes[0].text.startsWith("Help is not available")) << qPrintable(rec.boxes[0].text);
    EXPECT_TRUE(rec.boxes[0].text.contains(QDir::toNativeSeparators(missing)))
        << qPrintable(rec.boxes[0].text);
    EXPECT_TRUE(rec.boxes[0].text.contains(QDir::toNativeSeparators(programDir + "Kvtv3hlp.hlp")))
        << qPrintable(rec.boxes[0].text);
    EXPECT_EQ(HelpWindow::current(), nullptr);

    // The suite's file in the program folder: the manual opens all the same, and says it is there.
    rec.clear();
    // An empty file is enough: only whether it exists is tested.
    QFile suite(programDir + "Kvtv3hlp.hlp");
    ASSERT_TRUE(suite.open(QIODevice::WriteOnly));
    suite.close();
    setHelpDirForTesting(builtManual());
    EXPECT_EQ(pressF1(tree()), "tree.html#tree");
    ASSERT_NE(HelpWindow::current(), nullptr);
    EXPECT_TRUE(HelpWindow::current()->note->isVisibleTo(HelpWindow::current()));
    EXPECT_TRUE(HelpWindow::current()->note->text().contains("Kvtv3hlp.hlp"));
    EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
}

TEST(HelpManual, EveryPageTopicLinkAndPictureIsThere) {
    const QString dir = builtManual();
    QHash<QString, QSet<QString>> anchors;
    // Every page the contents list must exist and be non-empty; its anchors are kept for the
    // checks below.
    for (const QString &page : helpPages()) {
        const QString html = readFile(dir + page);
        ASSERT_FALSE(html.isEmpty()) << "missing page " << qPrintable(page);
        anchors.insert(page, anchorsOf(html));
    }
    // No page the contents would not list.
    const QStringList built = QDir(dir).entryList({"*.html"}, QDir::Files);
    const QStringList listed = helpPages();
    EXPECT_EQ(QSet<QString>(built.begin(), built.end()), QSet<QString>(listed.begin(), listed.end()));

    // Every topic F1 can open.
    for (const QString &path : helpTopicPaths()) {
        // "tree.html#tree" splits into page "tree.html" and anchor "tree"; a path without '#'
        // gives an empty anchor, which needs no check.
        const QString page = path.section('#', 0, 0), anchor = path.section('#', 1);
        ASSERT_TRUE(anchors.contains(page)) << qPrintable(path);
        EXPECT_TRUE(anchor.isEmpty() || anchors[page].contains(anchor))
            << "no anchor for " << qPrintable(path);
    }
    // Every picture, style sheet and link between pages.
    static const QRegularExpression ref(QStringLiteral("\\b(src|href)=\"([^\"]+)\""));
    int pictures = 0;
    for (const QString &page : helpPages()) {
        SCOPED_TRACE(qPrintable(page));
        const QString html = readFile(dir + page);
        for (auto it = ref.globalMatch(html); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QString target = m.captured(2);
            // Links to the web are not checked.
            if (target.startsWith("http"))
                continue;
            const QString file = target.section('#', 0, 0), anchor = target.section('#', 1);
            // A target that starts with '#' points into the same page.
            const QString inPage = file.isEmpty() ? page : file;
            EXPECT_TRUE(QFileInfo(dir + inPage).isFile() && QFileInfo(dir + inPage).size() > 0)
                << "missing " << qPrintable(target);
            // Style sheets and page links come through href, so only src targets count as
            // pictures.
            if (m.captured(1) == "src")
                ++pictures;
            if (!anchor.isEmpty()) {
                EXPECT_TRUE(anchors.value(inPage).contains(anchor)) << "no anchor for " << qPrintable(target);
            }
        }
    }
    EXPECT_GE(pictures, 9);
}

} // namespace
