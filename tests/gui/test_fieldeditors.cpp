// The font and frame editors of the main window: what they write, into which table, and failed writes.
#include "app/startup.h"
#include "common/fldfuncs.h"
#include "datamodule/datamodule.h"
#include "dbwidgets/dbedit.h"
#include "editor/boxframedlg.h"
#include "editor/detailpages.h"
#include "editor/repmainfrm.h"
#include "support/dialogrecorder.h"
#include "support/teststore.h"
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>

using namespace kvt;

namespace {

// How the box-frame dialog is closed: its OK or Cancel button, the Esc key, or closing the window
// as its title bar would.
enum class CloseBy { Ok, Cancel, Esc, TitleBar };

/// The main window on a small store, its tables narrowed to report Q1, band Head, control QtNo:1
/// (as a selection of that control leaves them), and the box-frame dialog.
class FieldEditorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        QStringList rows = test::sampleRows();
        // Gives QtNo:1 a label font and gives both that control and the Head band the frame mask
        // 5, so each editor opens on a known value.
        rows << "update RepCtrl set RctLabelFnt = 'Arial,10,B,255', RctBox = 5 where RctName = 'QtNo:1'"
             << "update RepBand set RbdBox = 5 where RbdName = 'Head'";
        test::createStore(tmp.path(), rows);
        // DM1 is global and must point at the temporary store before the form is made.
        DM1 = new TDM1();
        DM1->Database1.setParam(QStringLiteral("PATH"), tmp.path());
        BoxFrameFirstShow = false; // captioning is not what these tests are about
        BoxFrameDialog = new TBoxFrameDialog();
        w = std::make_unique<TRepMainForm>();

        w->TblRepCat->open();
        w->TblReports->open();
        w->TblRepBand->open();
        w->TblRepCtrl->open();
        // Places the category table on Quotes before the other tables are narrowed.
        for (w->TblRepCat->first(); !w->TblRepCat->eof(); w->TblRepCat->next())
            if (w->TblRepCat->fieldByName("RepCatName")->asString() == "Quotes")
                break;
        narrow(w->TblReports, "RepName = 'Q1'");
        narrow(w->TblRepBand, "RbdName = 'Head'");
        narrow(w->TblRepCtrl, "RctName = 'QtNo:1'");
        ASSERT_EQ(w->TblRepCtrl->recordCount(), 1);
    }
    // Cancels pending edits while the form still exists, then deletes the globals and nulls them
    // so the next test builds them anew.
    void TearDown() override {
        if (w) {
            w->TblRepBand->cancel();
            w->TblRepCtrl->cancel();
        }
        w.reset();
        delete BoxFrameDialog;
        BoxFrameDialog = nullptr;
        delete DM1;
        DM1 = nullptr;
    }
    // Filters a table down to the matching rows, as a selection in the tree leaves them.
    static void narrow(Table *t, const char *filter) {
        t->setFilter(QString::fromLatin1(filter));
        t->setFiltered(true);
    }
    Field *band(const char *name) const { return w->TblRepBand->fieldByName(QString::fromLatin1(name)); }
    Field *ctrl(const char *name) const { return w->TblRepCtrl->fieldByName(QString::fromLatin1(name)); }

    /// Stores a band frame mask (-1: empty) and leaves the band table browsing.
    void storeBandBox(int mask) {
        w->TblRepBand->edit();
        // -1 stores an empty field, which asInteger then reads as 0, as the empty cases expect.
        if (mask < 0)
            band("RbdBox")->clear();
        else
            band("RbdBox")->setAsInteger(mask);
        // Posting returns the band table to Browse, so each case starts from a stored, unedited
        // row.
        w->TblRepBand->post();
    }
    /// Queues the box-frame dialog's answer: shows it, ticks (-1: as shown), closes it.
    void answerFrame(int ticks, CloseBy how, int *shown = nullptr) {
        // The step runs in place of the user when the window executes the dialog.
        rec.dialogSteps.push_back([ticks, how, shown](QDialog &d) {
            auto &dlg = static_cast<TBoxFrameDialog &>(d);
            dlg.show();
            // Bit i of a mask stands for boxes[i]: 1 top, 2 right, 4 bottom, 8 left. For example,
            // 5 is top and bottom, and 10 is right and left.
            QCheckBox *boxes[] = {dlg.chk_BoxFrameTop, dlg.chk_BoxFrameRight, dlg.chk_BoxFrameBottom,
                                  dlg.chk_BoxFrameLeft};
            if (shown) {
                *shown = 0;
                for (int i = 0; i < 4; ++i)
                    *shown |= boxes[i]->isChecked() ? 1 << i : 0;
            }
            // -1 leaves the boxes as shown; any other value sets all four from its low four bits.
            for (int i = 0; ticks >= 0 && i < 4; ++i)
                boxes[i]->setChecked(ticks & (1 << i));
            switch (how) {
            case CloseBy::Ok:
                dlg.OKBtn->click();
                break;
            case CloseBy::Cancel:
                dlg.CancelBtn->click();
                break;
            case CloseBy::Esc: {
                // Esc is sent as a key press to the OK button, as if the dialog had the keyboard.
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(dlg.OKBtn, &esc);
                break;
            }
            case CloseBy::TitleBar:
                dlg.close();
                break;
            }
            // The dialog's result is what the window receives as the answer.
            return dlg.result();
        });
    }
    // Failed writes are reported in messages containing this text; all other messages are ignored.
    QStringList errorReports() const { return rec.texts().filter("Failed to update changes."); }

    QTemporaryDir tmp;
    test::DialogRecorder rec;
    std::unique_ptr<TRepMainForm> w;
};

