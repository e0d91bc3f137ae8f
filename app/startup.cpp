#include "app/startup.h"
#include "common/gui/dialogservice.h"
#include "common/gui/okdialog.h"
#include "common/stdexception.h"
#include "datamodule/datamodule.h"
#include "editor/boxframedlg.h"
#include "editor/repmainfrm.h"
#include <QFont>

namespace kvt {

QStringList &startupLog() {
    static QStringList log;
    return log;
}

KvtApplication::KvtApplication(int &argc, char **argv) : QApplication(argc, argv) {
    // The title is the application name; no display name is set, so window titles stay exactly as set.
    setApplicationName(applicationTitle());
    // Text is laid out without the cosmetic shaping of simple scripts (kerning, ligatures); scripts
    // that need shaping still get it. A selection lays out the text of every edit it fills again,
    // and shaping was most of that.
    QFont f = font();
    f.setStyleStrategy(QFont::PreferNoShaping);
    setFont(f);
}

bool KvtApplication::notify(QObject *receiver, QEvent *event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        showStandardException(e);
        return false;
    }
}

int runProgram(KvtApplication &app, const std::function<void()> &afterCreate) {
    startupLog().clear();
    try {
        RepMainForm = new TRepMainForm();
        startupLog() << QStringLiteral("create RepMainForm");
        OKDlg = new TOKDlg();
        startupLog() << QStringLiteral("create OKDlg");
        DM1 = new TDM1();
        startupLog() << QStringLiteral("create DM1");
        BoxFrameDialog = new TBoxFrameDialog();
        startupLog() << QStringLiteral("create BoxFrameDialog");
        if (afterCreate)
            afterCreate();
        RepMainForm->show();
        app.exec();
    } catch (const std::exception &e) {
        showStandardException(e);
    }
    const auto destroy = [](auto *&global, const char *name) {
        delete global;
        global = nullptr;
        startupLog() << QStringLiteral("destroy ") + QLatin1String(name);
    };
    destroy(BoxFrameDialog, "BoxFrameDialog");
    destroy(DM1, "DM1");
    destroy(OKDlg, "OKDlg");
    destroy(RepMainForm, "RepMainForm");
    return 0;
}

} // namespace kvt
