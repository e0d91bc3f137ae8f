/*
 * Undo, redo and per-row change history for the report editor, built on a journal of row changes.
 * EditorJournal attaches to the journal stack, adds Undo, Redo and History to the tree's menu, and
 * catches the undo keys for the form through an application-wide event filter. Every path ends in
 * apply, which posts pending edits, reverts a step through the stack or directly, refreshes the
 * tables and reports the outcome in a status label or a warning. rowText and caption put table
 * keys and column names into the user's words for the menu texts, the messages and HistoryDialog.
 * The dialog lists a row's journal entries, and the chosen one is reverted to its old value.
 */
#include "editor/historydlg.h"
#include "common/gui/dialogservice.h"
#include "common/messageservice.h"
#include "common/stdexception.h"
#include "dbwidgets/dbcontrol.h"
#include "editor/repmainfrm.h"
#include "editor/reporttreeview.h"
#include "editor/savechanges.h"
#include "engine/dataset.h"
#include "engine/session.h"
#include "labels/textcache.h"
#include "reportdef/codes.h"
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kvt {

namespace {

// "RepName=Q1; RctGroup=G1; RctName=X" -> columns and values.
void parseKey(const QString &key, QStringList &columns, QVariantList &values) {
    // Parts without "=" are dropped. Only the first "=" splits a part, so a value may itself hold
    // "=", and every value is kept as a string.
    for (const QString &part : key.split(QStringLiteral("; "))) {
        const int eq = part.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        columns << part.left(eq);
        values << part.mid(eq + 1);
    }
}

// The column name must match exactly; an absent column gives an empty string.
QString keyValue(const QStringList &columns, const QVariantList &values, const char *column) {
    const int i = columns.indexOf(QString::fromLatin1(column), 0);
    return i >= 0 ? values.value(i).toString() : QString();
}

/// True when another control of the band's group shows the same label, so the label alone does not
/// say which control is meant. When the rows cannot be read, a name with a suffix counts as shared.
bool labelShared(const QString &repName, const QString &group, const QString &rctName, const QString &label) {
    try {
        // Reads every control of the same report and band group, and compares the text the tree
        // shows for each one with the text for rctName.
        Query q(nullptr, QStringLiteral("QryLabelShared"));
        q.setDatabaseName(QStringLiteral("MyDatabase"));
        q.setSessionName(QStringLiteral("MySession"));
        q.setSql({QStringLiteral(
            "select RctName from RepCtrl where RepName = :RepName and RctGroup = :RctGroup")});
        q.setParam(QStringLiteral("RepName"), repName);
        q.setParam(QStringLiteral("RctGroup"), group);
        q.open();
        // Any other control with the same node text makes the label ambiguous.
        for (; !q.eof(); q.next()) {
            const QString other = q.fields(0)->asString();
            if (other != rctName &&
                controlNodeText(0, other, txtFldLst) == controlNodeText(0, rctName, txtFldLst))
                return true;
        }
        return false;
    } catch (const std::exception &) {
        // When the query throws, a name holding ":" or an empty label is taken as shared.
        return rctName.contains(QLatin1Char(':')) || label.isEmpty();
    }
}

/// A journal value as the undo texts and the History show it alike: a logical value as the journal
/// writes it ("True", "False"), whether it comes from the journal's text or from this editor's post.
QString valueShown(const QVariant &v) {
    // Only a variant typed as bool is turned into "True" or "False"; every other value goes
    // through journal::valueText.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return journal::valueText(v);
}

} // namespace

// The table name is reduced by sqlTableName and lowercased, so names differing in case or form
// still match the three cases below.
QString rowText(const QString &tableName, const QStringList &keyColumns, const QVariantList &keyValues) {
    const QString t = Database::sqlTableName(tableName).toLower();
    if (t == QLatin1String("repctrl")) {
        // As the node shows it (its label from the texts, else its name), without the "NN. " index;
        // with the control's name where another control of its band shows the same label.
        const QString name = keyValue(keyColumns, keyValues, "RctName");
        const QString text = controlNodeText(0, name, txtFldLst);
        // Everything up to and including the first ". " is cut off, so "03. Amount" gives
        // "Amount".
        QString label = text.mid(text.indexOf(QLatin1String(". ")) + 2);
        // A label equal to the name needs nothing added. Otherwise, for a shared label, the result
        // is "Amount (Amount2)".
        if (label != name && labelShared(keyValue(keyColumns, keyValues, "RepName"),
                                         keyValue(keyColumns, keyValues, "RctGroup"), name, label))
            return QStringLiteral("%1 (%2)").arg(label, name);
        return label;
    }
    if (t == QLatin1String("repband")) {
        const QString band = keyValue(keyColumns, keyValues, "RbdName");
        // A band without a name is shown by its group.
        return band.isEmpty() ? keyValue(keyColumns, keyValues, "RbdGroup") : band;
    }
    // Reports, and any other table, are named by RepName.
    return keyValue(keyColumns, keyValues, "RepName");
}

// ------------------------------------------------------------------ the dialog

HistoryDialog::HistoryDialog(const QString &rowText, const QVector<journal::Entry> &entries,
                             const std::function<QString(const QString &)> &caption, QWidget *parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("HistoryDialog"));
    setWindowTitle(QStringLiteral("History of %1").arg(rowText));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("&Changes, newest first:"), this);
    layout->addWidget(label);
    list = new QTreeWidget(this);
    list->setObjectName(QStringLiteral("HistoryList"));
    list->setAccessibleName(QStringLiteral("Changes"));
    list->setRootIsDecorated(false);
    list->setHeaderLabels(
        {QStringLiteral("Who"), QStringLiteral("When"), QStringLiteral("Field"), QStringLiteral("Change")});
    // One top-level item per entry, in the order given, so an item's index equals its entry's
    // index, which chosen relies on.
    for (const journal::Entry &e : entries) {
        auto *item = new QTreeWidgetItem(list);
        item->setText(0, e.user + QLatin1Char('@') + e.host);
        item->setText(1, e.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        item->setText(2, caption(e.column));
        item->setText(3, valueShown(e.oldValue) + QStringLiteral(" -> ") + valueShown(e.newValue));
    }
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    label->setBuddy(list);
    // The first item is selected, so Revert acts on it without a further choice.
    if (list->topLevelItemCount() > 0) {
        list->setCurrentItem(list->topLevelItem(0));
    } else {
        // An empty list with a title above it says nothing; this does.
        label->setText(QStringLiteral("No changes of this row have been recorded."));
        label->setBuddy(nullptr);
        list->hide();
    }
    layout->addWidget(list);
    auto *buttons = new QDialogButtonBox(this);
    // AcceptRole makes Revert close the dialog with Accepted, which showHistory takes as the
    // request to revert.
    btnRevert = buttons->addButton(QStringLiteral("&Revert"), QDialogButtonBox::AcceptRole);
    btnRevert->setObjectName(QStringLiteral("btnRevert"));
    btnRevert->setAccessibleName(QStringLiteral("Revert the chosen change"));
    btnRevert->setEnabled(!entries.isEmpty());
    btnClose = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAccessibleName(QStringLiteral("Close"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(560, 320);
}

// -1 when no item is current, for example with an empty list.
int HistoryDialog::chosen() const {
    QTreeWidgetItem *item = list->currentItem();
    return item ? list->indexOfTopLevelItem(item) : -1;
}

// ------------------------------------------------------------------ the controller

EditorJournal::EditorJournal(TRepMainForm *form) : QObject(form), m_form(form) {
    setObjectName(QStringLiteral("EditorJournal"));
    // Paired with detach in the destructor, so the stack stays attached for this object's
    // lifetime.
    m_stack.attach();
    PmRepEdtUndo = new QAction(QStringLiteral("Undo"), form);
    PmRepEdtUndo->setObjectName(QStringLiteral("PmRepEdtUndo"));
    PmRepEdtUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    // The actions' shortcuts never fire themselves and only show in the menu; eventFilter handles
    // the keys instead.
    PmRepEdtUndo->setShortcutContext(Qt::WidgetShortcut); // the keys are taken by the event filter
    PmRepEdtRedo = new QAction(QStringLiteral("Redo"), form);
    PmRepEdtRedo->setObjectName(QStringLiteral("PmRepEdtRedo"));
    PmRepEdtRedo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    PmRepEdtRedo->setShortcutContext(Qt::WidgetShortcut);
    PmRepEdtHistory = new QAction(QStringLiteral("History…"), form);
    PmRepEdtHistory->setObjectName(QStringLiteral("PmRepEdtHistory"));
    form->PmRepEdt->addSeparator();
    form->PmRepEdt->addAction(PmRepEdtUndo);
    form->PmRepEdt->addAction(PmRepEdtRedo);
    form->PmRepEdt->addAction(PmRepEdtHistory);
    // The texts are rebuilt each time the menu opens, so they name the step that would be undone
    // or redone.
    connect(form->PmRepEdt, &QMenu::aboutToShow, this, &EditorJournal::updateActions);
    connect(PmRepEdtUndo, &QAction::triggered, this, [this] { guarded([this] { undo(); }); });
    connect(PmRepEdtRedo, &QAction::triggered, this, [this] { guarded([this] { redo(); }); });
    connect(PmRepEdtHistory, &QAction::triggered, this, [this] { guarded([this] { showHistory(); }); });
    // The status label is added to Panel1's layout only when that layout is a box layout.
    m_status = new QLabel(form->Panel1);
    m_status->setObjectName(QStringLiteral("LblJournalStatus"));
    m_status->setWordWrap(true);
    m_status->setTextFormat(Qt::PlainText);
    m_status->hide();
    if (auto *column = qobject_cast<QBoxLayout *>(form->Panel1->layout()))
        column->addWidget(m_status);
    // Application-wide, so the keys are seen before the focus widget or any shortcut gets them.
    qApp->installEventFilter(this);
    updateActions();
}

EditorJournal::~EditorJournal() {
    m_stack.detach();
}

bool EditorJournal::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const bool isUndo = key->matches(QKeySequence::Undo);
    // Ctrl+Shift+Z is checked explicitly as well, since the platform's Redo binding may differ.
    const bool isRedo =
        key->matches(QKeySequence::Redo) ||
        key->keyCombination() == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
    if (!isUndo && !isRedo)
        return false;
    auto *w = qobject_cast<QWidget *>(watched);
    // Only the focus widget inside the form's own window counts. Dialogs and the help window keep
    // their keys, and the same event passed on to a parent is not handled twice.
    if (!w || w != QApplication::focusWidget() || !m_form->isAncestorOf(w) || w->window() != m_form->window())
        return false;
    // An edit's own undo of its typing comes first.
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        if (isUndo ? edit->isUndoAvailable() : edit->isRedoAvailable())
            return false;
    } else if (auto *text = qobject_cast<QPlainTextEdit *>(w)) {
        if (isUndo ? text->document()->isUndoAvailable() : text->document()->isRedoAvailable())
            return false;
    } else if (auto *rich = qobject_cast<QTextEdit *>(w)) {
        if (isUndo ? rich->document()->isUndoAvailable() : rich->document()->isRedoAvailable())
            return false;
    }
    // Accepting ShortcutOverride asks Qt to deliver the keys as a key press instead of matching
    // shortcuts, and that press is handled by the call below.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept(); // the key comes as a key press, which we take below
        return true;
    }
    guarded([&] { isUndo ? undo() : redo(); });
    return true;
}

