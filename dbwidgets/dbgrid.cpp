/*
 * A read-only table with single-row selection that shows the records of the bound data set, one
 * column per DbGridColumn. Without set columns it builds one per field and rebuilds them on every
 * fill; setColumns turns this off. While the data set browses, fill reloads all rows, and while it
 * edits, only the current row; m_filling keeps the notices of its own walk from re-entering.
 */
#include "dbwidgets/dbgrid.h"
#include <QHeaderView>

namespace kvt {

DbGrid::DbGrid(QWidget *parent) : QTableWidget(parent) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void DbGrid::setColumns(std::vector<DbGridColumn> columns) {
    m_columns = std::move(columns);
    m_defaultColumns = false;
    applyColumns();
}

Field *DbGrid::columnField(int i) const {
    DataSet *ds = dataSet();
    if (i < 0 || i >= int(m_columns.size()) || !ds || !ds->isOpen())
        return nullptr;
    return ds->findField(m_columns[size_t(i)].fieldName);
}

void DbGrid::applyColumns() {
    setColumnCount(int(m_columns.size()));
    for (int c = 0; c < int(m_columns.size()); ++c) {
        const DbGridColumn &col = m_columns[size_t(c)];
        auto *head = new QTableWidgetItem(col.title.caption);
        head->setFont(col.title.font);
        setHorizontalHeaderItem(c, head);
        // A width of zero or less hides the column instead of sizing it.
        setColumnHidden(c, col.width <= 0);
        if (col.width > 0)
            setColumnWidth(c, col.width);
        // Rows that are already filled take the new column font.
        for (int r = 0; r < rowCount(); ++r)
            if (QTableWidgetItem *it = item(r, c))
                it->setFont(col.font);
    }
}

void DbGrid::showRow(int row) {
    for (int c = 0; c < int(m_columns.size()); ++c) {
        Field *f = columnField(c);
        auto *it = new QTableWidgetItem(f ? f->asString() : QString());
        it->setFont(m_columns[size_t(c)].font);
        setItem(row, c, it);
    }
}

void DbGrid::fill() {
    DataSet *ds = dataSet();
    const bool open = ds && ds->isOpen();
    // Default columns are rebuilt on every fill, so a changed field list is shown; columns set
    // through setColumns stay as they are.
    if ((m_columns.empty() || m_defaultColumns) && open) {
        std::vector<DbGridColumn> cols;
        for (const QString &name : ds->fieldNames()) {
            DbGridColumn col;
            col.fieldName = name;
            col.title.caption = name;
            cols.push_back(col);
        }
        m_columns = std::move(cols);
        m_defaultColumns = true;
        applyColumns();
    }
    m_filling = true;
    int current = -1;
    try {
        if (!open) {
            setRowCount(0);
        } else if (ds->state() == DataSetState::Browse) {
            current = ds->recNo();
            setRowCount(0);
            // One row is added per visited record; forEachRecord then brings the cursor back to
            // its record.
            forEachRecord(ds, [&] {
                setRowCount(rowCount() + 1);
                showRow(rowCount() - 1);
            });
        } else {
            // Editing: moving would post, so only the current row is shown afresh.
            current = ds->recNo();
            // The table grows when the edited record lies past its rows: record 5 with 5 rows
            // gives 6 rows.
            if (current >= rowCount())
                setRowCount(current + 1);
            if (current >= 0)
                showRow(current);
        }
    } catch (const std::exception &e) {
        reportDbError(e);
    }
    m_filling = false;
    // The selection follows the data set's record; no record (-1) clears it.
    if (current >= 0)
        selectRow(current);
    else
        clearSelection();
}

void DbGrid::dataChange() {
    if (!m_filling)
        fill();
}

void DbGrid::recordChange(Field *) {
    DataSet *ds = dataSet();
    const int row = ds && ds->isOpen() ? ds->recNo() : -1;
    // Only the current row is drawn again, whatever field changed; skipped during fill, whose own
    // moves raise these notices.
    if (!m_filling && row >= 0 && row < rowCount())
        showRow(row);
}

} // namespace kvt
