// The report tree reads a report's bands and a band's controls when they are first needed, and not
// before.
#include "common/stdexception.h"
#include "labels/gui/tabsheet.h"
#include "support/demowindow.h"
#include "support/teststore.h"
#include "support/treenode.h"
#include <QAccessible>
#include <QApplication>
#include <QSet>
#include <QTabWidget>
#include <functional>
#include <gtest/gtest.h>

using namespace kvt;
using kvt::test::TreeNode;

namespace {

// Fixture over DemoWindowTest that looks up reports and bands directly through the window's
// ReportTreeModel. It also renames tables in the data to make reads fail and then succeed again.
class ReportTreeTest : public test::DemoWindowTest {
protected:
    ReportTreeModel *model() const { return w->TreeModel; }
    // Scans only the top-level rows, which are the reports, and returns an invalid index when no
    // report has that text.
    QModelIndex report(const QString &name) const {
        for (int r = 0; r < model()->rowCount(); ++r)
            if (model()->text(model()->index(r, 0)) == name)
                return model()->index(r, 0);
        return QModelIndex();
    }
    /// The band's node, found without reading any band's controls (its report's bands are read).
    QModelIndex band(const QString &report, const QString &name) const {
        for (int r = 0; r < model()->rowCount(); ++r) {
            const QModelIndex rep = model()->index(r, 0);
            if (model()->text(rep) != report)
                continue;
            model()->readBands(rep);
            for (int b = 0; b < model()->rowCount(rep); ++b)
                if (model()->text(model()->index(b, 0, rep)) == name)
                    return model()->index(b, 0, rep);
        }
        return QModelIndex();
    }
    // Returns the object names of the visible tabs in tab order, so a test can compare the whole
    // set of pages shown.
    QStringList visibleTabs() const {
        QStringList t;
        for (int i = 0; i < w->PageControl1->count(); ++i)
            if (w->PageControl1->isTabVisible(i))
                t << w->PageControl1->widget(i)->objectName();
        return t;
    }
    void renameControls(bool away) { renameTable("RepCtrl", away); }
    // Renames the table to its name plus "Gone" and back again. While it is renamed, any read of
    // it fails.
    void renameTable(const QString &table, bool away) {
        execOnData({away ? "alter table " + table + " rename to " + table + "Gone"
                         : "alter table " + table + "Gone rename to " + table});
    }
    // Checks reports and bands only, because controls are leaves. An empty model counts as all
    // read.
    bool allRead() const {
        for (int r = 0; r < model()->rowCount(); ++r) {
            const QModelIndex rep = model()->index(r, 0);
            if (!model()->isRead(rep))
                return false;
            for (int b = 0; b < model()->rowCount(rep); ++b)
                if (!model()->isRead(model()->index(b, 0, rep)))
                    return false;
        }
        return true;
    }
};
using ReportTreeOnStores = test::OnBothStores<ReportTreeTest>;
KVT_ON_BOTH_STORES(ReportTreeOnStores);

TEST_P(ReportTreeOnStores, ControlsAreReadWhenFirstNeededAndReleasedWithTheCategory) {
    start();
    chooseCategory("Quotes");
    // band() below reads the bands of QuoteStd but no controls, so the control count stays at zero
    // until a band is expanded.
    EXPECT_EQ(model()->controlsRead(), 0) << "choosing a category reads reports and bands only";
    select(node("QuoteStd")); // shows its bands
    EXPECT_EQ(model()->controlsRead(), 0);
    const QModelIndex detail = band("QuoteStd", "Detail");
    ASSERT_TRUE(detail.isValid());
    EXPECT_FALSE(model()->isRead(detail));
    EXPECT_TRUE(model()->hasChildren(detail)) << "an unread band shows its expander";

    // Expanded by the user (read when the view lays the band's rows out).
    w->TreeView1->expand(detail);
    // The read happens when the view lays out the band's rows, so events must be processed before
    // isRead can turn true.
    QApplication::processEvents();
    EXPECT_TRUE(model()->isRead(detail));
    EXPECT_EQ(model()->rowCount(detail), 6);
    // Six controls were read, all of them from Detail, so no other band was touched.
    EXPECT_EQ(model()->controlsRead(), 6);

    // Selected: read, and expanded since it has controls.
    const QModelIndex header = band("QuoteStd", "PageHeader");
    ASSERT_FALSE(model()->isRead(header));
    // Making the band current reads it without an expand call, and the tree then expands it
    // because it has controls.
    w->TreeView1->setCurrentIndex(header);
    EXPECT_TRUE(model()->isRead(header));
    EXPECT_TRUE(w->TreeView1->isExpanded(header));

    // Expand All reads every band.
    w->PmRepEdtExpandClick();
    for (int r = 0; r < model()->rowCount(); ++r)
        for (int b = 0; b < model()->rowCount(model()->index(r, 0)); ++b)
            EXPECT_TRUE(model()->isRead(model()->index(b, 0, model()->index(r, 0))));

    // The same category again starts unread.
    chooseCategory("Quotes");
    EXPECT_EQ(model()->controlsRead(), 0);
    EXPECT_FALSE(model()->isRead(band("QuoteStd", "Detail")));
}

TEST_P(ReportTreeOnStores, BandsAreReadWhenTheirReportIsFirstNeeded) {
    start();
    chooseCategory("Quotes");
    ASSERT_EQ(model()->rowCount(), 4);
    const QModelIndex first = report("QuoteLabels"), second = report("QuoteStd");
    // After the category switch, the first report is current, read and expanded, while the rest
    // stay unread.
    EXPECT_EQ(w->TreeView1->currentIndex(), first);
    EXPECT_TRUE(model()->isRead(first)) << "the report selected by the switch has its bands read";
    EXPECT_GT(model()->rowCount(first), 0);
    EXPECT_TRUE(w->TreeView1->isExpanded(first));
    EXPECT_FALSE(model()->isRead(second)) << "the other reports wait until they are needed";
    EXPECT_EQ(model()->rowCount(second), 0);
    EXPECT_TRUE(model()->hasChildren(second)) << "an unread report shows its expander";
    EXPECT_EQ(model()->controlsRead(), 0);

    // Each way a report is first needed reads its bands, and only its bands.
    const std::vector<std::pair<const char *, std::function<void(const QModelIndex &)>>> ways = {
        {"expanded", [&](const QModelIndex &rep) { w->TreeView1->expand(rep); }},
        {"selected", [&](const QModelIndex &rep) { w->TreeView1->setCurrentIndex(rep); }},
        {"found by its names",
         [&](const QModelIndex &) { EXPECT_TRUE(w->selectNodeByName("QuoteStd", "Detail", "")); }},
        {"Expand All", [&](const QModelIndex &) { w->PmRepEdtExpandClick(); }},
    };
    for (const auto &[way, need] : ways) {
        SCOPED_TRACE(way);
        // Choosing the category again makes QuoteStd unread, so every way starts from the same
        // state.
        chooseCategory("Quotes");
        const QModelIndex rep = report("QuoteStd");
        ASSERT_FALSE(model()->isRead(rep));
        rec.clear();
        need(rep);
        QApplication::processEvents();
        EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
        EXPECT_TRUE(model()->isRead(rep));
        // The six bands of QuoteStd are read, the first being Company, in the order of the band
        // table.
        EXPECT_EQ(model()->rowCount(rep), 6);
        EXPECT_TRUE(w->TreeView1->isExpanded(rep));
        EXPECT_EQ(model()->text(model()->index(0, 0, rep)), "Company") << "in the band table's order";
    }
    // The last way run was Expand All, which leaves every report and band read.
    EXPECT_TRUE(allRead()) << "Expand All reads every report and band";
}

TEST_P(ReportTreeOnStores, AReportFoundWithoutBandsLosesItsExpander) {
    execOnData({"insert into Reports (RepName, RepCatName) values ('QuoteTiny', 'Quotes')"});
    start();
    chooseCategory("Quotes");
    const QModelIndex empty = report("QuoteTiny");
    ASSERT_TRUE(empty.isValid());
    EXPECT_TRUE(model()->hasChildren(empty));
    rec.clear();
    w->TreeView1->expand(empty);
    QApplication::processEvents();
    EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
    EXPECT_TRUE(model()->isRead(empty));
    // After the read finds no bands, the node becomes a leaf: it loses its expander and stays
    // collapsed.
    EXPECT_FALSE(model()->hasChildren(empty));
    EXPECT_FALSE(w->TreeView1->isExpanded(empty));
    w->TreeView1->setCurrentIndex(empty);
    QApplication::processEvents();
    EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
    // Selecting a report without bands still shows the reports page.
    EXPECT_EQ(w->PageControl1->currentWidget(), w->tsh_Reports);
    EXPECT_FALSE(w->TreeView1->isExpanded(empty)) << "a leaf changes no expansion";
}

TEST_P(ReportTreeOnStores, AFailedBandReadIsReportedAndTheReportIsReadWhenNeededAgain) {
    start();
    chooseCategory("Quotes");
    const QModelIndex rep = report("QuoteStd");
    ASSERT_FALSE(model()->isRead(rep));
    renameTable("RepBand", true);
    rec.clear();
    w->TreeView1->expand(rep);
    QApplication::processEvents();
    ASSERT_EQ(rec.boxes.size(), 1) << qPrintable(rec.texts().join("\n"));
    EXPECT_TRUE(rec.boxes[0].text.contains("RepBand", Qt::CaseInsensitive)) << qPrintable(rec.boxes[0].text);
    // A failed read leaves the report unread, so it keeps its expander and the next need tries the
    // read again.
    EXPECT_FALSE(model()->isRead(rep));
    EXPECT_TRUE(model()->hasChildren(rep)) << "still unread, so still with its expander";
    EXPECT_FALSE(w->TreeView1->isExpanded(rep));

    // Expand All stops at the first report it cannot read, with one message.
    rec.clear();
    guarded([&] { w->PmRepEdtExpandClick(); });
    QApplication::processEvents();
    // Expand All stops at the failure, so one message is raised rather than one per report.
    EXPECT_EQ(rec.boxes.size(), 1) << qPrintable(rec.texts().join("\n"));
    EXPECT_FALSE(model()->isRead(rep));

    // Once the table is back, the next expand reads the report.
    renameTable("RepBand", false);
    rec.clear();
    // The report is collapsed and then expanded after the table is restored, and this new expand
    // reads it without any message.
    w->TreeView1->collapse(rep);
    w->TreeView1->expand(rep);
    QApplication::processEvents();
    EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
    EXPECT_TRUE(model()->isRead(rep));
    EXPECT_EQ(model()->rowCount(rep), 6);
    EXPECT_TRUE(w->TreeView1->isExpanded(rep));
}

TEST_P(ReportTreeOnStores, AFailedControlReadIsReportedAndTheBandIsReadWhenNeededAgain) {
    start();
    chooseCategory("Quotes");
    // QuoteStd is selected before RepCtrl is renamed, so its bands are already read and only the
    // control read fails.
    select(node("QuoteStd"));
    renameControls(true);
    const QModelIndex detail = band("QuoteStd", "Detail");
    ASSERT_TRUE(detail.isValid());
    rec.clear();
    w->TreeView1->expand(detail);
    QApplication::processEvents();
    ASSERT_EQ(rec.boxes.size(), 1) << qPrintable(rec.texts().join("\n"));
    EXPECT_TRUE(rec.boxes[0].text.contains("RepCtrl", Qt::CaseInsensitive)) << qPrintable(rec.boxes[0].text);
    EXPECT_FALSE(model()->isRead(detail));
    EXPECT_TRUE(model()->hasChildren(detail)) << "still unread, so still with its expander";
    EXPECT_FALSE(w->TreeView1->isExpanded(detail));

    // Selecting it tries again, says so once more, and still shows the band's page.
    rec.clear();
    // Selecting the band tries the read once more, and raises one more message. The band stays
    // current, and its page is shown next to the reports page.
    w->TreeView1->setCurrentIndex(detail);
    QApplication::processEvents();
    EXPECT_EQ(rec.boxes.size(), 1) << qPrintable(rec.texts().join("\n"));
    EXPECT_EQ(w->TreeView1->currentIndex(), detail);
    EXPECT_EQ(visibleTabs(), QStringList({"tsh_Reports", "tsh_RepBand"}));
    EXPECT_FALSE(model()->isRead(detail));

    // Expand All stops at the first band it cannot read, with one message.
    rec.clear();
    guarded([&] { w->PmRepEdtExpandClick(); });
    QApplication::processEvents();
    EXPECT_EQ(rec.boxes.size(), 1) << qPrintable(rec.texts().join("\n"));

    // Once the table is back, the next expand reads the band.
    renameControls(false);
    rec.clear();
    w->TreeView1->collapse(detail);
    w->TreeView1->expand(detail);
    QApplication::processEvents();
    EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
    EXPECT_TRUE(model()->isRead(detail));
    EXPECT_EQ(model()->rowCount(detail), 6);
    EXPECT_TRUE(w->TreeView1->isExpanded(detail));
}

TEST_P(ReportTreeOnStores, ABandFoundWithoutControlsLosesItsExpander) {
    // This band has no control records. The tree still offers to expand it until the band is read.
    execOnData({"insert into RepBand (RepName, RbdName, RctGroup, RbdType, RbdContType) "
                "values ('QuoteStd', 'Empty', 'NoControls', 3, 0)"});
    start();
    chooseCategory("Quotes");
    const QModelIndex empty = band("QuoteStd", "Empty");
    ASSERT_TRUE(empty.isValid());
    EXPECT_TRUE(model()->hasChildren(empty));
    rec.clear();
    w->TreeView1->setCurrentIndex(empty);
    QApplication::processEvents();
    EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
    EXPECT_TRUE(model()->isRead(empty));
    EXPECT_FALSE(model()->hasChildren(empty));
    EXPECT_FALSE(w->TreeView1->isExpanded(empty)) << "a leaf changes no expansion";
    // Selecting the band that has no controls shows the band page, and the tree leaves the node
    // collapsed.
    EXPECT_EQ(w->PageControl1->currentWidget(), w->tsh_RepBand);
}

TEST_F(ReportTreeTest, NodeIdsDifferInTheirLowBits) {
    // Qt finds persistent indexes by the low bits of their ids: ids alike there make every
    // expand and collapse of a big tree slow.
    start();
    chooseCategory("Quotes");
    // Expand All reads every band first, so the node list also holds all the controls.
    w->PmRepEdtExpandClick();
    QList<QModelIndex> nodes;
    for (int r = 0; r < model()->rowCount(); ++r) {
        const QModelIndex rep = model()->index(r, 0);
        nodes << rep;
        for (int b = 0; b < model()->rowCount(rep); ++b) {
            const QModelIndex bd = model()->index(b, 0, rep);
            nodes << bd;
            for (int c = 0; c < model()->rowCount(bd); ++c)
                nodes << model()->index(c, 0, bd);
        }
    }
    ASSERT_GT(nodes.size(), 40);
    QSet<quintptr> low;
    for (const QModelIndex &n : nodes) {
        // The mask keeps the low ten bits, which gives 1024 possible values.
        low.insert(n.internalId() & 0x3ff);
        // The parent found from the id must be the one Qt keeps, and index() must rebuild the same
        // node from its row and that parent.
        EXPECT_EQ(model()->parent(n), n.parent());
        EXPECT_EQ(model()->index(n.row(), 0, model()->parent(n)), n) << "the id leads back to its node";
    }
    // With 50 nodes, for example, 50 * 9 / 10 = 45 distinct low values are required.
    EXPECT_GE(low.size(), nodes.size() * 9 / 10);
}

} // namespace

