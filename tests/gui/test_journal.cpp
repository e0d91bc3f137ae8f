// Undo and redo of this editor's posts from the keyboard and the tree's pop-up menu, and the
// history of a row with its revert.
#include "datamodule/config.h"
#include "datamodule/datamodule.h"
#include "dbwidgets/dbedit.h"
#include "dbwidgets/dblookupcombobox.h"
#include "editor/detailpages.h"
#include "editor/historydlg.h"
#include "editor/repmainfrm.h"
#include "editor/reporttree.h"
#include "engine/journal.h"
#include "engine/session.h"
#include "labels/gui/formsetup.h"
#include "labels/textcache.h"
#include "reportdef/codes.h"
#include "support/demowindow.h"
#include "support/dialogrecorder.h"
#include "support/teststore.h"
#include "support/treenode.h"
#include "tools/datadir.h"
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>

using namespace kvt;
using kvt::test::TreeNode;

namespace {

// The editor on the demo data, shown and active, so Ctrl+Z goes where a user's would.
class JournalGuiTest : public test::ActiveDemoWindowTest {
protected:
    /// The node with this text under report and band.
    TreeNode node(const QString &report, const QString &band = QString(), const QString &text = QString()) {
        // Delegates the search to test::findNodeByText on this window's tree.
        return test::findNodeByText(tree(), report, band, text);
    }

