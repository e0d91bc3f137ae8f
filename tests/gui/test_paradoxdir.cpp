// A suite data directory in Paradox form: imported, opened and edited in the editor, exported back.
#include "datamodule/config.h"
#include "datamodule/datamodule.h"
#include "dbwidgets/dbedit.h"
#include "dbwidgets/dblookupcombobox.h"
#include "editor/detailpages.h"
#include "editor/repmainfrm.h"
#include "editor/reporttreeview.h"
#include "labels/gui/formsetup.h"
#include "labels/textcache.h"
#include "paradox/paradox.h"
#include "support/dialogrecorder.h"
#include "support/teststore.h"
#include "support/treenode.h"
#include "tools/datadir.h"
#include "tools/datadirparadox.h"
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace kvt;

// The demo suite is written, exported to Paradox and imported into programDir/DATA; the editor
// then opens it and changes one control's label, and the data is exported back. Each datadir call
// returns a QString that must be empty for the test to go on.
TEST(ParadoxDataDirectory, ImportedTablesOpenInTheEditorAndAnEditExportsBack) {
    QTemporaryDir tmp;
    const QString programDir = tmp.path() + "/";
    const QString src = tmp.filePath("src"), px = tmp.filePath("px"), data = programDir + "DATA";
    datadir::Options o;
    o.demo = true;
    o.protect = true;
    ASSERT_EQ(datadir::create(src, o), QString());
    test::execOnStore(src, {QString::fromUtf8(
                               "update Reports set RepTitle='Angebot für Kunden' where RepName='QuoteStd'")});
    ASSERT_EQ(datadir::exportParadox(src, px, {}), QString());
    ASSERT_EQ(datadir::importParadox(px, data, {}), QString());

    // programDir is the directory whose DATA subdirectory received the import, so the editor built
    // below opens that copy.
    setProgramDirForTesting(programDir);
    txtFldLst = nullptr;
    txtBtnLst = nullptr;
    txtMsgLst = nullptr;
    fntLabel = fntField = fntClmLabel = fntClmField = nullptr;
    test::DialogRecorder rec;
    // DM1 is created before the main form and deleted only after w.reset(), so the form never
    // outlives the data module.
    DM1 = new TDM1();
    auto w = std::make_unique<TRepMainForm>();
    w->show();
    EXPECT_TRUE(rec.boxes.isEmpty()) << qPrintable(rec.texts().join("\n"));
    // The first category lists four reports; QuoteStd belongs to Quotes, which is why the category
    // is switched next.
    EXPECT_EQ(w->TreeView1->topLevelCount(), 4) << "the reports of the first category";
    w->cmbRepCat->setKeyValue("Quotes");
    w->cmbRepCatClick();
    const test::TreeNode report = test::findNode(w->TreeView1, "QuoteStd");
    const test::TreeNode ctrl = test::findNode(w->TreeView1, "QuoteStd", "Company", "RepCompAddr:2");
    ASSERT_TRUE(report);
    ASSERT_TRUE(ctrl);
    EXPECT_EQ(report->childCount(), 6);
    w->TreeView1->setCurrentIndex(report.index());
    EXPECT_EQ(w->reportPage->EdtRepTitle->text(), QString::fromUtf8("Angebot für Kunden"));
    w->TreeView1->setCurrentIndex(ctrl.index());
    // Selecting the control's node above positions TblRepCtrl on its record, so this edit changes
    // that control only.
    w->TblRepCtrl->edit();
    w->TblRepCtrl->fieldByName("RctLabel")->setAsString(QString::fromUtf8("Straße"));
    w->TblRepCtrl->post();
    w.reset();
    delete DM1;
    DM1 = nullptr;
    setProgramDirForTesting(QString());

    // replace is set so the export overwrites the first Paradox copy in px; the previous
    // RepCtrl.DB is then read from RepCtrl.DB.bak.
    ASSERT_EQ(datadir::exportParadox(data, px,
                                     [] {
                                         datadir::ParadoxOptions r;
                                         r.replace = true;
                                         return r;
                                     }()),
              QString());
    paradox::Reader now(px + "/RepCtrl.DB"), old(px + "/RepCtrl.DB.bak");
    EXPECT_TRUE(now.definition().encrypted);
    ASSERT_EQ(now.recordCount(), old.recordCount());
    int changed = 0;
    for (int i = 0; i < now.recordCount(); ++i) {
        const auto a = now.record(i), b = old.record(i);
        // Fields 0 to 2 hold the report, band and control names, which together pick out the one
        // edited record.
        const bool edited = a[0] == "QuoteStd" && a[1] == "Company" && a[2] == "RepCompAddr:2";
        for (size_t f = 0; f < a.size(); ++f) {
            // Field 4 holds the label set through RctLabel, and field 10 must be true after
            // saving.
            if (edited && f == 4) {
                EXPECT_EQ(a[f].toString(), QString::fromUtf8("Straße"));
                ++changed;
            } else if (edited && f == 10) {
                EXPECT_TRUE(a[f].toBool()) << "forced included on saving";
            } else {
                // Every other field must match in value and in nullness, so a null field that
                // comes back as an empty value still fails.
                EXPECT_TRUE(paradox::sameValue(a[f], b[f]) && a[f].isNull() == b[f].isNull())
                    << "record " << i + 1 << " field " << f;
            }
        }
    }
    // Exactly one record may carry the new label; zero would mean the edit was lost, and more
    // would mean it reached other records.
    EXPECT_EQ(changed, 1);
}