// Every table name other than reports and repband maps to TblRepCtrl.
Table *EditorJournal::tableOf(const QString &tableName) const {
    const QString t = Database::sqlTableName(tableName).toLower();
    if (t == QLatin1String("reports"))
        return m_form->TblReports;
    if (t == QLatin1String("repband"))
        return m_form->TblRepBand;
    return m_form->TblRepCtrl;
}

// The first data control bound to the column (compared without case) that has a visible caption
// gives the name; otherwise the raw column name is returned. Every child of the form is searched
// on each call.
QString EditorJournal::caption(const QString &column) const {
    // The page control bound to the column, named as the user reads it (its label, else what a
    // screen reader says for it).
    for (QWidget *w : m_form->findChildren<QWidget *>()) {
        auto *control = dynamic_cast<DbControl *>(w);
        if (!control || control->dataField().compare(column, Qt::CaseInsensitive) != 0)
            continue;
        QString shown = visibleCaption(w);
        if (!shown.isEmpty())
            return shown;
    }
    return column;
}

// A step changing Title from "A" to "B" on report Q1 reads "Title A -> B of Q1"; several changes
// are joined with ", ".
QString EditorJournal::changeText(const journal::Step &s) const {
    QStringList parts;
    for (const journal::Change &c : s.changes)
        parts << QStringLiteral("%1 %2 -> %3")
                     .arg(caption(c.column), valueShown(c.oldValue), valueShown(c.newValue));
    return QStringLiteral("%1 of %2")
        .arg(parts.join(QStringLiteral(", ")), rowText(s.table, s.keyColumns, s.keyValues));
}

