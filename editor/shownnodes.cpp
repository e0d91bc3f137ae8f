#include "editor/shownnodes.h"
#include "editor/reporttreeview.h"
#include "engine/errors.h"
#include <QScrollBar>
#include <vector>

namespace kvt {

void rereadShownControls(RepTreeView *view) {
    ReportTreeModel *model = view->reportModel();
    if (!model)
        return;
    // Only what is on screen: a category of a million controls is not read again for one post.
    std::vector<QPersistentModelIndex> bands;
    const auto add = [&](const QModelIndex &band) {
        if (band.isValid() && model->level(band) == 2 &&
            std::find(bands.begin(), bands.end(), QPersistentModelIndex(band)) == bands.end())
            bands.emplace_back(band);
    };
    const int bottom = view->viewport()->height();
    for (QModelIndex i = view->indexAt(QPoint(1, 1)); i.isValid(); i = view->indexBelow(i)) {
        if (view->visualRect(i).top() > bottom)
            break;
        if (model->level(i) == 3)
            add(i.parent());
        else if (view->isExpanded(i))
            add(i);
    }
    const QModelIndex current = view->currentIndex();
    add(model->level(current) == 3 ? current.parent() : current);
    for (const QPersistentModelIndex &band : bands) {
        try {
            if (band.isValid())
                model->rereadControls(band);
        } catch (const EngineError &) {
            // Shown as they were; the next read the user asks for says what fails.
        }
    }
}

} // namespace kvt