    /// A control node of the demo's first report, selected, and its width typed and posted.
    TreeNode postWidth(const QString &width) {
        // The Quotes category is chosen first so the QuoteStd report is in the tree; a missing
        // Company band is recorded as a failure and returned as null, so callers check the result.
        chooseCategory("Quotes");
        TreeNode band = node("QuoteStd", "Company");
        EXPECT_NE(band, nullptr);
        if (!band)
            return band;
        // The band's first child is the control whose width is typed.
        TreeNode ctrl = band->child(0);
        clickNode(ctrl);
        typeInto(w->ctrlPage->EdtRctWidth, width);
        // The post is what the journal records as one undo step; the focus then goes back to the
        // tree so that Ctrl+Z reaches the journal rather than the width edit's own undo.
        w->TblRepCtrl->post();
        tree()->setFocus();
        return ctrl;
    }
    // The width as the window's open table holds it, as against storedWidth, which reads the
    // database.
    QString width() const { return w->TblRepCtrl->fieldByName("RctWidth")->asString(); }
    QString storedWidth(const QString &rctName) {
        // A separate table on the same database and session reads the posted row, not the window
        // table's buffer; it scans every row for QuoteStd and the given control and returns an
        // empty string when none matches.
        Table t(nullptr, QStringLiteral("Check"));
        t.setDatabaseName(QStringLiteral("MyDatabase"));
        t.setSessionName(QStringLiteral("MySession"));
        t.setTableName(QStringLiteral("RepCtrl.DB"));
        t.open();
        for (t.first(); !t.eof(); t.next())
            if (t.fieldByName("RepName")->asString() == "QuoteStd" &&
                t.fieldByName("RctName")->asString() == rctName)
                return t.fieldByName("RctWidth")->asString();
        return QString();
    }
    QString widthCaption() const {
        // Reduces the label to the words the undo caption uses: ampersands, surrounding space and
        // one trailing colon are removed, so a caption such as "&Width:" becomes "Width".
        QString c = w->ctrlPage->LblRctWidth->text();
        c.remove('&');
        c = c.trimmed();
        if (c.endsWith(':'))
            c.chop(1);
        return c;
    }
};
using JournalGuiOnStores = test::OnBothStores<JournalGuiTest>;
// Each parameterised test below runs once per store.
KVT_ON_BOTH_STORES(JournalGuiOnStores);

TEST_P(JournalGuiOnStores, CtrlZInTheTreeUndoesTheLastPostAndCtrlShiftZRedoesIt) {
    TreeNode ctrl = postWidth("33");
    ASSERT_NE(ctrl, nullptr);
    const QString rctName = w->TblRepCtrl->fieldByName("RctName")->asString();
    // The top of the undo stack is the post just made; the old value of its first change is the
    // width before 33.
    const journal::Step *step = w->Journal->stack().nextUndo();
    ASSERT_NE(step, nullptr);
    const QString before = journal::valueText(step->changes.first().oldValue);
    ASSERT_EQ(storedWidth(rctName), "33");

    // The pop-up menu names the change it will undo.
    w->Journal->updateActions();
    QString nodeText = ctrl->text(0);
    // The node text begins with an index and ". ", which the undo caption leaves out.
    nodeText = nodeText.mid(nodeText.indexOf(". ") + 2); // without its index
    // The caption reads "Undo", the field's caption, the old value, "->", the new value, "of" and
    // the node.
    EXPECT_EQ(w->Journal->PmRepEdtUndo->text(),
              QStringLiteral("Undo %1 %2 -> 33 of %3").arg(widthCaption(), before, nodeText));
    EXPECT_TRUE(w->PmRepEdt->actions().contains(w->Journal->PmRepEdtUndo));
    EXPECT_TRUE(w->PmRepEdt->actions().contains(w->Journal->PmRepEdtRedo));
    EXPECT_TRUE(w->PmRepEdt->actions().contains(w->Journal->PmRepEdtHistory));

    // The tree has the focus, so the journal undoes the post, and no message box may appear.
    QTest::keyClick(tree(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
    EXPECT_EQ(storedWidth(rctName), before);
    // The restored value must reach the window's table and the edit, not only the database.
    EXPECT_EQ(width(), before) << "the page shows the row's new value";
    EXPECT_EQ(w->ctrlPage->EdtRctWidth->text(), before);

    // Ctrl+Shift+Z redoes the same post, putting 33 back in both places.
    QTest::keyClick(tree(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(storedWidth(rctName), "33");
    EXPECT_EQ(w->ctrlPage->EdtRctWidth->text(), "33");
}

TEST_P(JournalGuiOnStores, UndoingAnInclusionGivesTheNodeItsImageBack) {
    chooseCategory("Quotes");
    TreeNode band = node("QuoteStd", "Company");
    ASSERT_NE(band, nullptr);
    TreeNode ctrl;
    // Always-included controls are skipped: only a control whose inclusion can change gives a
    // state image that changes.
    for (int i = 0; i < band->childCount() && !ctrl; ++i) // one whose inclusion is the user's to change
        if (!reportdef::isAlwaysIncluded(band->child(i)->record()->RctName))
            ctrl = band->child(i);
    ASSERT_NE(ctrl, nullptr);
    clickNode(ctrl);
    Field *include = w->TblRepCtrl->fieldByName("RctInclude");
    const bool was = include->asBoolean();
    // The state image reflects inclusion, so it must change on the post and come back on undo.
    const int imageBefore = ctrl->stateIndex();
    w->TblRepCtrl->edit();
    include->setAsBoolean(!was);
    w->TblRepCtrl->post();
    ASSERT_NE(ctrl->stateIndex(), imageBefore);
    tree()->setFocus();
    QTest::keyClick(tree(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
    EXPECT_EQ(w->TblRepCtrl->fieldByName("RctInclude")->asBoolean(), was);
    EXPECT_EQ(ctrl->stateIndex(), imageBefore);
    QTest::keyClick(tree(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w->TblRepCtrl->fieldByName("RctInclude")->asBoolean(), !was);
    EXPECT_NE(ctrl->stateIndex(), imageBefore);
}

TEST_P(JournalGuiOnStores, AnEditsOwnTypingIsUndoneFirst) {
    postWidth("33");
    const QString rctName = w->TblRepCtrl->fieldByName("RctName")->asString();
    QLineEdit *edit = w->ctrlPage->EdtRctWidth;
    // Ctrl+Z with the focus in the edit first undoes the edit's own typing, 334 back to 33, and
    // leaves the stored post alone.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClicks(edit, "4");
    ASSERT_EQ(edit->text(), "334");
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), "33") << "the edit's own undo";
    EXPECT_EQ(storedWidth(rctName), "33") << "the post is not undone yet";
    // This loop empties the edit's own history; only the Ctrl+Z after it falls through to the
    // journal and undoes the post.
    while (edit->isUndoAvailable())
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(storedWidth(rctName), "33") << "with no typing left, the post is undone";
}

TEST_P(JournalGuiOnStores, UndoAfterAnotherEditorsPostChangesNothingAndSaysWhoAndWhen) {
    // Two posts, 22 then 33, leave two steps on the stack.
    postWidth("22");
    typeInto(w->ctrlPage->EdtRctWidth, "33");
    w->TblRepCtrl->post();
    tree()->setFocus();
    const QString rctName = w->TblRepCtrl->fieldByName("RctName")->asString();
    // The step's key identifies the row in the journal table.
    const journal::Step step = *w->Journal->stack().nextUndo();
    // Another editor, on a connection of its own, posts 50 over this editor's 33.
    QString key = step.key;
    // Written straight to the data, past this window, as a later change by another user and host;
    // single quotes in the key are doubled so it fits inside the SQL literal.
    execOnData(
        {QStringLiteral("update RepCtrl set RctWidth = 50 where RepName = 'QuoteStd' and RctName = '%1'")
             .arg(rctName),
         "insert into EditJournal (JrnTime, JrnUser, JrnHost, JrnTable, JrnKey, JrnColumn, JrnOld, JrnNew) "
         "values ('2026-12-10T10:00:00.000Z', 'anna', 'host2', 'RepCtrl.DB', '" +
             key.replace("'", "''") + "', 'RctWidth', '33', '50')"});
    QTest::keyClick(tree(), Qt::Key_Z, Qt::ControlModifier);
    // The undo is refused with one box naming the other editor's user, host, time and the field's
    // caption, and the stored 50 stays.
    ASSERT_EQ(rec.boxes.size(), 1);
    EXPECT_TRUE(rec.boxes[0].text.contains("anna")) << qPrintable(rec.boxes[0].text);
    EXPECT_TRUE(rec.boxes[0].text.contains("host2")) << qPrintable(rec.boxes[0].text);
    // The journal time is in UTC and the box shows local time, so the expected text is converted
    // the same way.
    EXPECT_TRUE(rec.boxes[0].text.contains(
        QDateTime(QDate(2026, 12, 10), QTime(10, 0), Qt::UTC).toLocalTime().toString("yyyy-MM-dd HH:mm:ss")))
        << qPrintable(rec.boxes[0].text);
    EXPECT_TRUE(rec.boxes[0].text.contains(widthCaption())) << "named by its caption";
    EXPECT_EQ(storedWidth(rctName), "50");
    // The page shows the other editor's value, and the refused step is gone: the next Ctrl+Z
    // goes to the step before it, which is refused too (its 22 is no longer there).
    EXPECT_EQ(w->ctrlPage->EdtRctWidth->text().toDouble(), 50.0);
    // The refused step is dropped; the next one is the post that set 22.
    ASSERT_NE(w->Journal->stack().nextUndo(), nullptr);
    EXPECT_EQ(journal::valueText(w->Journal->stack().nextUndo()->changes.first().newValue), "22");
    rec.clear();
    // This step is refused too because the row no longer holds 22; then the stack is empty, so one
    // more Ctrl+Z only beeps.
    QTest::keyClick(tree(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(rec.boxes.size(), 1);
    EXPECT_TRUE(rec.boxes[0].text.contains("Nothing was changed")) << qPrintable(rec.boxes[0].text);
    EXPECT_EQ(w->Journal->stack().nextUndo(), nullptr);
    QTest::keyClick(tree(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(rec.beeps, 1) << "nothing left to undo";
    EXPECT_EQ(storedWidth(rctName), "50");
}

TEST_P(JournalGuiOnStores, HistoryListsTheRowsChangesNewestFirstAndRevertsOne) {
    postWidth("33");
    const QString rctName = w->TblRepCtrl->fieldByName("RctName")->asString();
    typeInto(w->ctrlPage->EdtRctWidth, "44");
    w->TblRepCtrl->post();
    tree()->setFocus();
    QStringList rows;
    // Runs when the history dialog opens: it reads column 3 of each row, moves down and back up so
    // the newest row is current, clicks Revert and returns the dialog's result.
    rec.dialogSteps.push_back([&](QDialog &d) {
        auto *dlg = qobject_cast<HistoryDialog *>(&d);
        EXPECT_NE(dlg, nullptr);
        if (!dlg)
            return int(QDialog::Rejected);
        EXPECT_FALSE(dlg->list->accessibleName().isEmpty());
        EXPECT_FALSE(dlg->btnRevert->accessibleName().isEmpty());
        for (int i = 0; i < dlg->list->topLevelItemCount(); ++i)
            rows << dlg->list->topLevelItem(i)->text(3);
        // From the keyboard: the newest is chosen; Enter reverts it.
        dlg->list->setFocus();
        QTest::keyClick(dlg->list, Qt::Key_Down);
        QTest::keyClick(dlg->list, Qt::Key_Up);
        dlg->btnRevert->click();
        return dlg->result();
    });
    // Triggering the action opens the dialog, which the recorder hands to the step above.
    w->Journal->PmRepEdtHistory->trigger();
    ASSERT_EQ(rec.dialogTitles.size(), 1);
    ASSERT_EQ(rows.size(), 2);
    // Newest first: the 33 -> 44 change, then the change that set 33.
    EXPECT_TRUE(rows[0].endsWith("33 -> 44")) << qPrintable(rows[0]);
    EXPECT_TRUE(rows[1].endsWith("-> 33")) << qPrintable(rows[1]);
    EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
    // Reverting the newest change puts 33 back in the database and the edit.
    EXPECT_EQ(storedWidth(rctName), "33");
    EXPECT_EQ(w->ctrlPage->EdtRctWidth->text(), "33");
}

} // namespace

TEST_P(JournalGuiOnStores, AChangeOfAFieldWithoutALabelIsNamedAsTheScreenReaderNamesIt) {
    chooseCategory("Quotes");
    clickNode(node("QuoteStd"));
    // A left-margin value is typed and posted on the report page so the journal's next undo is
    // this field's change.
    typeInto(w->reportPage->EdtRepLeftX, "21");
    w->TblReports->post();
    tree()->setFocus();
    w->Journal->updateActions();
    // The field has no label, so the caption must use its accessible name and never the column
    // name RepLeftX.
    const QString name = w->reportPage->EdtRepLeftX->accessibleName();
    ASSERT_FALSE(name.isEmpty());
    EXPECT_TRUE(w->Journal->PmRepEdtUndo->text().startsWith(QStringLiteral("Undo %1 ").arg(name)))
        << qPrintable(w->Journal->PmRepEdtUndo->text());
    EXPECT_FALSE(w->Journal->PmRepEdtUndo->text().contains(QStringLiteral("RepLeftX")));
}
