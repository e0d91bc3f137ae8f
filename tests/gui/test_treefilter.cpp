// The search box above the report tree: what it finds, the keys, and editing on the narrowed tree.
#include "dbwidgets/dbedit.h"
#include "dbwidgets/dbnavigator.h"
#include "editor/detailpages.h"
#include "editor/treefilter.h"
#include "engine/dataset.h"
#include "labels/gui/tabsheet.h"
#include "support/demowindow.h"
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace kvt;
using kvt::test::TreeNode;

namespace {

using NB = DbNavigator::Button;

// Fixture for the filter box. Each test starts in Orders, with two extra controls inserted into
// OrderPick whose names hold non-ASCII letters. They are inserted with RctInclude 1 and 0 and sort
// indices 7 and 8, matching the "07." and "08." that their expected node texts carry.
class TreeFilterTest : public test::ActiveDemoWindowTest {
protected:
    void SetUp() override {
        ActiveDemoWindowTest::SetUp();
        // If the window did not start, nothing is inserted and no category is chosen.
        if (!started())
            return;
        // Names outside ASCII, in a band of the second report.
        Query q;
        q.setDatabaseName(QStringLiteral("MyDatabase"));
        q.setSessionName(QStringLiteral("MySession"));
        // The rows are written straight to the store through a Query, before Orders is chosen, so
        // that both the tree and the filter find them as stored rows.
        q.addSql(QStringLiteral(
            "insert into RepCtrl (RepName, RctGroup, RctName, RctType, RctInclude, RctSortIdx) "
            "values ('OrderPick', 'Foot', 'Straße', 1, 1, 7), "
            "('OrderPick', 'Foot', 'Ärger:1', 1, 0, 8)"));
        q.execSql();
        chooseCategory("Orders");
        // The setup itself must raise no message box.
        ASSERT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
    }

    QLineEdit *box() const { return w->Filter->box(); }

    /// Every node the view's tree holds, as "report/band/text", in tree order; the tree as shown,
    /// so it reads nothing.
    QStringList shown() const {
        QStringList out;
        const QAbstractItemModel *m = tree()->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            const QModelIndex rep = m->index(r, 0);
            out << rep.data().toString();
            for (int b = 0; b < m->rowCount(rep); ++b) {
                const QModelIndex band = m->index(b, 0, rep);
                out << rep.data().toString() + "/" + band.data().toString();
                for (int c = 0; c < m->rowCount(band); ++c)
                    out << rep.data().toString() + "/" + band.data().toString() + "/" +
                               m->index(c, 0, band).data().toString();
            }
        }
        return out;
    }
    /// Every node with children is expanded.
    bool allExpanded() const {
        const QAbstractItemModel *m = tree()->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            const QModelIndex rep = m->index(r, 0);
            if (m->rowCount(rep) > 0 && !tree()->isExpanded(rep))
                return false;
            for (int b = 0; b < m->rowCount(rep); ++b) {
                const QModelIndex band = m->index(b, 0, rep);
                if (m->rowCount(band) > 0 && !tree()->isExpanded(band))
                    return false;
            }
        }
        return true;
    }
    /// The node under the report and band of the view's tree with this text.
    TreeNode byText(const QString &report, const QString &band = QString(),
                    const QString &text = QString()) const {
        return test::findNodeByText(tree(), report, band, text);
    }
};
using TreeFilterOnStores = test::OnBothStores<TreeFilterTest>;
KVT_ON_BOTH_STORES(TreeFilterOnStores);

// Builds the expected list for a match that occurs in each of the four Orders reports. For
// example, perReport({"PageFooter"}) gives eight entries: "OrderConf", "OrderConf/PageFooter",
// then the same pair for each of the other three reports.
QStringList perReport(const QStringList &tails) {
    QStringList out;
    for (const char *rep :
         {"OrderConf", "OrderDelivery", "OrderInvoice", "OrderPick"}) { // the full tree's order
        out << rep;
        for (const QString &t : tails)
            out << QString::fromLatin1(rep) + "/" + t;
    }
    return out;
}

} // namespace

