// The editor's actions in round trips to a server store: each statement waits for the server's
// answer, so their number, not their work, decides how the editor feels on a distant server.
#include "datamodule/datamodule.h"
#include "dbwidgets/dblookupcombobox.h"
#include "editor/detailpages.h"
#include "editor/repmainfrm.h"
#include "editor/reporttree.h"
#include "engine/dataset.h"
#include "engine/journal.h"
#include "engine/store.h"
#include "support/demowindow.h"
#include "support/treenode.h"
#include <functional>
#include <gtest/gtest.h>

using namespace kvt;
using kvt::test::TreeNode;

namespace {

class RoundTripTest : public test::DemoWindowTest {
protected:
    void TearDown() override {
        Store::setCountingRoundTrips(false);
        DemoWindowTest::TearDown();
    }
    quint64 trips() const { return DM1->Database1.store()->roundTrips(); }
    /// The round trips an action makes.
    quint64 counted(const std::function<void()> &action) {
        const quint64 before = trips();
        action();
        return trips() - before;
    }
    /// On a server store, an action's round trips stay within its limit; on SQLite there are none.
    void expectWithin(const char *action, quint64 made, quint64 limit) {
        if (onServer()) {
            EXPECT_LE(made, limit) << action;
        } else {
            EXPECT_EQ(made, 0u) << action;
        }
    }
};
using RoundTripOnStores = test::OnBothStores<RoundTripTest>;
KVT_ON_BOTH_STORES(RoundTripOnStores);

TEST_P(RoundTripOnStores, StartUpSwitchSelectionAndPostStayWithinTheirRoundTrips) {
    Store::setCountingRoundTrips(true);
    start();
    ASSERT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
    expectWithin("start-up", trips(), 25);
    if (onServer()) {
        EXPECT_GT(trips(), 0u) << "the server store counts";
    }
    EXPECT_EQ(current(), top(0));

    // Both ways, as a user goes back and forth.
    expectWithin("switch to Quotes", counted([&] { chooseCategory("Quotes"); }), 5);
    EXPECT_EQ(top(0)->text(0), "QuoteLabels");
    expectWithin("switch to Orders", counted([&] { chooseCategory("Orders"); }), 5);
    EXPECT_EQ(top(0)->text(0), "OrderConf");
    chooseCategory("Quotes");

    // Selections among nodes read before: the row of each level that changes is read, no more.
    select(node("QuoteStd", "Detail", "Qty"));
    expectWithin("a control of the band", counted([&] { select(node("QuoteStd", "Detail", "Price")); }), 1);
    EXPECT_EQ(w->TblRepCtrl->fieldByName("RctName")->asString(), "Price");
    expectWithin("a report", counted([&] { select(top(0)); }), 1);
    EXPECT_EQ(w->TblReports->fieldByName("RepName")->asString(), "QuoteLabels");
    expectWithin("a control of another report", counted([&] { select(node("QuoteStd", "Detail", "Qty")); }),
                 3);
    EXPECT_EQ(w->TblRepCtrl->fieldByName("RctName")->asString(), "Qty");

    // A post of one control and its journal row: begin, the update, the journal with the commit.
    select(node("QuoteStd", "Detail", "Qty"));
    const auto before = journal::read(DM1->Database1).size();
    expectWithin("a post", counted([&] {
                     w->TblRepCtrl->edit();
                     w->TblRepCtrl->fieldByName("RctWidth")->setAsString("33");
                     w->TblRepCtrl->post();
                 }),
                 3);
    const QString width = "select RctWidth from RepCtrl where RepName = 'QuoteStd' and RctName = 'Qty'";
    EXPECT_EQ(storedValue(width).toString(), "33");
    EXPECT_EQ(journal::read(DM1->Database1).size(), before + 1);
    EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
}

} // namespace