QString EditorJournal::stepText(const journal::Step &s, bool undo) const {
    return (undo ? QStringLiteral("Undo ") : QStringLiteral("Redo ")) + changeText(s);
}

// Each action is enabled exactly when the stack has a step in that direction.
void EditorJournal::updateActions() {
    const journal::Step *u = m_stack.nextUndo();
    const journal::Step *r = m_stack.nextRedo();
    PmRepEdtUndo->setEnabled(u);
    PmRepEdtUndo->setText(u ? stepText(*u, true) : QStringLiteral("Undo"));
    PmRepEdtRedo->setEnabled(r);
    PmRepEdtRedo->setText(r ? stepText(*r, false) : QStringLiteral("Redo"));
    // History stays enabled: without a selected node it does nothing.
}

void EditorJournal::apply(const journal::Step &step, bool undo, bool fromStack) {
    // Pending edits are settled first: a changed row is posted (and is then the change undone).
    for (Table *t : {m_form->TblRepCtrl, m_form->TblRepBand, m_form->TblReports})
        if (t->isOpen())
            t->checkBrowseMode();
    Database *db = m_form->TblReports->database();
    if (!db)
        return;
    // For the stack, the step is looked up only after the pending edits are posted, since posting
    // can add a new step.
    const journal::Step *target = &step;
    if (fromStack) {
        target = undo ? m_stack.nextUndo() : m_stack.nextRedo();
        // An empty stack in that direction only beeps.
        if (!target) {
            messages().beep();
            return;
        }
    }
    // The step is copied and its texts are built before the stack moves, since target points into
    // the stack.
    const journal::Step copy = *target;
    const QString what = stepText(copy, undo);
    const QString done = (undo ? QStringLiteral("Undone: ") : QStringLiteral("Redone: ")) + changeText(copy);
    const journal::RevertResult r =
        fromStack ? (undo ? m_stack.undo(*db) : m_stack.redo(*db)) : journal::revert(*db, copy, undo);
    if (r.done) {
        afterWrite(copy);
        showStatus(done);
    } else {
        // The pages show what the row holds now, the other editor's values.
        for (Table *x : {m_form->TblReports, m_form->TblRepBand, m_form->TblRepCtrl})
            if (x->isOpen() && x->state() == DataSetState::Browse)
                x->refresh();
        QString text = QStringLiteral("Nothing was changed: %1 is no longer as this editor left it")
                           .arg(rowText(copy.table, copy.keyColumns, copy.keyValues));
        // A missing row replaces the text about changed values.
        if (r.missing)
            text = QStringLiteral("Nothing was changed: %1 no longer exists")
                       .arg(rowText(copy.table, copy.keyColumns, copy.keyValues));
        // A non-zero id means the journal found a later change; its author, time and values are
        // added to the message.
        if (r.since.id != 0)
            text += QStringLiteral(". %1 was changed by %2 on %3 at %4 (%5 -> %6).")
                        .arg(caption(r.since.column), r.since.user, r.since.host,
                             r.since.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                             valueShown(r.since.oldValue), valueShown(r.since.newValue));
        else
            text += QLatin1Char('.');
        messages().message(applicationTitle(), QStringLiteral("%1: %2").arg(what, text), MsgIcon::Warning);
    }
    updateActions();
}