TEST_F(FieldEditorsTest, BandFrameWritesOnlyAChangedMaskIntoTheBandTable) {
    // Only a mask that differs from the stored one is written, leaving the band table in Edit.
    // Stored 17 has a bit no box shows, so the dialog shows 1 and OK writes 1 without a tick
    // changed. An empty field shows no ticks, and OK leaves it empty. Closing by the title bar
    // writes the ticks like OK; Cancel and Esc do not.
    const struct {
        int stored; // -1: empty
        int ticks;  // -1: left as shown
        CloseBy how;
        int shown;
        bool written;
        int after;
    } cases[] = {
        {5, -1, CloseBy::Ok, 5, false, 5},       {5, 15, CloseBy::Ok, 5, true, 15},
        {5, 0, CloseBy::Ok, 5, true, 0},         {17, -1, CloseBy::Ok, 1, true, 1},
        {17, -1, CloseBy::Cancel, 1, false, 17}, {5, 10, CloseBy::Cancel, 5, false, 5},
        {5, 10, CloseBy::Esc, 5, false, 5},      {5, 10, CloseBy::TitleBar, 5, true, 10},
        {-1, -1, CloseBy::Ok, 0, false, 0},      {-1, 8, CloseBy::Ok, 0, true, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "stored " << c.stored << ", ticks " << c.ticks << ", close " << int(c.how));
        storeBandBox(c.stored);
        int shown = -1;
        answerFrame(c.ticks, c.how, &shown);
        // The handler is called with the band's edit and must pick the band table from it.
        w->EdtFrameBoxClick(w->bandPage->EdtRbdBox);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(w->TblRepBand->state(), c.written ? DataSetState::Edit : DataSetState::Browse);
        EXPECT_EQ(band("RbdBox")->asInteger(), c.after);
        EXPECT_EQ(w->TblRepCtrl->state(), DataSetState::Browse) << "the control table is not touched";
        // Cancel undoes a written mask, so the next case stores its own starting value.
        w->TblRepBand->cancel();
    }
    EXPECT_TRUE(errorReports().isEmpty());
}

TEST_F(FieldEditorsTest, ControlFrameGoesIntoTheControlRowAndStaysInEdit) {
    // 6 ticks right and bottom.
    answerFrame(6, CloseBy::Ok);
    w->EdtFrameBoxClick(w->ctrlPage->EdtRctBox);
    EXPECT_EQ(w->TblRepCtrl->state(), DataSetState::Edit);
    EXPECT_EQ(ctrl("RctBox")->asInteger(), 6);
    EXPECT_EQ(w->TblRepBand->state(), DataSetState::Browse);
    EXPECT_EQ(band("RbdBox")->asInteger(), 5);

    // A second change keeps the row in the same edit, with both changes.
    ctrl("RctLabel")->setAsString(QStringLiteral("typed"));
    answerFrame(9, CloseBy::Ok);
    w->EdtFrameBoxClick(w->ctrlPage->EdtRctBox);
    EXPECT_EQ(ctrl("RctBox")->asInteger(), 9);
    EXPECT_EQ(ctrl("RctLabel")->asString(), "typed");
}

TEST_F(FieldEditorsTest, ClickingTheEditsOpensTheirDialogs) {
    answerFrame(1, CloseBy::Ok);
    DbEdit *edit = w->bandPage->EdtRbdBox;
    // A press and a release inside the edit, sent straight to the widget as a mouse click.
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, edit->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, edit->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(edit, &press);
    QApplication::sendEvent(edit, &release);
    // The click opens the box-frame dialog once, and its answer, 1 (top only), is written to the
    // band.
    EXPECT_EQ(rec.dialogTitles, QStringList{"Modify Box Frame"});
    EXPECT_EQ(band("RbdBox")->asInteger(), 1);

    DbEdit *font = w->ctrlPage->EdtRctFieldFnt;
    QApplication::sendEvent(font, &press);
    QApplication::sendEvent(font, &release);
    // The same click on a font edit offers exactly one font.
    EXPECT_EQ(rec.fontsOffered.size(), 1);
}

