#include "common/gui/namedcombo.h"
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>

namespace kvt {

namespace {

const char *const NamedProperty = "kvtAnnouncedByName";

class NamedComboAccessible : public QAccessibleWidget {
public:
    explicit NamedComboAccessible(QComboBox *combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return combo()->currentText();
        const QString own = QAccessibleWidget::text(t); // the accessible name, else a label's text
        return t == QAccessible::Name && own.isEmpty() ? combo()->currentText() : own;
    }
    // The item list is the one child, as in Qt's own combo box interface.
    int childCount() const override { return combo()->view() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override {
        return index == 0 && combo()->view() ? QAccessible::queryAccessibleInterface(combo()->view())
                                             : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        return child && combo()->view() && child->object() == combo()->view() ? 0 : -1;
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override {
        if (action == showMenuAction() || action == pressAction())
            combo()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QComboBox *combo() const { return static_cast<QComboBox *>(widget()); }
};

QAccessibleInterface *namedComboInterface(const QString &, QObject *object) {
    auto *combo = qobject_cast<QComboBox *>(object);
    if (combo && combo->property(NamedProperty).toBool())
        return new NamedComboAccessible(combo);
    return nullptr;
}

} // namespace

void forgetAccessibleInterface(QObject *object) {
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(object))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void announceByName(QComboBox *combo) {
    static const bool installed = (QAccessible::installFactory(namedComboInterface), true);
    Q_UNUSED(installed);
    combo->setProperty(NamedProperty, true);
    // An interface Qt made before (a change of the combo is told to screen readers through one) is
    // dropped, so the next one asked for is ours.
    forgetAccessibleInterface(combo);
}

} // namespace kvt
