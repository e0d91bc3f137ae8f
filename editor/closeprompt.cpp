// Closing the main window: rows still in edit are saved, discarded or keep the window open, as the
// user chooses. A row that cannot be saved as it stands (a refused value typed, a conflicting post)
// can still be discarded, so the window never stays shut in by a value the user cannot save.
#include "common/messageservice.h"
#include "common/reporterror.h"
#include "editor/repmainfrm.h"
#include "engine/dataset.h"
#include <QCloseEvent>

namespace kvt {

namespace {

/// Asks whether to drop a row that cannot be saved; true for Discard (the row is cancelled).
bool discardUnsaveable(Table *t, const QString &what, const std::exception &e) {
    const MsgResult answer = messages().message(
        applicationTitle(),
        QStringLiteral(
            "%1.\n\nThe %2 row cannot be saved as it is. Discard its changes and close the window?")
            .arg(exceptionMessage(e), what),
        MsgIcon::Warning, MsgButtons::DiscardCancel);
    if (answer != MsgResult::Discard)
        return false;
    t->cancel();
    return true;
}

} // namespace

bool TRepMainForm::confirmClose() {
    const struct {
        Table *table;
        const char *what;
    } rows[] = {{TblReports, "report"}, {TblRepBand, "print band"}, {TblRepCtrl, "control"}};
    for (const auto &r : rows) {
        Table *t = r.table;
        const QString what = QString::fromLatin1(r.what);
        if (t->state() != DataSetState::Edit && t->state() != DataSetState::Insert)
            continue;
        try {
            t->updateRecord();
        } catch (const std::exception &e) {
            if (!discardUnsaveable(t, what, e))
                return false;
            continue;
        }
        if (!t->modified()) {
            t->cancel();
            continue;
        }
        const MsgResult answer = messages().message(
            applicationTitle(),
            QStringLiteral("The %1 row has changes that are not saved. Save them before closing?").arg(what),
            MsgIcon::Question, MsgButtons::SaveDiscardCancel);
        if (answer == MsgResult::Cancel)
            return false;
        if (answer == MsgResult::Discard) {
            t->cancel();
            continue;
        }
        try {
            t->post();
        } catch (const std::exception &e) {
            if (!discardUnsaveable(t, what, e))
                return false;
        }
    }
    return true;
}

void TRepMainForm::closeEvent(QCloseEvent *event) {
    if (confirmClose())
        event->accept();
    else
        event->ignore();
}

} // namespace kvt
