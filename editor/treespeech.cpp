// What the report tree tells a screen reader: each node's kind and, for a control, whether it is
// printed (the state image alone shows it), and the control's own name, which tells two controls of
// the same label apart (also as the node's tool tip).
#include "editor/reporttree.h"

namespace kvt {

QVariant ReportTreeModel::spokenData(const QModelIndex &index, int role) const {
    const int lvl = level(index);
    if (lvl == 0)
        return QVariant();
    if (role == Qt::AccessibleTextRole) {
        static const char *const kinds[] = {"", "report", "print band", "control"};
        QString said = text(index) + QStringLiteral(", ") + QLatin1String(kinds[lvl]);
        if (lvl == 3) {
            const int state = stateIndex(index);
            said +=
                state == 7 || state == 8 ? QStringLiteral(", included") : QStringLiteral(", not included");
        }
        return said;
    }
    if (lvl != 3)
        return QVariant();
    const QString name = record(index).RctName;
    return role == Qt::ToolTipRole ? QVariant(name) : QVariant(QStringLiteral("Control name %1").arg(name));
}

QVariant ReportTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return QStringLiteral("Reports, print bands and controls");
    return QAbstractItemModel::headerData(section, orientation, role);
}

} // namespace kvt