TEST_F(FieldEditorsTest, FrameWriteFailureIsReportedAndCancelsThatTable) {
    // From here on, every write to RbdBox throws EngineError.
    w->TblRepBand->setFieldChangeHandler(QStringLiteral("RbdBox"),
                                         [](Field &) { throw EngineError(QStringLiteral("Box is locked")); });
    answerFrame(15, CloseBy::Ok);
    w->EdtFrameBoxClick(w->bandPage->EdtRbdBox);
    // The report joins the form's tag, the error text and the failure text. The band table is
    // cancelled, so RbdBox reads the stored 5 again.
    EXPECT_EQ(errorReports(), QStringList{"RepMainFrm(325): Box is locked: Failed to update changes."});
    EXPECT_EQ(w->TblRepBand->state(), DataSetState::Browse);
    EXPECT_EQ(band("RbdBox")->asInteger(), 5);

    // Only the framework's errors are handled here; others go on to the standard display.
    w->TblRepBand->setFieldChangeHandler(QStringLiteral("RbdBox"),
                                         [](Field &) { throw std::runtime_error("not a framework error"); });
    answerFrame(15, CloseBy::Ok);
    // Errors of any other type leave the handler uncaught.
    EXPECT_THROW(w->EdtFrameBoxClick(w->bandPage->EdtRbdBox), std::runtime_error);
}

TEST_F(FieldEditorsTest, FontEditor) {
    const QString stored = QStringLiteral("Arial,10,B,255");
    // Cancel writes nothing even though the answer changed the size, while OK writes even an
    // unchanged font. An empty field font opens as Arial,10 with no style letters and colour 0.
    // clWindowText, which equals systemColor(8), is written as -2147483640, that is 0x80000008
    // read as a signed 32-bit value.
    const struct {
        const char *what;
        // A pointer to a ControlPage member, so one loop can drive either font edit on the page.
        DbEdit *ControlPage::*edit;
        const char *field;
        std::function<bool(FontDesc &)> answer;
        const char *offered; // the font the dialog opened with, as a spec string
        bool written;
        const char *after;
    } cases[] = {
        {"cancel", &ControlPage::EdtRctLabelFnt, "RctLabelFnt",
         [](FontDesc &f) {
             f.size = 20;
             return false;
         },
         "Arial,10,B,255", false, "Arial,10,B,255"},
        {"OK unchanged", &ControlPage::EdtRctLabelFnt, "RctLabelFnt", [](FontDesc &) { return true; },
         "Arial,10,B,255", true, "Arial,10,B,255"},
        {"OK changed", &ControlPage::EdtRctLabelFnt, "RctLabelFnt",
         [](FontDesc &f) {
             f.name = QStringLiteral("Courier New");
             f.size = 12;
             f.bold = false;
             f.italic = f.underline = f.strikeOut = true;
             f.color = clWindowText;
             return true;
         },
         "Arial,10,B,255", true, "Courier New,12,IUS,-2147483640"},
        {"empty field", &ControlPage::EdtRctFieldFnt, "RctFieldFnt", [](FontDesc &) { return true; },
         "Arial,10,,0", true, "Arial,10,,0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        rec.fontsOffered.clear();
        rec.fontSteps.push_back(c.answer);
        // Applies the member pointer to the window's control page.
        w->EdtRctFontClick(w->ctrlPage->*c.edit);
        ASSERT_EQ(rec.fontsOffered.size(), 1);
        EXPECT_EQ(fldFontToStr(rec.fontsOffered[0]), c.offered);
        EXPECT_EQ(w->TblRepCtrl->state(), c.written ? DataSetState::Edit : DataSetState::Browse);
        EXPECT_EQ(ctrl(c.field)->asString(), c.after);
        // RctLabelFnt is checked in every case: when it is the field edited it must hold the new
        // value, and otherwise the stored one.
        EXPECT_EQ(ctrl("RctLabelFnt")->asString(), std::string(c.field) == "RctLabelFnt" ? c.after : stored)
            << "the other font field keeps its value";
        w->TblRepCtrl->cancel();
    }
    EXPECT_TRUE(errorReports().isEmpty());
}

TEST_F(FieldEditorsTest, FontWriteFailureIsReportedAndCancelsTheControlRow) {
    // An unsaved change is made first, so the cancel that follows the failure can be seen dropping
    // it.
    w->TblRepCtrl->edit();
    ctrl("RctLabel")->setAsString(QStringLiteral("unsaved"));
    // The field holds 32 characters; this font's spec string is longer.
    rec.fontSteps.push_back([](FontDesc &f) {
        // The name alone is 32 characters, so the spec 'A face name of thirty characters,10,B,255'
        // is 41 long, past the field's 32.
        f.name = QStringLiteral("A face name of thirty characters");
        return true;
    });
    w->EdtRctFontClick(w->ctrlPage->EdtRctLabelFnt);
    const QStringList reports = errorReports();
    ASSERT_EQ(reports.size(), 1);
    // Only the start and end are fixed; the middle is the error's own text.
    EXPECT_TRUE(reports[0].startsWith("RepMainFrm(305): ")) << qPrintable(reports[0]);
    EXPECT_TRUE(reports[0].endsWith(": Failed to update changes.")) << qPrintable(reports[0]);
    EXPECT_EQ(w->TblRepCtrl->state(), DataSetState::Browse);
    EXPECT_EQ(ctrl("RctLabelFnt")->asString(), "Arial,10,B,255");
    EXPECT_EQ(ctrl("RctLabel")->asString(), "Number") << "the cancel drops the row's other changes too";
}

} // namespace