// Only tables in Browse state are refreshed, so a row being edited is not disturbed.
void EditorJournal::afterWrite(const journal::Step &step) {
    // The pages show the row's new values; a control's inclusion shows in its node's image.
    Table *t = tableOf(step.table);
    for (Table *x : {m_form->TblReports, m_form->TblRepBand, m_form->TblRepCtrl})
        if (x->isOpen() && x->state() == DataSetState::Browse)
            x->refresh();
    // The include handler runs only when the current control row is the changed one, with every
    // key column equal as a string, and the step changed RctInclude.
    if (t == m_form->TblRepCtrl && t->isOpen() && !t->eof()) {
        bool same = true;
        for (int i = 0; i < step.keyColumns.size(); ++i)
            if (Field *f = t->findField(step.keyColumns[i]);
                !f || f->asString() != step.keyValues.value(i).toString())
                same = false;
        for (const journal::Change &c : step.changes)
            if (same && c.column.compare(QLatin1String("RctInclude"), Qt::CaseInsensitive) == 0)
                m_form->TblRepCtrlRctIncludeChange(t->fieldByName(QStringLiteral("RctInclude"))->asBoolean());
    }
    // The tree is repainted so node images match the new values.
    m_form->TreeView1->viewport()->update();
}

void EditorJournal::showStatus(const QString &text) {
    // A change made without a dialog is said where the eye and a screen reader find it: the label
    // below the tree (its text change is announced as a name change).
    m_status->setText(text);
    m_status->setVisible(!text.isEmpty());
}

