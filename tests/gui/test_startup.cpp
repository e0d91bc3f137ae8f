/*
 * Runs the whole program entry point once, with an empty temporary directory as its program
 * directory and the text and font globals cleared first. The callback given to runProgram checks
 * that the four main objects exist. It then queues a step for the first event loop turn, which
 * records whether the main window is showing and closes it. Afterwards the test checks the return
 * code, the create and destroy log (destruction in reverse order), and the recorded message boxes.
 */
#include "app/startup.h"
#include "common/gui/okdialog.h"
#include "datamodule/config.h"
#include "datamodule/datamodule.h"
#include "editor/boxframedlg.h"
#include "editor/repmainfrm.h"
#include "labels/gui/formsetup.h"
#include "labels/textcache.h"
#include "support/dialogrecorder.h"
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kvt;

namespace {

// The entry with no data directory at all: every failure is shown, the window still comes up, and the
// objects are made and destroyed in their order; the result is 0.
TEST(Startup, CreatesInOrderShowsFailuresAndReturnsZero) {
    QTemporaryDir tmp;
    setProgramDirForTesting(tmp.path() + "/");
    // Each of these globals is set to null before the run.
    txtFldLst = nullptr;
    txtBtnLst = nullptr;
    txtMsgLst = nullptr;
    fntLabel = fntField = fntClmLabel = fntClmField = nullptr;
    test::DialogRecorder rec;
    auto *app = static_cast<KvtApplication *>(QApplication::instance());
    bool objectsThere = false;
    bool shown = false;
    const int rc = runProgram(*app, [&] {
        objectsThere = RepMainForm && OKDlg && DM1 && BoxFrameDialog;
        // Because RepMainForm is the context object, the step runs only once the event loop is
        // turning. Closing the window there is what lets runProgram finish.
        QTimer::singleShot(0, RepMainForm, [&] {
            shown = RepMainForm->isVisible();
            RepMainForm->close();
        });
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(objectsThere);
    EXPECT_TRUE(shown);
    EXPECT_EQ(startupLog(),
              QStringList({"create RepMainForm", "create OKDlg", "create DM1", "create BoxFrameDialog",
                           "destroy BoxFrameDialog", "destroy DM1", "destroy OKDlg", "destroy RepMainForm"}));
    ASSERT_FALSE(rec.boxes.isEmpty());
    EXPECT_EQ(rec.boxes[0].caption, "Error Message");
    // The first box must be the error message, with this prefix.
    EXPECT_TRUE(rec.boxes[0].text.startsWith("MiscFunc(305): ")) << qPrintable(rec.boxes[0].text);
    bool standardDisplay = false;
    for (const auto &b : rec.boxes)
        standardDisplay |= b.caption == "KVT Report Editor" && b.text.endsWith('.');
    EXPECT_TRUE(standardDisplay) << "the failed table open is shown by the standard exception display";
    // The program directory is restored to empty, so that later tests do not see the temporary
    // one.
    setProgramDirForTesting(QString());
}

} // namespace
