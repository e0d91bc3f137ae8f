#include "editor/accessnames.h"
#include "common/gui/namedcombo.h"
#include "dbwidgets/dbedit.h"
#include "dbwidgets/dblookupcombobox.h"
#include "editor/detailpages.h"
#include "editor/repmainfrm.h"
#include "editor/reporttreeview.h"
#include "labels/lookups.h"
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>

namespace kvt {

namespace {

QAccessibleInterface *mainWindowInterface(const QString &className, QObject *object) {
    if (className != QLatin1String(TRepMainForm::staticMetaObject.className()) || !object ||
        !object->isWidgetType())
        return nullptr;
    // The interface names a window by its title.
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
}

const char *const DialogEditProperty = "kvtOpensDialog";

/// A read-only edit whose value is chosen in a dialog: announced as a field that opens a chooser,
/// read-only and not editable (Qt's own line edit interface reports both), with its value, and the
/// keys that open the dialog as its description.
class DialogEditAccessible : public QAccessibleWidget {
public:
    explicit DialogEditAccessible(DbEdit *edit) : QAccessibleWidget(edit, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return edit()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = false;
        s.readOnly = true;
        s.hasPopup = true;
        return s;
    }
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override {
        if (action == pressAction() || action == showMenuAction())
            emit edit()->openRequested();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    DbEdit *edit() const { return static_cast<DbEdit *>(widget()); }
};

QAccessibleInterface *dialogEditInterface(const QString &, QObject *object) {
    auto *edit = qobject_cast<DbEdit *>(object);
    if (edit && edit->property(DialogEditProperty).toBool())
        return new DialogEditAccessible(edit);
    return nullptr;
}

void describeDialogEdit(DbEdit *edit, const char *dialog) {
    edit->setProperty(DialogEditProperty, true);
    forgetAccessibleInterface(edit);
    edit->setAccessibleDescription(
        QStringLiteral("Enter or F2 opens the %1 dialog").arg(QLatin1String(dialog)));
}

/// A caption the text tables gave, or the design name when they had none for it.
QString captionOr(const QString &caption, const char *designName) {
    const QString text = QString(caption).remove(QLatin1Char('&')).trimmed();
    return text.isEmpty() || text.startsWith(missMarker()) ? QString::fromLatin1(designName) : text;
}

} // namespace

void installWindowAccessibility() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(mainWindowInterface);
    QAccessible::installFactory(dialogEditInterface);
}

void nameUnlabelledControls(TRepMainForm &w) {
    QString category;
    labelTextGet(txtFldLst, w.cmbRepCat->listField(), category);
    // Without a name the selector would be announced by the category it shows.
    w.cmbRepCat->setAccessibleName(captionOr(category, "Report Category"));
    w.btnRepEdtMenu->setAccessibleName(QStringLiteral("Pop-up menu"));
    w.TreeView1->setAccessibleName(QStringLiteral("Report Tree"));
    w.PageControl1->setAccessibleName(QStringLiteral("Detail Pages"));
    // The label above the node's text does not focus it (it is no data field), so it names it here.
    w.ctrlPage->Ed1->setAccessibleName(captionOr(w.ctrlPage->LblRctName->text(), "Control Name"));
    describeDialogEdit(w.ctrlPage->EdtRctLabelFnt, "font");
    describeDialogEdit(w.ctrlPage->EdtRctFieldFnt, "font");
    describeDialogEdit(w.ctrlPage->EdtRctBox, "frame");
    describeDialogEdit(w.bandPage->EdtRbdBox, "frame");
}

} // namespace kvt
