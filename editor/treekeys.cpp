// The keys of the report tree and its pop-up menu: F2 and Ctrl+E take the focus to the page they
// edit, Shift+F10 and the Menu key open the menu at the selected node, and the menu's entries carry
// accelerator letters, whatever texts the text tables give them.
#include "common/stdexception.h"
#include "dbwidgets/dbnavigator.h"
#include "editor/menuaccel.h"
#include "editor/repmainfrm.h"
#include "editor/reporttreeview.h"
#include <QAction>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QTabWidget>
#include <QToolButton>

namespace kvt {

namespace {

/// The first widget of a page that takes typing.
QWidget *firstInput(QWidget *page) {
    if (!page)
        return nullptr;
    for (QWidget *w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        auto *edit = qobject_cast<QLineEdit *>(w);
        if (edit && page->isAncestorOf(edit) && !edit->isReadOnly() && edit->isEnabled() &&
            edit->isVisibleTo(page))
            return edit;
    }
    return nullptr;
}

} // namespace

void TRepMainForm::createTreeKeys() {
    // F2 on the tree edits the row of the selected node, as the navigator's Edit does.
    auto *editKey = new QShortcut(QKeySequence(Qt::Key_F2), TreeView1);
    editKey->setContext(Qt::WidgetShortcut);
    connect(editKey, &QShortcut::activated, this, [this] {
        DBNavigator1->clickButton(DbNavigator::Edit);
        focusFirstField();
    });
    // Ctrl+E (or the Edit button) while the tree has the focus: typing there would move the
    // selection, which ends the edit just begun, so the focus goes to the page as for F2.
    connect(DBNavigator1, &DbNavigator::clicked, this, [this](DbNavigator::Button b) {
        if (b == DbNavigator::Edit && TreeView1->hasFocus())
            focusFirstField();
    });

    // Shift+F10 is the menu key of keyboards without a Menu key.
    auto *menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), TreeView1);
    menuKey->setContext(Qt::WidgetShortcut);
    connect(menuKey, &QShortcut::activated, this, &TRepMainForm::popupTreeMenu);
    connect(TreeView1, &QTreeView::customContextMenuRequested, this, [this](const QPoint &p) {
        // The Menu key asks at the current node's place, a right click where it was made.
        PmRepEdt->popup(TreeView1->viewport()->mapToGlobal(p));
    });
    connect(PmRepEdt, &QMenu::aboutToShow, this, [this] { giveAccelerators(PmRepEdt->actions()); });
    connect(btnRepEdtMenu, &QToolButton::clicked, this,
            [this] { guarded([this] { btnRepEdtMenuClick(); }); });
}

void TRepMainForm::focusFirstField() {
    DataSet *ds = DBNavigator1->dataSource() ? DBNavigator1->dataSource()->dataSet() : nullptr;
    if (ds && ds->state() == DataSetState::Edit)
        if (QWidget *first = firstInput(PageControl1->currentWidget()))
            first->setFocus(Qt::ShortcutFocusReason);
}

void TRepMainForm::popupTreeMenu() {
    QWidget *vp = TreeView1->viewport();
    const QModelIndex current = TreeView1->currentIndex();
    QPoint at(0, 0);
    if (current.isValid()) {
        TreeView1->scrollTo(current);
        const QRect r = TreeView1->visualRect(current);
        at = QPoint(r.left(), qBound(0, r.bottom() + 1, vp->height()));
    }
    PmRepEdt->popup(vp->mapToGlobal(at));
}

void TRepMainForm::btnRepEdtMenuClick() {
    // A click opens the menu centred on the pointer; Space or Enter on the button, with the pointer
    // elsewhere, below the button, where the user is looking.
    const QPoint p = QCursor::pos();
    const QRect button(btnRepEdtMenu->mapToGlobal(QPoint(0, 0)), btnRepEdtMenu->size());
    if (!button.contains(p)) {
        PmRepEdt->popup(button.bottomLeft() + QPoint(0, 1));
        return;
    }
    const QSize sz = PmRepEdt->sizeHint();
    PmRepEdt->popup(p - QPoint(sz.width() / 2, sz.height() / 2));
}

} // namespace kvt