namespace {

TEST_P(ReportTreeOnStores, RowsAreAnnouncedWithTheirTextsKindsAndStates) {
    start();
    chooseCategory("Quotes");
    select(node("QuoteStd", "Company", "RepCompName"));
    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(w->TreeView1);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->text(QAccessible::Name), "Report Tree");
    // The tree's accessible children are its rows, plus the column header, in one flat list, so
    // rows are found by searching their names.
    const auto row = [&](const QString &text) -> QAccessibleInterface * {
        for (int i = 0; i < tree->childCount(); ++i)
            if (QAccessibleInterface *c = tree->child(i); c && c->text(QAccessible::Name) == text)
                return c;
        return nullptr;
    };
    // Each row says what it is and, for a control, whether it is printed (the image alone shows it).
    QAccessibleInterface *report = row("QuoteStd, report");
    QAccessibleInterface *bandRow = row("Company, print band");
    // A control's name begins with a number and ends with its inclusion state, which only the
    // row's image shows on screen.
    QAccessibleInterface *control = row("01. Company Name, control, included");
    ASSERT_TRUE(report && bandRow && control);
    EXPECT_TRUE(report->state().expanded);
    EXPECT_TRUE(bandRow->state().expandable);
    EXPECT_TRUE(control->state().selected);
    EXPECT_FALSE(control->state().expandable);
    EXPECT_FALSE(report->state().selected);
    EXPECT_EQ(control->text(QAccessible::Description), "Control name RepCompName");
    // Two controls of one label are told apart by their names, in the description and the tool tip.
    QAccessibleInterface *addr2 = row("03. Company Address, control, not included");
    ASSERT_NE(addr2, nullptr);
    // Both address controls share one label, so only the control name in the description tells
    // them apart.
    EXPECT_EQ(addr2->text(QAccessible::Description), "Control name RepCompAddr:2");
    EXPECT_EQ(node("QuoteStd", "Company", "RepCompAddr:1").index().data(Qt::ToolTipRole).toString(),
              "RepCompAddr:1");
    // Exactly one child may be the column header, and its name must be the header text rather than
    // a column number.
    int headers = 0;
    for (int i = 0; i < tree->childCount(); ++i)
        if (QAccessibleInterface *c = tree->child(i); c && c->role() == QAccessible::ColumnHeader) {
            ++headers;
            EXPECT_EQ(c->text(QAccessible::Name), "Reports, print bands and controls") << "not a number";
        }
    EXPECT_EQ(headers, 1);
}

} // namespace