// The typed text may match either the node's text or its name, ignoring case. ":2" is found only
// in the name "RepCompAddr:2". A capital sharp s matches "Straße", so the case folding covers ẞ
// and ß.
TEST(TreeNodeMatches, TextOrName) {
    EXPECT_TRUE(treeNodeMatches("04. Company Phone", "CompPhone", "company ph"));
    EXPECT_TRUE(treeNodeMatches("04. Company Phone", "CompPhone", "COMPPH"));
    EXPECT_TRUE(treeNodeMatches("03. Company Address", "RepCompAddr:2", ":2"));
    EXPECT_FALSE(treeNodeMatches("03. Company Address", "RepCompAddr:2", ":1"));
    EXPECT_TRUE(treeNodeMatches("07. Straße", "Straße", "STRAẞE"));
}

// Each case pairs a typed string with the full expected list. "COMPPHONE" matches only the name,
// because the text has a space. "footer" brings bands without their controls, and "orderpick"
// brings the report alone. "ärger:" matches the name "Ärger:1", whose text has no colon. The
// filter counts as active even when nothing is found.
TEST_P(TreeFilterOnStores, FindsNodesByTextOrNameWithTheirAncestorsExpanded) {
    const struct {
        const char *typed;
        QStringList nodes;
    } cases[] = {
        {"company phone", perReport({"Company", "Company/04. Company Phone"})},
        {"COMPPHONE", perReport({"Company", "Company/04. Company Phone"})}, // by RctName only
        {":2",
         perReport({"Company", "Company/03. Company Address", "PageHeader", "PageHeader/05. Customer Name"})},
        {"footer", perReport({"PageFooter"})}, // a band found by its name, without its controls
        {"STRAẞE", {"OrderPick", "OrderPick/PageFooter", "OrderPick/PageFooter/07. Straße"}},
        {"ärger:", {"OrderPick", "OrderPick/PageFooter", "OrderPick/PageFooter/08. Ärger"}},
        {"orderpick", {"OrderPick"}},
        {"no such node", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        box()->setText(QString::fromUtf8(c.typed));
        EXPECT_TRUE(w->Filter->isActive());
        EXPECT_EQ(shown(), c.nodes);
        EXPECT_TRUE(allExpanded());
        EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
    }
    // Found in the store: the full tree has still not read the bands that hold them.
    const QModelIndex pick = w->TreeModel->findNode("OrderPick", QString(), QString(), false);
    ASSERT_TRUE(pick.isValid());
    EXPECT_FALSE(w->TreeModel->isRead(pick));
    // Clearing the box turns the filter off and gives the tree its full model back.
    box()->clear();
    EXPECT_FALSE(w->Filter->isActive());
    EXPECT_EQ(tree()->model(), w->TreeModel);
}

TEST_P(TreeFilterOnStores, KeysFindEnterTheTreeAndClear) {
    EXPECT_EQ(box()->placeholderText(), "Find a report, band or control");
    EXPECT_FALSE(box()->accessibleName().isEmpty());
    EXPECT_LT(box()->geometry().bottom(), tree()->geometry().top()) << "above the tree";

    // Both Down and Return are tried for entering the tree. chooseCategory at the end of each pass
    // resets the tree for the next pass.
    for (const Qt::Key into : {Qt::Key_Down, Qt::Key_Return}) {
        SCOPED_TRACE(int(into));
        tree()->setFocus();
        QTest::keyClick(tree(), Qt::Key_F, Qt::ControlModifier);
        ASSERT_EQ(QApplication::focusWidget(), box()) << "Ctrl+F";
        QTest::keyClicks(box(), "phone");
        // "phone" shows 12 rows: in each of the four reports, the report, its Company band and the
        // phone control.
        EXPECT_EQ(shown().size(), 12);
        QTest::keyClick(box(), into);
        EXPECT_EQ(QApplication::focusWidget(), tree());
        const TreeNode first = byText("OrderConf", "Company", "04. Company Phone");
        ASSERT_TRUE(first);
        expectOneSelected(first);
        EXPECT_EQ(w->ctrlPage->Ed1->text(), "04. Company Phone") << "the page follows";
        EXPECT_EQ(w->TblRepCtrl->fieldByName("RctName")->asString(), "CompPhone");
        // The tree's own keys go on among the matches.
        QTest::keyClick(tree(), Qt::Key_Down);
        QTest::keyClick(tree(), Qt::Key_Down);
        QTest::keyClick(tree(), Qt::Key_Down);
        const TreeNode next = byText("OrderDelivery", "Company", "04. Company Phone");
        expectOneSelected(next);
        // The test treats an odd state index as the selected look. So 8 means the first node is no
        // longer drawn as selected.
        EXPECT_EQ(first->stateIndex(), 8);

        // Esc empties the box: the full tree, on the node selected.
        QTest::keyClick(tree(), Qt::Key_F, Qt::ControlModifier);
        EXPECT_EQ(box()->selectedText(), "phone");
        // Esc empties the box. The full tree comes back on the node that was selected in the
        // filtered tree, with its band and report expanded.
        QTest::keyClick(box(), Qt::Key_Escape);
        EXPECT_EQ(box()->text(), "");
        EXPECT_EQ(tree()->model(), w->TreeModel);
        const TreeNode kept = test::findNode(tree(), "OrderDelivery", "Company", "CompPhone");
        expectOneSelected(kept);
        EXPECT_TRUE(tree()->isExpanded(kept.index().parent()));
        EXPECT_TRUE(tree()->isExpanded(kept.index().parent().parent()));
        // Only the kept node has the selected look in the full tree.
        int odd = 0;
        for (int r = 0; r < tree()->topLevelCount(); ++r) {
            const TreeNode rep = test::topNode(tree(), r);
            odd += rep->stateIndex() % 2;
            for (int b = 0; b < rep->childCount(); ++b) {
                const TreeNode band = rep->child(b);
                odd += band->stateIndex() % 2;
                if (w->TreeModel->isRead(band.index()))
                    for (int k = 0; k < band->childCount(); ++k)
                        odd += band->child(k)->stateIndex() % 2;
            }
        }
        EXPECT_EQ(odd, 1);
        EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
        chooseCategory("Orders");
    }
}

// The PageFooter band, selected before filtering, is not among the matches for "phone", so the
// filtered tree has no current node. Clearing the box must bring the band back as selected and
// expanded, with the band table on its row.
TEST_P(TreeFilterOnStores, ClearingKeepsTheNodeSelectedBeforeWhenNoneWasChosen) {
    const TreeNode footer = test::findNode(tree(), "OrderInvoice", "PageFooter");
    select(footer);
    box()->setText("phone");
    EXPECT_FALSE(tree()->currentIndex().isValid()) << "not among the matches";
    box()->clear();
    expectOneSelected(test::findNode(tree(), "OrderInvoice", "PageFooter"));
    EXPECT_TRUE(tree()->isExpanded(current().index()));
    EXPECT_EQ(w->TblRepBand->fieldByName("RbdName")->asString(), "PageFooter");
    EXPECT_EQ(w->TblRepBand->fieldByName("RepName")->asString(), "OrderInvoice");
}

TEST_P(TreeFilterOnStores, EditingOnTheFilteredTreeSavesAndARefusedRowKeepsItsNode) {
    box()->setText("phone");
    w->Filter->enterTree();
    const TreeNode first = current();
    ASSERT_EQ(first->text(), "04. Company Phone");
    DbEdit *width = w->ctrlPage->EdtRctWidth;
    typeInto(width, "33");
    // Posting through the navigator stores the typed width, read back here as 33.
    w->DBNavigator1->clickButton(NB::Post);
    EXPECT_EQ(w->TblRepCtrl->fieldByName("RctWidth")->asFloat(), 33.0);

    // A value that cannot be saved: a move to another match comes back to the node in edit.
    typeInto(width, "abc");
    QTest::keyClick(width, Qt::Key_Tab);
    ASSERT_EQ(rec.boxes.size(), 1);
    rec.clear();
    tree()->setFocus();
    // Three Downs would reach another match, but the row in edit cannot be posted. The selection
    // therefore comes back to the first node, and the typed text stays in the edit.
    QTest::keyClick(tree(), Qt::Key_Down);
    QTest::keyClick(tree(), Qt::Key_Down);
    QTest::keyClick(tree(), Qt::Key_Down);
    ASSERT_GE(rec.boxes.size(), 1) << "the row in edit cannot be saved";
    EXPECT_TRUE(rec.boxes[0].text.contains("'Width'")) << qPrintable(rec.boxes[0].text);
    expectOneSelected(first);
    EXPECT_EQ(width->text(), "abc");
    rec.clear();

    // Narrowed to other nodes, the node in edit stays in sight, and a move still comes back to it.
    box()->setText("footer");
    const TreeNode inEdit = byText("OrderConf", "Company", "04. Company Phone");
    ASSERT_TRUE(inEdit) << qPrintable(shown().join("\n"));
    expectOneSelected(inEdit);
    w->Filter->enterTree();
    ASSERT_GE(rec.boxes.size(), 1);
    expectOneSelected(inEdit);
    rec.clear();

    // Once the row is settled, the same move goes through, and the box shows only matches.
    w->DBNavigator1->clickButton(NB::Cancel);
    box()->setText("foote");
    EXPECT_EQ(shown(), perReport({"PageFooter"}));
    w->Filter->enterTree();
    EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
    expectOneSelected(byText("OrderConf", "PageFooter"));
    // Selecting a band shows the band page.
    EXPECT_EQ(w->PageControl1->currentWidget(), static_cast<QWidget *>(w->tsh_RepBand));
    // Back in the full tree, the band is selected and expanded as a click on it leaves it,
    // though the full tree had not read its controls.
    const QModelIndex footer = w->TreeModel->findNode("OrderConf", "PageFooter", QString(), false);
    ASSERT_FALSE(w->TreeModel->isRead(footer));
    box()->clear();
    expectOneSelected(test::findNode(tree(), "OrderConf", "PageFooter"));
    EXPECT_TRUE(tree()->isExpanded(current().index()));
}

// findNode reads the Company band in the full tree first, so that the full model and the filtered
// model each hold the control. Excluding it changes its state index from 8 to 5 in both.
TEST_P(TreeFilterOnStores, InclusionChangedOnTheFilteredTreeShowsInTheFullTree) {
    // The band read in the full tree first, so it holds its own copy of the control.
    const TreeNode fullPhone = test::findNode(tree(), "OrderConf", "Company", "CompPhone");
    ASSERT_EQ(fullPhone->stateIndex(), 8);
    box()->setText("compphone");
    w->Filter->enterTree();
    ASSERT_EQ(current()->record()->RctName, "CompPhone");
    w->DBNavigator1->clickButton(NB::Edit);
    w->TblRepCtrl->fieldByName("RctInclude")->setAsBoolean(false);
    w->DBNavigator1->clickButton(NB::Post);
    EXPECT_EQ(current()->stateIndex(), 5);
    // Changing the text runs the filter again, so the node is read anew from the store after the
    // post.
    box()->setText("compphon"); // read again after the post
    EXPECT_EQ(byText("OrderConf", "Company", "04. Company Phone")->stateIndex(), 5);
    box()->clear();
    const TreeNode again = test::findNode(tree(), "OrderConf", "Company", "CompPhone");
    EXPECT_EQ(again->stateIndex(), 5);
}

// selectNodeByName keeps the filter when the node is among the matches. For a node the filter
// hides, it empties the box and selects the node in the full tree, with the control table moved to
// that row.
TEST_P(TreeFilterOnStores, PreviewSelectionFindsNodesTheFilterHides) {
    box()->setText("phone");
    EXPECT_TRUE(w->selectNodeByName("OrderPick", "Company", "CompPhone"));
    EXPECT_TRUE(w->Filter->isActive()) << "shown: the filter stays";
    EXPECT_EQ(current()->record()->RctName, "CompPhone");
    EXPECT_TRUE(w->selectNodeByName("OrderDelivery", "PageFooter", "Terms"));
    EXPECT_FALSE(w->Filter->isActive()) << "hidden: the full tree comes back";
    EXPECT_EQ(box()->text(), "");
    expectOneSelected(test::findNode(tree(), "OrderDelivery", "PageFooter", "Terms"));
    EXPECT_EQ(w->TblRepCtrl->fieldByName("RctName")->asString(), "Terms");
    EXPECT_EQ(w->TblRepCtrl->fieldByName("RepName")->asString(), "OrderDelivery");
}

// Choosing another category empties the box and shows the full tree on its first report. A new
// search then works within Quotes.
TEST_P(TreeFilterOnStores, AnotherCategoryEmptiesTheBox) {
    box()->setText("phone");
    chooseCategory("Quotes");
    EXPECT_EQ(box()->text(), "");
    EXPECT_EQ(tree()->model(), w->TreeModel);
    EXPECT_EQ(current(), test::topNode(tree(), 0));
    box()->setText("quoteshort");
    EXPECT_EQ(shown(), QStringList{"QuoteShort"});
    EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
}

namespace {

// Returns an empty string when the object has no accessibility interface.
QString accessibleText(QObject *o, QAccessible::Text t) {
    QAccessibleInterface *i = QAccessible::queryAccessibleInterface(o);
    return i ? i->text(t) : QString();
}

// "zzz" leaves the filtered model with no rows. The note is shown inside the tree's viewport, and
// the same sentence becomes the accessible description of both the box and the tree. Down and
// Return keep the focus in the box.
TEST_P(TreeFilterOnStores, FindingNothingIsSaidAndEscInTheTreeShowsItWhole) {
    const TreeNode before = current();
    box()->setFocus();
    QTest::keyClicks(box(), "zzz");
    ASSERT_EQ(tree()->model()->rowCount(), 0);
    const QString said = "No report, band or control contains 'zzz'";
    QLabel *note = w->Filter->nothingFoundLabel();
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), said);
    EXPECT_TRUE(tree()->viewport()->isAncestorOf(note)) << "said in the tree";
    EXPECT_EQ(accessibleText(box(), QAccessible::Description), said) << "and to a screen reader";
    EXPECT_EQ(accessibleText(tree(), QAccessible::Description), said);
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Return}) {
        QTest::keyClick(box(), key);
        EXPECT_EQ(QApplication::focusWidget(), box()) << "nothing to go down to";
    }

    // Something found: the note goes; Esc in the tree gives the whole tree back, on the node found.
    box()->selectAll();
    QTest::keyClicks(box(), "OrderPick");
    EXPECT_FALSE(note->isVisible());
    EXPECT_NE(accessibleText(box(), QAccessible::Description), said);
    QTest::keyClick(box(), Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget(), tree());
    // Esc in the tree ends the filter and keeps OrderPick selected. OrderPick is not the node that
    // was current before the search.
    QTest::keyClick(tree(), Qt::Key_Escape);
    EXPECT_FALSE(w->Filter->isActive());
    EXPECT_TRUE(box()->text().isEmpty());
    EXPECT_EQ(current()->text(0), "OrderPick");
    EXPECT_NE(current(), before);
    EXPECT_EQ(QApplication::focusWidget(), tree());

    // The clear button is named.
    bool named = false;
    // The clear button is looked up among the box's tool button children. One of them must be
    // named "Clear the search".
    for (QToolButton *b : box()->findChildren<QToolButton *>())
        named = named || accessibleText(b, QAccessible::Name) == "Clear the search";
    EXPECT_TRUE(named);
    EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
}

} // namespace
