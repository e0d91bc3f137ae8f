// Every state to a screen reader, read as one reads it: through the accessibility interfaces of the
// dialog edits, the font dialog and the undo status; and two controls of one label told apart.
#include "common/gui/fontdialog.h"
#include "dbwidgets/dbedit.h"
#include "editor/detailpages.h"
#include "editor/historydlg.h"
#include "editor/pagepreview.h"
#include "support/demowindow.h"
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>

using namespace kvt;
using kvt::test::TreeNode;

namespace {

// Short form of Qt's accessibility lookup. Its result may be null when no interface exists for the
// object.
QAccessibleInterface *iface(QObject *o) {
    return QAccessible::queryAccessibleInterface(o);
}

class ScreenReaderTest : public test::ActiveDemoWindowTest {
protected:
    // When the window did not start, the fixture returns before choosing a category. Otherwise
    // every test begins in Quotes.
    void SetUp() override {
        ActiveDemoWindowTest::SetUp();
        if (!started())
            return;
        chooseCategory("Quotes");
    }
    /// Types a width into the selected control and saves it, the focus left in the tree.
    void postWidth(const TreeNode &ctrl, const QString &width) {
        clickNode(ctrl);
        typeInto(w->ctrlPage->EdtRctWidth, width);
        w->TblRepCtrl->post();
        tree()->setFocus();
    }
};
using ScreenReaderOnStores = test::OnBothStores<ScreenReaderTest>;
KVT_ON_BOTH_STORES(ScreenReaderOnStores);

TEST_P(ScreenReaderOnStores, DialogEditsAreReadOnlySayTheirKeysAndShowTheirValue) {
    select(node("QuoteStd", "Detail", "Qty"));
    // The widgets are fetched through lambdas, so each pointer is read from w only when its entry
    // is checked. That happens after the Qty control has been selected.
    const struct {
        std::function<DbEdit *()> edit;
        const char *description;
    } edits[] = {
        {[&] { return w->ctrlPage->EdtRctLabelFnt; }, "Enter or F2 opens the font dialog"},
        {[&] { return w->ctrlPage->EdtRctFieldFnt; }, "Enter or F2 opens the font dialog"},
        {[&] { return w->ctrlPage->EdtRctBox; }, "Enter or F2 opens the frame dialog"},
        {[&] { return w->bandPage->EdtRbdBox; }, "Enter or F2 opens the frame dialog"},
    };
    for (const auto &e : edits) {
        DbEdit *edit = e.edit();
        SCOPED_TRACE(edit->objectName().toStdString());
        QAccessibleInterface *i = iface(edit);
        ASSERT_NE(i, nullptr);
        // Read-only and editable must not both be reported, or a screen reader would offer typing
        // into a field that refuses it.
        EXPECT_TRUE(i->state().readOnly);
        EXPECT_FALSE(i->state().editable) << "not both editable and read-only";
        EXPECT_EQ(i->text(QAccessible::Description), e.description);
        // The value a screen reader reads must match the text shown in the edit.
        EXPECT_EQ(i->text(QAccessible::Value), edit->text());
        EXPECT_FALSE(i->text(QAccessible::Name).isEmpty());
    }

    // The font dialog's lists are named for what they choose, not by the value they show.
    FontDialog font;
    // Only the description's face and size are readable here. The test relies on the color list
    // then showing "Black" as its value.
    font.setFontDesc({"Arial", 9, false, false, false, false, 0});
    EXPECT_EQ(iface(font.faceBox())->text(QAccessible::Name), "Font");
    EXPECT_EQ(iface(font.colorBox())->text(QAccessible::Name), "Color");
    EXPECT_EQ(iface(font.colorBox())->text(QAccessible::Value), "Black");

    // The preview's button and its pane are told apart.
    EXPECT_NE(iface(w->btnPreview)->text(QAccessible::Name), iface(w->Preview)->text(QAccessible::Name));
    // No message box may have appeared during any of these checks.
    EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
}

// Two controls of the Company band. The second row's text carries its RctName in brackets,
// "RepCompAddr:1", so that it is told apart from other controls with the same label.
TEST_P(ScreenReaderOnStores, UndoAndRedoSayWhatTheyDidAndNameControlsOfOneLabelApart) {
    const struct {
        const char *rctName;
        const char *row; // as the texts name the row
    } cases[] = {{"RepCompName", "Company Name"}, {"RepCompAddr:1", "Company Address (RepCompAddr:1)"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rctName);
        const TreeNode ctrl = node("QuoteStd", "Company", c.rctName);
        ASSERT_NE(ctrl, nullptr);
        postWidth(ctrl, "33");
        // The undo action's text is refreshed before it is read. The expected text says the width
        // went from 40 to 33.
        w->Journal->updateActions();
        EXPECT_EQ(w->Journal->PmRepEdtUndo->text(), QStringLiteral("Undo Width 40 -> 33 of %1").arg(c.row));

        QTest::keyClick(tree(), Qt::Key_Z, Qt::ControlModifier);
        // The status label must be visible after the undo, and its accessible name carries the
        // same wording with an "Undone:" prefix.
        QLabel *status = w->Journal->status();
        EXPECT_TRUE(status->isVisible());
        EXPECT_EQ(iface(status)->text(QAccessible::Name),
                  QStringLiteral("Undone: Width 40 -> 33 of %1").arg(c.row));
        QTest::keyClick(tree(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(iface(status)->text(QAccessible::Name),
                  QStringLiteral("Redone: Width 40 -> 33 of %1").arg(c.row));

        // The step rejects the dialog at once, because only its title is checked.
        rec.dialogSteps.push_back([](QDialog &) { return int(QDialog::Rejected); });
        w->Journal->showHistory();
        // QList::value returns an empty string when no title was recorded, so a dialog that never
        // opened fails the comparison instead of reading out of range.
        EXPECT_EQ(rec.dialogTitles.value(rec.dialogTitles.size() - 1),
                  QStringLiteral("History of %1").arg(c.row));
    }
    EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
}

TEST_P(ScreenReaderOnStores, WordsAgreeAndAnEmptyHistorySaysSo) {
    // A logical value reads the same in the undo text and in the History.
    const TreeNode ctrl = node("QuoteStd", "Company", "CompPhone");
    ASSERT_NE(ctrl, nullptr);
    clickNode(ctrl);
    Field *include = w->TblRepCtrl->fieldByName("RctInclude");
    const bool was = include->asBoolean();
    w->TblRepCtrl->edit();
    include->setAsBoolean(!was);
    w->TblRepCtrl->post();
    // The expected text is built from the old value. For example, was = true gives "True ->
    // False", which must appear both in the undo text and in the History list.
    const QString change = QStringLiteral("%1 -> %2").arg(was ? "True" : "False", was ? "False" : "True");
    w->Journal->updateActions();
    EXPECT_TRUE(w->Journal->PmRepEdtUndo->text().contains(change))
        << qPrintable(w->Journal->PmRepEdtUndo->text());
    QStringList listed;
    rec.dialogSteps.push_back([&](QDialog &d) {
        // The qobject_cast skips any other dialog. Column 3 of each History row is expected to
        // hold the change text, and exactly one row must be listed.
        if (auto *h = qobject_cast<HistoryDialog *>(&d))
            for (int i = 0; i < h->list->topLevelItemCount(); ++i)
                listed << h->list->topLevelItem(i)->text(3);
        return int(QDialog::Rejected);
    });
    w->Journal->showHistory();
    EXPECT_EQ(listed, QStringList{change});

    // A row without changes says so instead of showing an empty list.
    select(node("QuoteStd", "Company", "Logo"));
    QStringList said;
    rec.dialogSteps.push_back([&](QDialog &d) {
        // isVisibleTo(&d) keeps only the labels that are visible within the dialog, even though
        // the dialog is itself rejected right away.
        for (QLabel *l : d.findChildren<QLabel *>())
            if (l->isVisibleTo(&d))
                said << l->text();
        return int(QDialog::Rejected);
    });
    w->Journal->showHistory();
    EXPECT_EQ(said, QStringList{"No changes of this row have been recorded."});

    // Counts are worded as counted; Tab reaches the page's fields before the preview's button.
    w->setPreviewShown(true);
    QApplication::processEvents();
    // Events are processed at most ten more times while the preview is still reading. This gives
    // the description time to be built without letting the test hang.
    for (int i = 0; i < 10 && w->Preview->preview()->readPending(); ++i)
        QApplication::processEvents();
    const QString described = w->Preview->preview()->accessibleDescription();
    // Anchored at the start: only the leading count of pages and print bands is checked, not
    // whatever text follows it.
    EXPECT_TRUE(QRegularExpression("^Report QuoteStd, 1 page, 6 print bands").match(described).hasMatch())
        << described.toStdString();
    QList<QWidget *> chain;
    // Walks the focus chain from the title edit until it reaches null or returns to a widget
    // already collected. The result is the Tab order whose positions the checks below compare.
    for (QWidget *f = w->reportPage->EdtRepTitle; f && !chain.contains(f); f = f->nextInFocusChain())
        chain << f;
    EXPECT_LT(chain.indexOf(w->reportPage->EdtRepBottomY), chain.indexOf(w->btnPreview));
    EXPECT_LT(chain.indexOf(w->ctrlPage->EdtRctSpBottom), chain.indexOf(w->btnPreview));
    EXPECT_LT(chain.indexOf(w->btnPreview), chain.indexOf(w->Preview->preview()));
    EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
}

} // namespace