// Another editor posts a control's index, inclusion and name: the nodes on screen follow, on F5
// and, where the store tells of others' posts, by themselves; the current node stays current.
TEST_P(ReportTreeOnStores, ShownNodesFollowAnotherEditorsPost) {
    startActive();
    chooseCategory("Quotes");
    const TreeNode band = node("QuoteStd", "PageHeader");
    ASSERT_NE(band, nullptr);
    ASSERT_GE(band->childCount(), 3);
    tree()->expand(band.index());
    // The names of the first three controls in the band: the first is edited, the second stays
    // current, and the third is renamed.
    const QString first = band->child(0).record()->RctName, second = band->child(1).record()->RctName,
                  third = band->child(2).record()->RctName;
    clickNode(node("QuoteStd", "PageHeader", second));
    // The post below sets RctInclude from whether this state index is 8, so the node's state must
    // differ after it is followed.
    const int included = node("QuoteStd", "PageHeader", first)->stateIndex();
    // RepCtrl rows are matched by RctGroup, so the band's group is read from RepBand first.
    const QVariant group =
        storedValue("select RctGroup from RepBand where RepName = 'QuoteStd' and RbdName = "
                    "'PageHeader'");
    const auto post = [&](const QString &set, const QString &name) {
        execOnData({"update RepCtrl set " + set + " where RepName = 'QuoteStd' and RctGroup = '" +
                    group.toString() + "' and RctName = '" + name + "'"});
    };
    // On a server the change must show up by itself within 200 polls of 25 ms, which is 5 seconds;
    // otherwise it takes one F5. A further F5 must keep it shown.
    const auto follow = [&](const std::function<bool()> &shown) {
        if (onServer()) // told by the server, without F5
            for (int i = 0; i < 200 && !shown(); ++i)
                QTest::qWait(25);
        else
            QTest::keyClick(tree(), Qt::Key_F5);
        EXPECT_TRUE(shown());
        QTest::keyClick(tree(), Qt::Key_F5);
        EXPECT_TRUE(shown());
    };

    // The first control's text must begin with its new sort index 999.
    post("RctSortIdx = 999, RctInclude = " + QString(included == 8 ? "0" : "1"), first);
    follow([&] {
        const TreeNode n = node("QuoteStd", "PageHeader", first);
        return n && n->text().startsWith("999") && n->stateIndex() != included;
    });
    // The refresh must keep the second control as the only selected node, with TblRepCtrl still on
    // its record.
    expectOneSelected(node("QuoteStd", "PageHeader", second));
    EXPECT_EQ(w->TblRepCtrl->fieldByName("RctName")->asString(), second);

    // After the third control is renamed, a node with its old name must be gone and one with the
    // new name shown.
    post("RctName = 'MovedElsewhere'", third);
    follow([&] {
        return node("QuoteStd", "PageHeader", "MovedElsewhere") && !node("QuoteStd", "PageHeader", third);
    });
    expectOneSelected(node("QuoteStd", "PageHeader", second));
    // Following the posts of another editor must raise no message boxes.
    EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
}
