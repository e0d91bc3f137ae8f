/*
 * The tree view over ReportTreeModel. It reads a report or band again when it is expanded after a
 * failed read, and collapses a node whose read failed or found nothing once the view's own expand
 * is done. When rows share one height, it finds the selected rows on screen by position. A node
 * made current by restoreCurrent while a key or viewport event is handled is recorded, and
 * keepRestored sets it again after the outermost handler returns, so that handler's own moves do
 * not replace it.
 */
#include "editor/reporttreeview.h"
#include "common/stdexception.h"
#include <QItemSelection>
#include <QKeyEvent>
#include <QTimer>

namespace kvt {

RepTreeView::RepTreeView(QWidget *parent) : QTreeView(parent) {
    // A report or band whose last read failed is read again when it is expanded again.
    // (Not the node whose read has just failed inside this very expand.)
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        if (m_model && !m_model->isRead(index) && !m_model->canFetchMore(index) && m_justFailed != index)
            guarded([&] {
                // For a band, readBands already reads its controls, so the second call finds them
                // read.
                m_model->readBands(index);
                m_model->readControls(index);
            });
    });
}

void RepTreeView::setModel(QAbstractItemModel *model) {
    // Drops the old model's signal connections to this view, so its empty or failed reads no
    // longer collapse rows here.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    QTreeView::setModel(model);
    m_model = qobject_cast<ReportTreeModel *>(model);
    if (!m_model)
        return;
    // Shown without children: collapsed again, and laid out again, so it loses its expander (the
    // view keeps whether a row has children from its last layout). After the view's own expand.
    const auto settle = [this](const QModelIndex &band, bool relayout) {
        // Persistent, so rows removed before the timer fires leave it invalid and nothing is
        // collapsed.
        const QPersistentModelIndex keep(band);
        // Only after a failed read: the expanded handler then skips this node until the next
        // event-loop turn clears it.
        if (!relayout)
            m_justFailed = keep;
        QTimer::singleShot(0, this, [this, keep, relayout] {
            m_justFailed = QPersistentModelIndex();
            if (!keep.isValid())
                return;
            collapse(keep);
            if (relayout)
                scheduleDelayedItemsLayout();
        });
    };
    connect(m_model, &ReportTreeModel::bandFoundEmpty, this,
            [settle](const QModelIndex &band) { settle(band, true); });
    connect(m_model, &ReportTreeModel::bandReadFailed, this,
            [settle](const QModelIndex &band) { settle(band, false); });
}

int RepTreeView::topLevelCount() const {
    return model() ? model()->rowCount() : 0;
}

QModelIndex RepTreeView::topLevelIndex(int row) const {
    return model() ? model()->index(row, 0) : QModelIndex();
}

QRegion RepTreeView::visualRegionForSelection(const QItemSelection &selection) const {
    if (selection.isEmpty())
        return QRegion();
    const QModelIndex top = indexAt(QPoint(0, 0));
    if (!uniformRowHeights() || !top.isValid())
        return QTreeView::visualRegionForSelection(selection);
    const QRect first = visualRect(top);
    const int rowHeight = first.height();
    if (rowHeight <= 0)
        return QTreeView::visualRegionForSelection(selection);
    // Rows all have one height, so the rows on screen are found by position alone.
    QRegion region;
    const int width = viewport()->width();
    // The top row may be partly scrolled off, so y can start negative. With rowHeight 20 and top
    // -7, y runs -7, 13, 33, and qMax keeps the first hit point at 0.
    for (int y = first.top(); y < viewport()->height(); y += rowHeight) {
        const QModelIndex index = indexAt(QPoint(0, qMax(y, 0)));
        if (!index.isValid())
            break;
        for (const QItemSelectionRange &range : selection) {
            // A row counts as selected only inside a range's rows and under the same parent.
            if (index.row() >= range.top() && index.row() <= range.bottom() &&
                index.parent() == range.parent()) {
                region += QRect(0, y, width, rowHeight);
                break;
            }
        }
    }
    return region;
}

void RepTreeView::restoreCurrent(const QModelIndex &index) {
    if (!index.isValid())
        return;
    {
        // Blocks the view's signals, so currentChanged does not send currentNodeChanged for this
        // restore.
        const QSignalBlocker quiet(this);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    if (m_inputDepth > 0)
        m_restored = index;
}

void RepTreeView::keepRestored() {
    // A nested call waits for the outermost handler; outside input a leftover node is dropped.
    if (m_inputDepth > 0 || !m_restored.isValid()) {
        if (m_inputDepth == 0)
            m_restored = QPersistentModelIndex();
        return;
    }
    const QModelIndex index = m_restored;
    m_restored = QPersistentModelIndex();
    const QSignalBlocker quiet(this);
    // If the current node was not moved, only its selection is reset.
    if (currentIndex() != index)
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    else
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
}

void RepTreeView::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
    QTreeView::currentChanged(current, previous);
    emit currentNodeChanged(current, previous);
}

bool RepTreeView::viewportEvent(QEvent *event) {
    // The depth counts nested handlers, so only the outermost one's keepRestored applies the node.
    ++m_inputDepth;
    const bool done = QTreeView::viewportEvent(event);
    --m_inputDepth;
    keepRestored();
    return done;
}

void RepTreeView::keyPressEvent(QKeyEvent *event) {
    ++m_inputDepth;
    QTreeView::keyPressEvent(event);
    --m_inputDepth;
    keepRestored();
}

} // namespace kvt
