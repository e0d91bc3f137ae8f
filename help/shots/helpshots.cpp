// Makes the pictures of the user manual from the real editor window on the demo data, offscreen, so
// the manual always shows what the editor shows. The build runs it: kvt-help-shots OUTDIR.
// Any message the editor shows on the way fails the run: a picture of a broken window helps no one.
#include "app/startup.h"
#include "common/fldfuncs.h"
#include "common/gui/dialogservice.h"
#include "common/gui/fontdialog.h"
#include "datamodule/config.h"
#include "datamodule/datamodule.h"
#include "editor/boxframedlg.h"
#include "editor/historydlg.h"
#include "editor/repmainfrm.h"
#include "editor/treefilter.h"
#include "engine/dataset.h"
#include "tools/datadir.h"
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFrame>
#include <QLineEdit>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstdio>

namespace {

int g_failures = 0;
QString g_outDir;

void fail(const QString &what) {
    std::fprintf(stderr, "kvt-help-shots: %s\n", qPrintable(what));
    ++g_failures;
}

/// Lets the window finish what a step started (layout, queued reads, repaints).
void settle() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 150)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void shoot(QWidget *w, const char *name) {
    settle();
    const QString path = g_outDir + QLatin1String(name);
    if (!w->grab().save(path, "PNG"))
        fail(QStringLiteral("cannot write '%1'").arg(path));
}

/// Messages fail the run; a dialog run through the service is pictured instead of waited for.
class ShotService : public kvt::DialogService {
public:
    const char *nextDialog = nullptr;
    std::function<void(QDialog &)> prepare;

    kvt::MsgResult message(const QString &caption, const QString &text, kvt::MsgIcon,
                           kvt::MsgButtons) override {
        fail(QStringLiteral("message \"%1\": %2").arg(caption, text));
        return kvt::MsgResult::Cancel;
    }
    void beep() override {}
    int execDialog(QDialog &dialog) override {
        if (!nextDialog) {
            fail(QStringLiteral("unexpected dialog '%1'").arg(dialog.windowTitle()));
            return QDialog::Rejected;
        }
        if (prepare)
            prepare(dialog);
        dialog.show();
        shoot(&dialog, nextDialog);
        dialog.hide();
        nextDialog = nullptr;
        prepare = nullptr;
        return QDialog::Rejected;
    }
    bool chooseFont(kvt::FontDesc &, QWidget *) override {
        fail(QStringLiteral("unexpected font dialog"));
        return false;
    }
};

/// The offscreen platform's remarks about itself say nothing about the window.
void filterMessages(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (text.contains(QLatin1String("propagateSizeHints")) || text.contains(QLatin1String("XDG_RUNTIME_DIR")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

void select(kvt::TRepMainForm &w, const char *report, const char *band = "", const char *control = "") {
    if (!w.selectNodeByName(QString::fromLatin1(report), QString::fromLatin1(band),
                            QString::fromLatin1(control)))
        fail(QStringLiteral("no node %1/%2/%3").arg(report, band, control));
    settle();
}

void setNumber(kvt::Table *t, const char *field, double value) {
    t->edit();
    t->fieldByName(QString::fromLatin1(field))->setAsFloat(value);
    t->post();
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(filterMessages);
    kvt::KvtApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kvt-help-shots OUTDIR\n");
        return 2;
    }
    g_outDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + QLatin1Char('/');
    if (!QDir().mkpath(g_outDir)) {
        fail(QStringLiteral("cannot make '%1'").arg(g_outDir));
        return 1;
    }
    ShotService service;
    kvt::setMessageService(&service);

    QTemporaryDir tmp;
    kvt::datadir::Options demo;
    demo.demo = true;
    if (const QString err = kvt::datadir::create(tmp.path() + QStringLiteral("/DATA"), demo);
        !err.isEmpty()) {
        fail(err);
        return 1;
    }
    kvt::setProgramDirForTesting(tmp.path() + QLatin1Char('/'));
    kvt::DM1 = new kvt::TDM1();
    kvt::BoxFrameDialog = new kvt::TBoxFrameDialog();
    auto *w = new kvt::TRepMainForm();
    w->show();
    settle();

    // The window as it opens: the first category, its first report on the Report Layout page.
    shoot(w, "window.png");
    shoot(w->Panel2, "report-page.png");
    select(*w, "OrderConf", "PageHeader");
    shoot(w->Panel2, "band-page.png");
    select(*w, "OrderConf", "Company", "CompPhone");
    shoot(w->Panel2, "control-page.png");

    kvt::BoxFrameDialog->FrameMask = kvt::TBoxFrameDialog::SideTop | kvt::TBoxFrameDialog::SideBottom;
    kvt::BoxFrameDialog->show();
    shoot(kvt::BoxFrameDialog, "box-frame.png");
    kvt::BoxFrameDialog->hide();

    kvt::FontDialog fonts;
    kvt::FontDesc font;
    kvt::fldStrToFont(w->TblRepCtrl->fieldByName(QStringLiteral("RctLabelFnt"))->asString(), &font);
    fonts.setFontDesc(font);
    fonts.show();
    shoot(&fonts, "font-dialog.png");
    fonts.hide();

    w->Filter->box()->setFocus();
    w->Filter->box()->setText(QStringLiteral("addr"));
    shoot(w->Panel1, "search.png");
    w->Filter->box()->clear();

    w->setPreviewShown(true);
    w->resize(1000, w->height()); // the preview a little narrower than the pages and the tree together
    select(*w, "OrderConf", "Company", "CompPhone");
    shoot(w, "preview.png");
    w->setPreviewShown(false);

    // Two changes of the throwaway demo store for the History dialog; the names of the build's user
    // and machine have no place in the manual.
    setNumber(w->TblRepCtrl, "RctWidth", 33);
    setNumber(w->TblRepCtrl, "RctLabelWidth", 14);
    service.nextDialog = "history.png";
    service.prepare = [](QDialog &dialog) {
        auto *list = dialog.findChild<QTreeWidget *>(QStringLiteral("HistoryList"));
        if (!list)
            return;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            list->topLevelItem(i)->setText(0, QStringLiteral("editor@office-pc"));
    };
    w->Journal->showHistory();
    if (service.nextDialog)
        fail(QStringLiteral("the History dialog did not open"));

    w->TblRepCtrl->cancel();
    delete w;
    delete kvt::BoxFrameDialog;
    kvt::BoxFrameDialog = nullptr;
    delete kvt::DM1;
    kvt::DM1 = nullptr;
    kvt::setMessageService(nullptr);
    return g_failures == 0 ? 0 : 1;
}
