// Every choice by keyboard: radio groups, the edit keys on the tree, the pop-up menu, the box-frame
// dialog and closing the window with a refused value, each as a user's keys reach them.
#include "dbwidgets/dbcheckbox.h"
#include "dbwidgets/dbedit.h"
#include "dbwidgets/dbnavigator.h"
#include "dbwidgets/dbradiogroup.h"
#include "editor/detailpages.h"
#include "editor/pagepreview.h"
#include "support/demowindow.h"
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

using namespace kvt;
using kvt::test::TreeNode;

namespace {

// Adds press, which sends a key to whichever widget has the focus; if none has it, the ASSERT ends
// only press, and the calling test goes on with the failure recorded.
class KeyboardTest : public test::DemoWindowTest {
protected:
    /// Keys go to the widget that has the focus, as the window system sends them.
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget *f = QApplication::focusWidget();
        ASSERT_NE(f, nullptr);
        QTest::keyClick(f, key, mods);
    }
};
using KeyboardOnStores = test::OnBothStores<KeyboardTest>;
KVT_ON_BOTH_STORES(KeyboardOnStores);

TEST_P(KeyboardOnStores, RadioGroupsAreOneTabStopOnTheCheckedItemAndArrowsMoveTheChoice) {
    // The window is made active so focus moves and keys are routed as they are for a user.
    startActive();
    // Each case gives how to select its node, the group, the widget whose Tab stop comes before
    // it, the table and field, the index checked at first, an arrow key, the index it should
    // choose and the field's value after; in the third case Right from index 3 wraps to 0.
    const struct {
        const char *what;
        std::function<void()> select;
        std::function<DbRadioGroup *()> group;
        std::function<QWidget *()> before; // the stop before the group
        std::function<DataSet *()> table;
        const char *field;
        int checked;
        Qt::Key key;
        int chosen;
        const char *value;
    } cases[] = {
        {"orientation, Portrate to the left", [&] { select(node("QuoteLong")); },
         [&] { return w->reportPage->RgrRepOrient; }, [&] { return w->reportPage->EdtRepTitle; },
         [&] { return w->TblReports; }, "RepOrient", 1, Qt::Key_Left, 0, "L"},
        {"control type, up", [&] { select(node("QuoteStd", "Detail", "Qty")); },
         [&] { return w->ctrlPage->RdgRctType; }, [&] { return w->ctrlPage->EdtRctWidth; },
         [&] { return w->TblRepCtrl; }, "RctType", 2, Qt::Key_Up, 1, "2"},
        {"alignment, Right wraps round to Auto", [&] { select(node("QuoteStd", "Detail", "Qty")); },
         [&] { return w->ctrlPage->RdgRctAlignHorPage; }, [&] { return w->ctrlPage->EdtRctBox; },
         [&] { return w->TblRepCtrl; }, "RctAlignHorPage", 3, Qt::Key_Right, 0, "0"},
    };
    chooseCategory("Quotes");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.select();
        DbRadioGroup *g = c.group();
        ASSERT_EQ(g->itemIndex(), c.checked);
        // The focus is put on the preceding stop, so one Tab lands on the group as it would in
        // use.
        c.before()->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), g->button(c.checked)) << "Tab lands on the checked item";
        // Space on the item already checked must not start an edit.
        press(Qt::Key_Space);
        EXPECT_EQ(c.table()->state(), DataSetState::Browse) << "Space on the checked item changes nothing";

        // An arrow moves both the focus and the check, putting the table in Edit with the new
        // value.
        press(c.key);
        EXPECT_EQ(QApplication::focusWidget(), g->button(c.chosen));
        EXPECT_EQ(g->itemIndex(), c.chosen);
        EXPECT_EQ(c.table()->state(), DataSetState::Edit) << "the edit starts as a click starts it";
        EXPECT_EQ(c.table()->fieldByName(c.field)->asString(), c.value);

        // Tab must leave the group entirely, and Shift+Tab must come back to the newly checked
        // item rather than the first button.
        press(Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget()->parentWidget(), g) << "the group is one stop";
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), g->button(c.chosen)) << "back on the item now checked";
        // Cancelled so that the next case starts in Browse.
        c.table()->cancel();
    }
    // A locked group (a graphics control keeps its type) lets the items be read and keeps its value.
    select(node("QuoteStd", "Company", "Logo"));
    DbRadioGroup *type = w->ctrlPage->RdgRctType;
    ASSERT_TRUE(type->readOnly());
    type->button(type->itemIndex())->setFocus(Qt::TabFocusReason);
    const int locked = type->itemIndex();
    press(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), type->button(locked + 1));
    EXPECT_EQ(type->itemIndex(), locked);
    EXPECT_EQ(w->TblRepCtrl->state(), DataSetState::Browse);
    EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
}

