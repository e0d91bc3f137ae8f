#pragma once
// The view of the report tree.
#include "editor/reporttree.h"
#include <QPersistentModelIndex>
#include <QTreeView>

namespace kvt {

/// The tree view of the reports. A selection change repaints the selected rows among those on
/// screen: Qt's own view finds each selected row by a walk over every shown row before it, which in
/// a big expanded tree costs more than all the rest of a click.
class RepTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit RepTreeView(QWidget *parent = nullptr);
    void setModel(QAbstractItemModel *model) override;
    ReportTreeModel *reportModel() const { return m_model; }

    /// Number of reports (top-level nodes).
    int topLevelCount() const;
    QModelIndex topLevelIndex(int row) const;

    /// Makes index current and selected again without telling the window (its selection handler
    /// does not run), after a selection that could not be completed. Inside a click or a key
    /// press the view would go on to select the row the event points at; index is made current
    /// and selected once more when the event is done.
    void restoreCurrent(const QModelIndex &index);

signals:
    /// The current node changed (not sent for restoreCurrent).
    void currentNodeChanged(const QModelIndex &current, const QModelIndex &previous);

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void keepRestored();
    ReportTreeModel *m_model = nullptr;
    QPersistentModelIndex m_restored;
    QPersistentModelIndex m_justFailed; // a band whose read failed since events were last handled
    int m_inputDepth = 0;
};

} // namespace kvt
