/*
 * A right-aligned line edit for amounts that reads and writes numbers in the C locale with a fixed
 * count of decimals. Finishing an edit runs setValue on the parsed text, so the text is normalised
 * and valueChanged is emitted.
 */
#include "dbwidgets/currencyedit.h"
#include <QDoubleValidator>
#include <QLocale>

namespace kvt {

CurrencyEdit::CurrencyEdit(QWidget *parent) : QLineEdit(parent) {
    m_validator = new QDoubleValidator(this);
    m_validator->setNotation(QDoubleValidator::StandardNotation);
    m_validator->setLocale(QLocale::c());
    m_validator->setDecimals(m_decimals);
    setValidator(m_validator);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(this, &QLineEdit::editingFinished, this, &CurrencyEdit::reformat);
    setValue(0.0);
}

double CurrencyEdit::value() const {
    return QLocale::c().toDouble(text());
}

void CurrencyEdit::setValue(double v) {
    // Rounds to the current count: with 2 decimals, 3.14159 is shown as "3.14".
    setText(QLocale::c().toString(v, 'f', m_decimals));
    emit valueChanged(value());
}

void CurrencyEdit::setDecimals(int n) {
    // Clamped to 0..10, so setDecimals(12) keeps 10; the current text is then rewritten with the
    // new count.
    m_decimals = qBound(0, n, 10);
    m_validator->setDecimals(m_decimals);
    reformat();
}

void CurrencyEdit::reformat() {
    setValue(value());
}

} // namespace kvt