TEST_P(KeyboardOnStores, EditKeysOnTheTreeTakeTheFocusToThePagesFirstField) {
    startActive();
    chooseCategory("Quotes");
    const struct {
        const char *what;
        Qt::KeyboardModifiers mods;
        Qt::Key key;
    } keys[] = {{"F2", Qt::NoModifier, Qt::Key_F2}, {"Ctrl+E", Qt::ControlModifier, Qt::Key_E}};
    const struct {
        const char *what;
        std::function<TreeNode()> node;
        std::function<DataSet *()> table;
        std::function<QWidget *()> first;
    } nodes[] = {
        {"report", [&] { return top(0); }, [&] { return w->TblReports; },
         [&] { return w->reportPage->EdtRepTitle; }},
        {"control", [&] { return node("QuoteStd", "Detail", "Qty"); }, [&] { return w->TblRepCtrl; },
         [&] { return w->ctrlPage->EdtRctWidth; }},
    };
    for (const auto &k : keys)
        for (const auto &n : nodes) {
            SCOPED_TRACE(::testing::Message() << k.what << " on a " << n.what);
            // Each edit key is tried on a report node and on a control node; it must start an edit
            // and move the focus to that page's first field.
            select(n.node());
            tree()->setFocus(Qt::OtherFocusReason);
            press(k.key, k.mods);
            EXPECT_EQ(n.table()->state(), DataSetState::Edit);
            EXPECT_EQ(QApplication::focusWidget(), n.first());
            // Typing goes into the field; in the tree it would move the selection and end the edit.
            press(Qt::Key_3);
            EXPECT_EQ(current(), n.node());
            EXPECT_EQ(n.table()->state(), DataSetState::Edit);
            n.table()->cancel();
        }
}

TEST_P(KeyboardOnStores, PopUpMenuOpensFromTheKeyboardWithAccelerators) {
    startActive();
    chooseCategory("Quotes");
    QMenu *menu = w->PmRepEdt;
    const TreeNode band = node("QuoteStd", "Detail");
    select(band);
    tree()->setFocus(Qt::OtherFocusReason);
    // Shift+F10 must open the menu just below the selected node's rectangle, within 2 pixels
    // measured as a Manhattan distance.
    press(Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(menu->isVisible()) << "Shift+F10 opens the menu";
    const QRect r = tree()->visualRect(band.index());
    const QPoint below = tree()->viewport()->mapToGlobal(QPoint(r.left(), r.bottom() + 1));
    EXPECT_LE((menu->pos() - below).manhattanLength(), 2) << "at the selected node";

    // Each entry has a letter of its own, and the letter chooses it.
    QSet<QChar> letters;
    int entries = 0;
    // Every entry but separators needs an ampersand followed by a letter or digit; the lowercased
    // letters go into a set, so a letter used twice leaves fewer letters than entries.
    for (QAction *a : menu->actions()) {
        if (a->isSeparator())
            continue;
        ++entries;
        const QString t = a->text();
        const qsizetype at = t.indexOf('&');
        ASSERT_GE(at, 0) << qPrintable(t);
        ASSERT_LT(at + 1, t.size());
        EXPECT_TRUE(t[at + 1].isLetterOrNumber()) << qPrintable(t);
        letters.insert(t[at + 1].toLower());
    }
    EXPECT_GE(entries, 5);
    EXPECT_EQ(letters.size(), entries) << "no letter twice";
    const QString collapse = w->PmRepEdtCollapse->text();
    const QChar letter = collapse[collapse.indexOf('&') + 1];
    // The Collapse All accelerator, uppercased to form a key code, is sent to the open menu; the
    // menu must close and the first top-level node must be current and collapsed.
    QTest::keyClick(menu, Qt::Key(letter.toUpper().unicode()));
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(current(), top(0));
    EXPECT_FALSE(top(0)->isExpanded()) << "Collapse All chosen by its letter";

    // Space on the menu button, with the pointer elsewhere, opens the menu below the button.
    QToolButton *button = w->btnRepEdtMenu;
    // The pointer is moved near the window's bottom-right corner, so the menu's place must come
    // from the button: its top left is the button's bottom left.
    QCursor::setPos(w->mapToGlobal(QPoint(w->width() - 5, w->height() - 5)));
    button->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->pos(), button->mapToGlobal(QPoint(0, button->height())));
    menu->hide();
    EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
}

