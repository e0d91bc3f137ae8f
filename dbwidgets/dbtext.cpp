/*
 * Three data-aware widgets that show the bound field as text: a read-only label, a plain-text memo
 * and an editable combo box. The memo and the combo box start an edit of the record when the user
 * types and mark themselves modified. They write their text to the field only in updateData(). The
 * memo calls updateData() on focus loss; the combo box calls it on focus loss, on Enter and when
 * an item is chosen. dataChange() reloads the field's text and clears the modified flag, except
 * while inStartEdit() is true.
 */
#include "dbwidgets/dbtext.h"
#include <QKeyEvent>
#include <QLineEdit>

namespace kvt {

DbText::DbText(QWidget *parent) : QLabel(parent) {
    // Plain text, so a field value is never read as rich text.
    setTextFormat(Qt::PlainText);
}

void DbText::dataChange() {
    Field *f = field();
    setText(f ? f->asString() : QString());
}

DbMemo::DbMemo(QWidget *parent) : QPlainTextEdit(parent) {
    connect(this, &QPlainTextEdit::textChanged, this, &DbMemo::onTextChanged);
}

void DbMemo::dataChange() {
    if (inStartEdit())
        return;
    Field *f = field();
    // m_showing makes onTextChanged() ignore the change that setPlainText() itself causes.
    m_showing = true;
    setPlainText(f ? f->asString() : QString());
    m_showing = false;
    m_modified = false;
}

void DbMemo::onTextChanged() {
    if (m_showing || !field())
        return;
    // The text counts as modified only if starting the edit succeeded; otherwise updateData()
    // writes nothing.
    if (startEditForTyping())
        m_modified = true;
}

void DbMemo::updateData() {
    if (!m_modified)
        return;
    writeFieldText(toPlainText());
    m_modified = false;
}

void DbMemo::focusOutEvent(QFocusEvent *e) {
    try {
        updateData();
    } catch (const std::exception &ex) {
        reportDbError(ex);
    }
    QPlainTextEdit::focusOutEvent(e);
}

DbComboBox::DbComboBox(QWidget *parent) : QComboBox(parent) {
    setEditable(true);
    // NoInsert: Enter leaves the item list unchanged, and the text goes only to the field.
    setInsertPolicy(QComboBox::NoInsert);
    connect(lineEdit(), &QLineEdit::textEdited, this, &DbComboBox::onTextEdited);
    connect(this, &QComboBox::activated, this, &DbComboBox::onActivated);
}

void DbComboBox::dataChange() {
    if (inStartEdit())
        return;
    Field *f = field();
    setEditText(f ? f->asString() : QString());
    m_modified = false;
}

void DbComboBox::onTextEdited() {
    if (!field())
        return;
    if (readOnly()) {
        // A read-only box throws away what was typed by showing the field's value again.
        dataChange();
        return;
    }
    if (startEditForTyping())
        m_modified = true;
}

void DbComboBox::onActivated(int index) {
    if (readOnly()) {
        dataChange();
        return;
    }
    setEditText(itemText(index));
    m_modified = true;
    commit();
}

void DbComboBox::updateData() {
    if (!m_modified)
        return;
    writeFieldText(currentText());
    m_modified = false;
}

void DbComboBox::commit() {
    try {
        updateData();
    } catch (const std::exception &e) {
        reportDbError(e);
    }
}

void DbComboBox::focusOutEvent(QFocusEvent *e) {
    commit();
    QComboBox::focusOutEvent(e);
}

void DbComboBox::keyPressEvent(QKeyEvent *e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        commit();
    QComboBox::keyPressEvent(e);
}

} // namespace kvt
