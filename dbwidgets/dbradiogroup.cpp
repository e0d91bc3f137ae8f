#include "dbwidgets/dbradiogroup.h"
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QRadioButton>

namespace kvt {

DbRadioGroup::DbRadioGroup(QWidget *parent) : QGroupBox(parent), m_grid(new QGridLayout(this)) {}

void DbRadioGroup::setItems(const QStringList &items) {
    for (QRadioButton *b : m_buttons)
        delete b;
    m_buttons.clear();
    m_items = items;
    for (int i = 0; i < items.size(); ++i) {
        auto *b = new QRadioButton(items[i], this);
        b->setFont(font());
        b->setPalette(palette());
        // Exclusive buttons cannot show "none checked"; exclusivity is kept by dataChange() instead,
        // and the keys by the group (Qt's own arrow keys would only move the focus).
        b->setAutoExclusive(false);
        b->installEventFilter(this);
        connect(b, &QRadioButton::clicked, this, [this, i] { onButtonClicked(i); });
        m_buttons.push_back(b);
    }
    arrange();
    dataChange();
}

void DbRadioGroup::changeEvent(QEvent *e) {
    QGroupBox::changeEvent(e);
    // The items are written in the group's font and colour. Under a style sheet of a window above,
    // Qt does not hand a font set on the group down to its children, so the group does it.
    if (e->type() == QEvent::FontChange) {
        for (QRadioButton *b : m_buttons)
            b->setFont(font());
    } else if (e->type() == QEvent::PaletteChange) {
        for (QRadioButton *b : m_buttons)
            b->setPalette(palette());
    }
}

void DbRadioGroup::setValues(const QStringList &values) {
    m_values = values;
    dataChange();
}

void DbRadioGroup::setColumns(int n) {
    m_columns = qMax(1, n);
    arrange();
}

void DbRadioGroup::arrange() {
    for (QRadioButton *b : m_buttons)
        m_grid->removeWidget(b);
    const int n = int(m_buttons.size());
    const int perColumn = qMax(1, (n + m_columns - 1) / m_columns);
    for (int i = 0; i < n; ++i)
        m_grid->addWidget(m_buttons[size_t(i)], i % perColumn, i / perColumn);
}

QRadioButton *DbRadioGroup::button(int i) const {
    return i >= 0 && i < count() ? m_buttons[size_t(i)] : nullptr;
}

QString DbRadioGroup::buttonValue(int i) const {
    return i < m_values.size() ? m_values[i] : m_items.value(i);
}

int DbRadioGroup::itemIndex() const {
    for (int i = 0; i < count(); ++i)
        if (m_buttons[size_t(i)]->isChecked())
            return i;
    return -1;
}

void DbRadioGroup::dataChange() {
    Field *f = field();
    const QString value = f ? f->asString() : QString();
    bool found = false;
    for (int i = 0; i < count(); ++i) {
        const bool on = f && !found && buttonValue(i) == value;
        found = found || on;
        if (m_buttons[size_t(i)]->isChecked() != on) // most buttons keep their state from row to row
            m_buttons[size_t(i)]->setChecked(on);
    }
    updateTabStop();
}

void DbRadioGroup::updateTabStop() {
    const int stop = qMax(0, itemIndex());
    for (int i = 0; i < count(); ++i) {
        const Qt::FocusPolicy policy = i == stop ? Qt::StrongFocus : Qt::ClickFocus;
        if (m_buttons[size_t(i)]->focusPolicy() != policy)
            m_buttons[size_t(i)]->setFocusPolicy(policy);
    }
}

bool DbRadioGroup::eventFilter(QObject *watched, QEvent *event) {
    auto *b = qobject_cast<QRadioButton *>(watched);
    if (b && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            switch (key->key()) {
            case Qt::Key_Up:
            case Qt::Key_Left:
                moveChoice(b, -1);
                return true;
            case Qt::Key_Down:
            case Qt::Key_Right:
                moveChoice(b, 1);
                return true;
            default:
                break;
            }
        }
    }
    return QGroupBox::eventFilter(watched, event);
}

void DbRadioGroup::moveChoice(QRadioButton *from, int step) {
    const int n = count();
    int at = -1;
    for (int i = 0; i < n; ++i)
        if (m_buttons[size_t(i)] == from)
            at = i;
    if (at < 0)
        return;
    for (int tried = 1; tried < n; ++tried) {
        QRadioButton *next = m_buttons[size_t(((at + step * tried) % n + n) % n)];
        if (!next->isEnabled() || next->isHidden())
            continue;
        next->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        // A read-only group lets the items be read one by one and keeps its value.
        if (!readOnly())
            next->click();
        return;
    }
}

void DbRadioGroup::onButtonClicked(int id) {
    Field *f = field();
    if (f && !readOnly() && f->asString() != buttonValue(id)) {
        try {
            writeFieldText(buttonValue(id));
        } catch (const std::exception &e) {
            reportDbError(e);
        }
    }
    dataChange();
}

} // namespace kvt
