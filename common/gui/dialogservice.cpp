/*
 * Implements the GUI dialog service and the lookup that picks it. dialogs() returns the installed
 * message service when that is also a DialogService, so tests can answer dialogs, and otherwise a
 * QtDialogService kept for the rest of the run. QtDialogService shows real Qt message boxes, modal
 * dialogs, the font dialog and the save-file dialog.
 */
#include "common/gui/dialogservice.h"
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace kvt {

// Defined with the font dialog (common/gui/fontdialog.cpp).
bool runFontDialog(FontDesc &font, QWidget *parent);

DialogService &dialogs() {
    // Built on the first call that needs it and kept until the program ends.
    static QtDialogService fallback;
    if (auto *d = dynamic_cast<DialogService *>(&messages()))
        return *d;
    return fallback;
}

MsgResult QtDialogService::message(const QString &caption, const QString &text, MsgIcon icon,
                                   MsgButtons buttons) {
    // Parented to the active window, if there is one, so the box is modal over it.
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon) {
    case MsgIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MsgIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgIcon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case MsgIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case MsgIcon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    switch (buttons) {
    case MsgButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MsgButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case MsgButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    case MsgButtons::SaveDiscardCancel:
        box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        break;
    case MsgButtons::DiscardCancel:
        box.setStandardButtons(QMessageBox::Discard | QMessageBox::Cancel);
        // Only this set gets an explicit default, so Enter cancels instead of discarding.
        box.setDefaultButton(QMessageBox::Cancel);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return MsgResult::Yes;
    case QMessageBox::No:
        return MsgResult::No;
    case QMessageBox::Save:
        return MsgResult::Save;
    case QMessageBox::Discard:
        return MsgResult::Discard;
    case QMessageBox::Cancel:
        return MsgResult::Cancel;
    // Ok, and any result not listed above, map to Ok.
    default:
        return MsgResult::Ok;
    }
}

void QtDialogService::beep() {
    QApplication::beep();
}

int QtDialogService::execDialog(QDialog &dialog) {
    return dialog.exec();
}

bool QtDialogService::chooseFont(FontDesc &font, QWidget *parent) {
    // Goes through runFontDialog, which runs the dialog through dialogs() again, so an installed
    // test service still answers it.
    return runFontDialog(font, parent);
}

QString DialogService::saveFileName(QWidget *, const QString &, const QString &, const QString &) {
    // The base answers as if the user had cancelled, so services that ask nobody need not override
    // it.
    return QString();
}

QString QtDialogService::saveFileName(QWidget *parent, const QString &caption, const QString &suggested,
                                      const QString &filter) {
    return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
}

} // namespace kvt
