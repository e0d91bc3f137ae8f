// F1 and Shift+F1 in every window of the editor: F1 opens the manual at the topic of the widget that has
// the focus, Shift+F1 shows the one-line explanation of the field. The keys are taken before any
// shortcut or widget sees them, also in the dialogs, which have no shortcuts of the main window.
#include "common/messageservice.h"
#include "datamodule/config.h"
#include "editor/helptopics.h"
#include "editor/helpwindow.h"
#include "editor/repmainfrm.h"
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QUrl>
#include <QWhatsThis>

namespace kvt {

namespace {

class HelpKeys : public QObject {
public:
    explicit HelpKeys(TRepMainForm *form) : QObject(form), m_form(form) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const bool help = key->matches(QKeySequence::HelpContents);
        const bool whatsThis = key->matches(QKeySequence::WhatsThis);
        // A key goes to the window first and then to the widget with the focus: it is taken there.
        auto *widget = qobject_cast<QWidget *>(watched);
        if ((!help && !whatsThis) || !widget)
            return false;
        event->accept();
        if (event->type() == QEvent::KeyPress && !key->isAutoRepeat()) {
            if (help)
                m_form->showHelpFor(widget);
            else
                showWhatsThis(widget);
        }
        return true;
    }

private:
    /// The field's own explanation, or that of the group it lies in (a radio button of a group);
    /// without one, the pointer asks for the field to explain, as What's This does.
    static void showWhatsThis(QWidget *widget) {
        for (QWidget *w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
            if (!w->whatsThis().isEmpty()) {
                QWhatsThis::showText(w->mapToGlobal(QPoint(w->width() / 2, w->height())), w->whatsThis(), w);
                return;
            }
        }
        QWhatsThis::enterWhatsThisMode();
    }

    TRepMainForm *m_form;
};

} // namespace

void TRepMainForm::createHelpKeys() {
    new HelpKeys(this);
    explainFields(this);
}

void TRepMainForm::showHelp() {
    showHelpFor(QApplication::focusWidget() ? QApplication::focusWidget() : this);
}

void TRepMainForm::showHelpFor(QWidget *from) {
    const QString suiteFile = helpFile.isEmpty() ? ProgramDir() + QStringLiteral("Kvtv3hlp.hlp")
                                                 : helpFile.section(QLatin1Char('>'), 0, 0);
    const bool suiteFileThere = QFileInfo::exists(suiteFile);
    const QString dir = helpDir();
    if (dir.isEmpty()) {
        // Without the manual the suite's own help file is what there is; F1 never fails in silence.
        if (!suiteFileThere) {
            QStringList places;
            for (const QString &d : helpDirCandidates())
                places << QDir::toNativeSeparators(d);
            messages().message(
                applicationTitle(),
                QStringLiteral("Help is not available: the manual was not found in '%1', and "
                               "the help file '%2' was not found.")
                    .arg(places.join(QStringLiteral("' or '")), QDir::toNativeSeparators(suiteFile)),
                MsgIcon::Information);
            return;
        }
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(suiteFile)))
            messages().message(
                applicationTitle(),
                QStringLiteral("The help file '%1' could not be opened: no program to show it is set up.")
                    .arg(QDir::toNativeSeparators(suiteFile)),
                MsgIcon::Information);
        return;
    }
    // A modal dialog lets no other window take keys or clicks but its own: the help it asks for
    // belongs to it while it is up, and to the main window again after.
    HelpWindow *help = HelpWindow::current();
    QWidget *owner = this;
    if (help && from && from->window() == help)
        owner = help->parentWidget();
    else if (QWidget *modal = QApplication::activeModalWidget())
        owner = modal;
    if (help)
        help->setOwner(owner);
    help = HelpWindow::open(dir, helpTopicPath(helpTopicOf(from)), owner);
    if (auto *dialog = qobject_cast<QDialog *>(owner))
        connect(
            dialog, &QDialog::finished, this,
            [this] {
                if (HelpWindow *h = HelpWindow::current())
                    h->setOwner(this);
            },
            Qt::SingleShotConnection);
    help->setNote(suiteFileThere
                      ? QStringLiteral("The suite's help file '%1' is in the program folder as well; "
                                       "it is a Windows help file, which is not shown here.")
                            .arg(QDir::toNativeSeparators(suiteFile))
                      : QString());
}

} // namespace kvt
