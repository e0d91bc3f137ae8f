#include "app/startup.h"
#include "common/gui/dialogservice.h"
#include "editor/helpwindow.h"
#include "editor/repmainfrm.h"
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    // Where F1 finds the manual, for the package's check and for anyone who wants to read it elsewhere;
    // no window, so no display is needed.
    if (argc == 2 && std::strcmp(argv[1], "--help-path") == 0) {
        QCoreApplication core(argc, argv);
        const QString dir = kvt::helpDir();
        if (dir.isEmpty()) {
            std::fprintf(stderr, "kvt-report-editor: the manual was not found in '%s'\n",
                         qPrintable(kvt::helpDirCandidates().join(QStringLiteral("' or '"))));
            return 1;
        }
        std::printf("%sindex.html\n", qPrintable(dir));
        return 0;
    }
    kvt::KvtApplication app(argc, argv);
    kvt::QtDialogService dialogs;
    // Unattended runs (KVT_AUTOCLOSE_MS) print their message boxes to standard error instead of waiting
    // for a user, and close the main window after the given time.
    const int autoClose = qEnvironmentVariableIntValue("KVT_AUTOCLOSE_MS");
    kvt::setMessageService(autoClose > 0 ? nullptr : &dialogs);
    const int rc = kvt::runProgram(app, [autoClose] {
        if (autoClose > 0)
            QTimer::singleShot(autoClose, kvt::RepMainForm, [] { kvt::RepMainForm->close(); });
    });
    kvt::setMessageService(nullptr);
    return rc;
}