void EditorJournal::undo() {
    // The empty step is ignored: with fromStack set, apply takes its step from the stack.
    apply({}, true, true);
}
void EditorJournal::redo() {
    apply({}, false, true);
}

// Nothing happens without a current node or a current row in its table.
void EditorJournal::showHistory() {
    const QModelIndex node = m_form->TreeView1->currentIndex();
    if (!node.isValid())
        return;
    // The row of the selected node: the deepest table the tree has a row of.
    Table *t = m_form->TblRepCtrl;
    // The node's depth picks the table: top level is a report, the next level a band, anything
    // deeper a control.
    if (!node.parent().isValid())
        t = m_form->TblReports;
    else if (!node.parent().parent().isValid())
        t = m_form->TblRepBand;
    if (!t->isOpen() || t->eof())
        return;
    // A pending edit is posted first, so the row's key and journal are up to date.
    t->checkBrowseMode();
    QStringList cols;
    QVariantList values;
    for (const QString &c : t->primaryKeyColumns())
        if (Field *f = t->findField(c)) {
            cols << f->fieldName();
            values << f->value();
        }
    // The key text is the form in which the journal stores a row's key.
    const QString key = journal::keyText(cols, values);
    Database *db = t->database();
    const QVector<journal::Entry> entries = journal::read(*db, t->tableName(), key);
    HistoryDialog dlg(
        rowText(t->tableName(), cols, values), entries, [this](const QString &c) { return caption(c); },
        m_form);
    const Field *category =
        m_form->TblRepCat->isOpen() ? m_form->TblRepCat->findField(QStringLiteral("RepCatName")) : nullptr;
    addSaveChanges(dlg, db, t->tableName(), key, rowText(t->tableName(), cols, values),
                   category ? category->asString() : QString());
    if (dialogs().execDialog(dlg) != QDialog::Accepted)
        return;
    const int i = dlg.chosen();
    // Covers -1 from an empty list as well as any index outside the entries.
    if (i < 0 || i >= entries.size())
        return;
    const journal::Entry &e = entries[i];
    QStringList keyCols;
    QVariantList keyValues;
    // The entry's key text is parsed back into columns and values for rowText and afterWrite.
    parseKey(e.key, keyCols, keyValues);
    // A one-change step from the entry. It is applied as an undo outside the stack, which puts
    // back the entry's old value.
    journal::Step step{e.table, e.key, keyCols, keyValues, {{e.column, e.oldValue, e.newValue}}};
    apply(step, true, false);
}

} // namespace kvt