TEST_P(KeyboardOnStores, BoxFrameDialogStartsOnOkAndNoKeyReachesTheWindowBehindIt) {
    startActive();
    chooseCategory("Quotes");
    select(node("QuoteStd", "Detail", "Qty"));
    DbEdit *frame = w->ctrlPage->EdtRctBox;
    const QString align = w->TblRepCtrl->fieldByName("RctAlignHorPage")->asString();
    const bool newLine = w->ctrlPage->chkRctNewLine->isChecked();
    // Opened twice: the second opening shows the focus starts on OK again even though the first
    // left it on a side box.
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(::testing::Message() << "opening " << opening);
        rec.dialogSteps.push_back([&](QDialog &d) {
            d.show(); // the window system has not made it active yet
            EXPECT_EQ(d.focusWidget(), BoxFrameDialog->OKBtn);
            EXPECT_TRUE(d.testAttribute(Qt::WA_KeyboardFocusChange)) << "its focus is drawn";
            // Keys that the window system still hands to the main window.
            QTest::keyClick(w->ctrlPage->RdgRctAlignHorPage->button(0), Qt::Key_Right);
            QTest::keyClick(w->ctrlPage->chkRctNewLine, Qt::Key_Space);
            QTest::keyClick(w.get(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
            // The user leaves the focus on a side box; the next opening starts on OK all the same.
            BoxFrameDialog->chk_BoxFrameLeft->setFocus(Qt::TabFocusReason);
            BoxFrameDialog->CancelBtn->click();
            return d.result();
        });
        frame->setFocus(Qt::TabFocusReason);
        // Return in the frame edit opens the dialog, and the recorder adds one title per opening.
        press(Qt::Key_Return);
        ASSERT_EQ(rec.dialogTitles.size(), opening);
    }
    EXPECT_EQ(w->TblRepCtrl->fieldByName("RctAlignHorPage")->asString(), align);
    EXPECT_EQ(w->ctrlPage->chkRctNewLine->isChecked(), newLine);
    EXPECT_FALSE(w->Preview->isVisible());
    EXPECT_EQ(w->TblRepCtrl->state(), DataSetState::Browse);
    // Once it is gone, the window takes its keys again.
    QTest::keyClick(w.get(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(w->Preview->isVisible());
}

TEST_P(KeyboardOnStores, ClosingWithARefusedValueOffersDiscard) {
    startActive();
    select(top(0));
    // The OrderConf report's stored top margin, read first so the end can show that discarding
    // left it as it was.
    const QVariant stored = storedValue("select RepTopY from Reports where RepName = ?", {"OrderConf"});
    // A value the field refuses, which leaves the table in Edit.
    typeInto(w->reportPage->EdtRepTopY, "abc");
    ASSERT_EQ(w->TblReports->state(), DataSetState::Edit);
    rec.clear();
    // Both closes are answered Cancel; each must return false after a single Discard/Cancel
    // question that names Top Margin, and the typed text must stay.
    for (int attempt = 0; attempt < 2; ++attempt) {
        rec.answers.push_back(MsgResult::Cancel);
        EXPECT_FALSE(w->close());
    }
    ASSERT_EQ(rec.boxes.size(), 2) << "one question each time, no refusal box besides";
    for (const auto &b : rec.boxes) {
        EXPECT_EQ(b.buttons, MsgButtons::DiscardCancel);
        EXPECT_TRUE(b.text.contains("Top Margin")) << qPrintable(b.text);
    }
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->reportPage->EdtRepTopY->text(), "abc") << "kept to be corrected";

    rec.clear();
    // Answered Discard, the close succeeds, the edit is cancelled and the stored margin is
    // unchanged.
    rec.answers.push_back(MsgResult::Discard);
    EXPECT_TRUE(w->close());
    EXPECT_EQ(rec.boxes.size(), 1);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->TblReports->state(), DataSetState::Browse);
    EXPECT_EQ(storedValue("select RepTopY from Reports where RepName = ?", {"OrderConf"}), stored);
}

} // namespace
