/*
 * A check box bound to a text field whose checked and unchecked values may each list alternatives
 * separated by ';'. Reading matches any alternative, ignoring case. A click writes the first
 * alternative of the opposite list and then shows the field again.
 */
#include "dbwidgets/dbcheckbox.h"

namespace kvt {

namespace {
bool matches(const QString &values, const QString &text) {
    const QStringList alternatives = values.split(QLatin1Char(';'));
    for (const QString &v : alternatives)
        if (v.compare(text, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString firstValue(const QString &values) {
    // For "Y;Yes" this gives "Y"; a list without ';' is returned whole.
    return values.section(QLatin1Char(';'), 0, 0);
}
} // namespace

DbCheckBox::DbCheckBox(QWidget *parent) : QCheckBox(parent) {}

void DbCheckBox::setValueChecked(const QString &v) {
    m_valueChecked = v;
    dataChange();
}

void DbCheckBox::setValueUnchecked(const QString &v) {
    m_valueUnchecked = v;
    dataChange();
}

void DbCheckBox::dataChange() {
    Field *f = field();
    // A text that is neither value shows unchecked; there is no third state.
    setChecked(f && matches(m_valueChecked, f->asString()));
}

void DbCheckBox::nextCheckState() {
    // Returning without calling the base class means the box does not toggle on its own.
    if (readOnly() || !field())
        return;
    try {
        writeFieldText(firstValue(isChecked() ? m_valueUnchecked : m_valueChecked));
    } catch (const std::exception &e) {
        reportDbError(e);
    }
    // Also runs after a refused write, so the box goes back to what the field holds.
    dataChange();
}

} // namespace kvt
