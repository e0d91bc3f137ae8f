// "Save changes…" in the History dialog: the row's changes, or the category's since a date, saved
// as a change set through the dialog service.
#include "common/changeset.h"
#include "dbwidgets/dbedit.h"
#include "editor/detailpages.h"
#include "editor/historydlg.h"
#include "editor/savechanges.h"
#include "support/demowindow.h"
#include <QDateEdit>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace kvt;

namespace {

// Fixture that adds one helper on top of the active demo window: reading back a change set file
// that the dialog wrote.
class SaveChangesTest : public test::ActiveDemoWindowTest {
protected:
    // Opens the file and parses all of its bytes with changeset::read. An open or parse failure is
    // recorded as a non-fatal expectation, naming the file or the parser's error, and whatever set
    // was filled is still returned, so the caller's size checks decide whether the test stops.
    changeset::ChangeSet readSet(const QString &file) {
        changeset::ChangeSet set;
        QFile f(file);
        QString error;
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(file);
        EXPECT_TRUE(changeset::read(f.readAll(), set, error)) << qPrintable(error);
        return set;
    }
};
using SaveChangesOnStores = test::OnBothStores<SaveChangesTest>;
KVT_ON_BOTH_STORES(SaveChangesOnStores);

// Posts three edits: the report title once, then the first Company control's width twice, first 33
// and then 44. The row file is expected to hold a single RctWidth entry with the last value, 44.
// The category file is expected to hold two entries, with the title second.
TEST_P(SaveChangesOnStores, TheRowsChangesOrTheCategorysSinceADateAreSavedAsAChangeSet) {
    chooseCategory("Quotes");
    clickNode(node("QuoteStd"));
    typeInto(w->reportPage->EdtRepTitle, "Quotation");
    w->TblReports->post();
    const test::TreeNode ctrl = node("QuoteStd", "Company")->child(0);
    clickNode(ctrl);
    typeInto(w->ctrlPage->EdtRctWidth, "33");
    w->TblRepCtrl->post();
    typeInto(w->ctrlPage->EdtRctWidth, "44");
    w->TblRepCtrl->post();
    tree()->setFocus();

    const QString rowFile = tmp.path() + "/row.json", categoryFile = tmp.path() + "/category.json";
    // The answers are given to the file requests in order: the first save gets the row file, the
    // second gets the category file, and the third finds no answer left.
    rec.fileAnswers = {rowFile, categoryFile};
    // Runs when the History dialog opens. It drives the save panel three times and returns
    // Rejected, which closes the dialog.
    rec.dialogSteps.push_back([&](QDialog &d) {
        auto *panel = d.findChild<SaveChangesPanel *>();
        EXPECT_NE(panel, nullptr);
        if (!panel)
            return int(QDialog::Rejected);
        // Every one of the four controls must carry a non-empty accessible name; a failure names
        // the control by its object name.
        for (QWidget *c :
             {static_cast<QWidget *>(panel->rdbRow), static_cast<QWidget *>(panel->rdbCategory),
              static_cast<QWidget *>(panel->edtSince), static_cast<QWidget *>(panel->btnSaveChanges)})
            EXPECT_FALSE(c->accessibleName().isEmpty()) << qPrintable(c->objectName());
        // Removing '&' takes out the mnemonic marker, so only the visible caption is compared.
        EXPECT_EQ(panel->btnSaveChanges->text().remove('&'), "Save changes…");
        panel->btnSaveChanges->click(); // this row
        // By keyboard: the category, since yesterday.
        panel->rdbCategory->setFocus();
        // Space on the focused radio button chooses the category scope, as a keyboard user would;
        // the date edit is expected to be enabled only from this point.
        QTest::keyClick(panel->rdbCategory, Qt::Key_Space);
        EXPECT_TRUE(panel->edtSince->isEnabled());
        // Yesterday, so that every edit made during the test falls after the date.
        panel->edtSince->setDate(QDate::currentDate().addDays(-1));
        panel->btnSaveChanges->click();
        panel->btnSaveChanges->click(); // no file chosen: nothing written, nothing said
        return int(QDialog::Rejected);
    });
    w->Journal->PmRepEdtHistory->trigger();
    // Three requests but only two messages: the request that got no file writes nothing and says
    // nothing.
    ASSERT_EQ(rec.fileRequests.size(), 3) << qPrintable(rec.texts().join('\n'));
    ASSERT_EQ(rec.boxes.size(), 2) << qPrintable(rec.texts().join('\n'));
    EXPECT_TRUE(rec.boxes[0].text.startsWith("1 change of ")) << qPrintable(rec.boxes[0].text);
    EXPECT_TRUE(rec.boxes[1].text.startsWith("2 changes of category Quotes since "))
        << qPrintable(rec.boxes[1].text);

    const changeset::ChangeSet row = readSet(rowFile);
    ASSERT_EQ(row.entries.size(), 1);
    EXPECT_EQ(row.entries[0].field, "RctWidth");
    EXPECT_EQ(row.entries[0].newValue.toString(), "44");
    const changeset::ChangeSet category = readSet(categoryFile);
    ASSERT_EQ(category.entries.size(), 2);
    EXPECT_EQ(category.entries[1].field, "RepTitle");
    EXPECT_EQ(category.entries[1].newValue.toString(), "Quotation");
}

// A plain TEST_F, so it runs once rather than on both stores. The report row has no posts before
// it, so saving must show only a message and must never ask for a file.
TEST_F(SaveChangesTest, ARowWithoutChangesSaysSoAndAsksForNoFile) {
    chooseCategory("Quotes");
    clickNode(node("QuoteStd"));
    tree()->setFocus();
    rec.dialogSteps.push_back([&](QDialog &d) {
        // The panel is used without a null check, unlike in the test above.
        d.findChild<SaveChangesPanel *>()->btnSaveChanges->click();
        return int(QDialog::Rejected);
    });
    w->Journal->PmRepEdtHistory->trigger();
    EXPECT_TRUE(rec.fileRequests.isEmpty());
    ASSERT_EQ(rec.boxes.size(), 1);
    EXPECT_EQ(rec.boxes[0].text, "There are no changes of QuoteStd to save.");
}

} // namespace
