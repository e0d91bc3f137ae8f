/*
 * Filters the report tree of the open category by a typed part of a node's text or name, swapping
 * the view between the window's full model and a second, filtered ReportTreeModel. readRows loads
 * every report, band and control once into flat vectors linked by parent indices and into one
 * folded haystack string, with m_ends marking where each node's entry ends. apply searches that
 * string, keeps the matches and their ancestors and loads them into the filtered model. m_active
 * tells which model is shown; restore brings back the full tree's saved current node and
 * expansion, while reset drops them and marks the rows for a fresh read.
 */
#include "editor/treefilter.h"
#include "common/stdexception.h"
#include "editor/repmainfrm.h"
#include "editor/reporttreeview.h"
#include "engine/dataset.h"
#include "engine/session.h"
#include "labels/textcache.h"
#include "reportdef/codes.h"
#include <QAccessible>
#include <QAction>
#include <QHash>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QStringMatcher>
#include <QToolButton>
#include <algorithm>

namespace kvt {

namespace {

// Every report of the category with its bands and their controls, in the tree's order: reports and
// bands in their tables' key order (as the tables and the band query list them), controls by RctSortIdx.
const char *const RowsSql = "select r.RepName, b.RbdName, b.RctGroup, c.RctName, c.RctSortIdx, c.RctInclude "
                            "from Reports r left join RepBand b on b.RepName = r.RepName "
                            "left join RepCtrl c on c.RepName = b.RepName and c.RctGroup = b.RctGroup "
                            "where r.RepCatName = :RepCatName order by r.RepName, b.RbdName, c.RctSortIdx";

/// The part typed, folded; a line break cannot be typed and would find across two nodes.
QString foldedPart(const QString &text) {
    QString part = textFolded(text);
    part.remove(QLatin1Char('\n'));
    return part;
}

} // namespace

// True when the part occurs in the node's text or in its name; either side alone suffices.
bool treeNodeMatches(const QString &text, const QString &name, const QString &part) {
    return textContains(text, part) || textContains(name, part);
}

// Parented to the window; the box goes under boxParent and the filtered model under the tree view,
// so each is deleted with its parent. The filter watches the box, the tree and the tree's
// viewport, and every change of the box's text runs apply through guarded.
TreeFilter::TreeFilter(TRepMainForm *window, QWidget *boxParent) : QObject(window), m_window(window) {
    m_box = new QLineEdit(boxParent);
    m_box->setObjectName(QStringLiteral("EdtTreeFilter"));
    m_box->setPlaceholderText(QStringLiteral("Find a report, band or control"));
    m_box->setAccessibleName(QStringLiteral("Find in the report tree"));
    m_box->setToolTip(
        QStringLiteral("Find a report, band or control (Ctrl+F); Esc shows the whole tree again"));
    m_box->setClearButtonEnabled(true);
    // Qt's clear button is a picture without words: named for screen readers.
    const QString clear = QStringLiteral("Clear the search");
    for (QAction *a : m_box->findChildren<QAction *>())
        a->setToolTip(clear);
    for (QToolButton *b : m_box->findChildren<QToolButton *>()) {
        b->setAccessibleName(clear);
        b->setToolTip(clear);
    }
    m_box->installEventFilter(this);
    window->TreeView1->installEventFilter(this);
    // A child of the viewport, so it is drawn over the tree's rows; placeNothingFound sizes it,
    // and the viewport's Resize events move it again.
    m_nothing = new QLabel(window->TreeView1->viewport());
    m_nothing->setObjectName(QStringLiteral("LblNothingFound"));
    m_nothing->setWordWrap(true);
    m_nothing->setForegroundRole(QPalette::PlaceholderText);
    m_nothing->hide();
    window->TreeView1->viewport()->installEventFilter(this);
    m_filtered = new ReportTreeModel(window->TreeView1);
    m_filtered->setObjectName(QStringLiteral("FilteredTreeModel"));
    m_filtered->setLabels(txtFldLst);
    connect(m_box, &QLineEdit::textChanged, this,
            [this](const QString &text) { guarded([&] { apply(text); }); });
}

TreeFilter::~TreeFilter() = default;

// Reads at most once until reset clears m_read; a closed or empty category table gives empty rows,
// so every search then finds nothing.
void TreeFilter::readRows() {
    if (m_read)
        return;
    m_rows = ReportTreeRows();
    m_bandStart.clear();
    m_reportStart.clear();
    m_haystack.clear();
    m_ends.clear();
    m_entries.clear();
    Table *cat = m_window->TblRepCat;
    if (!cat->isOpen() || cat->eof()) {
        m_read = true;
        return;
    }
    const QVariant category = cat->fieldByName(QStringLiteral("RepCatName"))->value();
    Query q(nullptr, QStringLiteral("QryTreeFilter"));
    q.setDatabaseName(QStringLiteral("MyDatabase"));
    q.setSessionName(QStringLiteral("MySession"));
    q.setSql({QString::fromLatin1(RowsSql)});
    // One pass in key order is enough: a new report or band is recognised by its name differing
    // from the previous row's.
    q.setUniDirectional(true);
    q.setParam(QStringLiteral("RepCatName"), category);
    q.open();
    Field *repName = q.fields(0), *rbdName = q.fields(1), *group = q.fields(2), *rctName = q.fields(3),
          *sortIdx = q.fields(4), *include = q.fields(5);
    // Labels by display name: a category repeats few names many times.
    QHash<QString, QString> labels;
    const TxtFldLstClass *cache = txtFldLst;
    // Each node appends its folded text, for a control also a newline and its folded name, then a
    // closing newline; m_ends gets the offset after that newline, so a folded text of three
    // characters followed by one of two gives ends {4, 7}.
    const auto add = [this](int kind, int index, const QString &text, const QString &name) {
        m_haystack += textFolded(text);
        if (!name.isEmpty()) {
            m_haystack += QLatin1Char('\n');
            m_haystack += textFolded(name);
        }
        m_haystack += QLatin1Char('\n');
        m_ends.push_back(m_haystack.size());
        m_entries.push_back({kind, index});
    };
    QString lastReport, lastBand;
    for (; !q.eof(); q.next()) {
        const QString rep = repName->asString();
        // The empty test makes the first row start a report even when its name is empty like
        // lastReport; a band likewise starts whenever the report changes, even under the previous
        // band's name.
        if (m_rows.reports.empty() || rep != lastReport) {
            lastReport = rep;
            lastBand.clear();
            // m_reportStart[r] is the index of report r's first band and m_bandStart[b] that of
            // band b's first control; with one end entry added after the loop, entry i+1 bounds
            // the range. Reports A (bands with 2 and 1 controls) and B (no bands) give
            // m_reportStart {0, 2, 2} and m_bandStart {0, 2, 3}.
            m_reportStart.push_back(int(m_rows.bands.size()));
            m_rows.reports.push_back({rep});
            add(1, int(m_rows.reports.size()) - 1, rep, QString());
        }
        if (rbdName->isNull())
            continue; // a report without bands
        const QString band = rbdName->asString();
        if (m_rows.bands.empty() || m_rows.bands.back().report != int(m_rows.reports.size()) - 1 ||
            band != lastBand) {
            lastBand = band;
            m_bandStart.push_back(int(m_rows.controls.size()));
            m_rows.bands.push_back({band, group->value(), int(m_rows.reports.size()) - 1});
            add(2, int(m_rows.bands.size()) - 1, band, QString());
        }
        if (rctName->isNull())
            continue; // a band without controls
        ReportTreeRows::Control c;
        c.band = int(m_rows.bands.size()) - 1;
        c.name = rctName->asString();
        c.sortIdx = sortIdx->asInteger();
        c.included = include->asBoolean();
        const QString display = reportdef::controlDisplayName(c.name);
        // Each display name is looked up once in txtFldLst; without a cache or a row there, the
        // display name itself is the label.
        auto label = labels.constFind(display);
        if (label == labels.constEnd()) {
            const TextFieldClass *row = cache ? cache->search(display) : nullptr;
            label = labels.insert(display, row ? row->TxfLabel : display);
        }
        // What controlNodeText makes of the sort index, followed by the label, is searched
        // together with the control's name.
        const QString text = controlNodeText(c.sortIdx, QString(), nullptr) + *label;
        m_rows.controls.push_back(std::move(c));
        add(3, int(m_rows.controls.size()) - 1, text, m_rows.controls.back().name);
    }
    q.close();
    m_bandStart.push_back(int(m_rows.controls.size()));
    m_reportStart.push_back(int(m_rows.bands.size()));
    m_read = true;
}

// Finds rec's report by name among all reports, its band only within that report's range and its
// control only within that band's; each index stays -1 when not found or below rec's level. Needs
// readRows to have run.
void TreeFilter::locate(const TvDataType &rec, int &report, int &band, int &control) const {
    report = band = control = -1;
    for (size_t r = 0; r < m_rows.reports.size(); ++r)
        if (m_rows.reports[r].name == rec.RepName) {
            report = int(r);
            break;
        }
    if (report < 0 || rec.Level < 2)
        return;
    for (int b = m_reportStart[size_t(report)]; b < m_reportStart[size_t(report) + 1]; ++b)
        if (m_rows.bands[size_t(b)].name == rec.RbdName) {
            band = b;
            break;
        }
    if (band < 0 || rec.Level < 3)
        return;
    for (int c = m_bandStart[size_t(band)]; c < m_bandStart[size_t(band) + 1]; ++c)
        if (m_rows.controls[size_t(c)].name == rec.RctName) {
            control = c;
            break;
        }
}

// Walks up the parent indices: a control entry gives its name, its band and that band's report;
// Level is the entry's kind, 1 to 3.
TvDataType TreeFilter::recordOf(const Entry &e) const {
    TvDataType rec;
    rec.Level = e.kind;
    int band = -1, report = e.index;
    if (e.kind == 3) {
        rec.RctName = m_rows.controls[size_t(e.index)].name;
        band = m_rows.controls[size_t(e.index)].band;
    } else if (e.kind == 2) {
        band = e.index;
    }
    if (band >= 0) {
        rec.RbdName = m_rows.bands[size_t(band)].name;
        report = m_rows.bands[size_t(band)].report;
    }
    rec.RepName = m_rows.reports[size_t(report)].name;
    return rec;
}

// True while any of the three tables is in Edit or Insert, that is, while a row has edits not yet
// posted.
bool TreeFilter::rowPending() const {
    for (Table *t : {m_window->TblReports, m_window->TblRepBand, m_window->TblRepCtrl})
        if (t->state() == DataSetState::Edit || t->state() == DataSetState::Insert)
            return true;
    return false;
}

void TreeFilter::switchTo(ReportTreeModel *model) {
    RepTreeView *view = m_window->TreeView1;
    if (view->model() == model)
        return;
    // The view's signals are blocked, so the model swap does not reach the window as a change of
    // the current node.
    const QSignalBlocker quiet(view);
    QPointer<QItemSelectionModel> old = view->selectionModel();
    view->setModel(model);
    if (old)
        old->deleteLater(); // the view makes a new one for every model
}

void TreeFilter::apply(const QString &text) {
    const QString part = foldedPart(text);
    if (part.isEmpty()) {
        restore();
        return;
    }
    RepTreeView *view = m_window->TreeView1;
    ReportTreeModel *full = m_window->TreeModel;
    // On the first filter after the full tree, its current node, that node's record and its
    // expanded reports and bands are saved for restore; while filtered, the record follows the
    // filtered tree's current node instead.
    if (!m_active) {
        m_fullCurrent = view->currentIndex();
        m_kept = full->record(m_fullCurrent);
        m_fullExpanded.clear();
        // Reports and bands only: a control has nothing to expand.
        for (int r = 0; r < full->rowCount(); ++r) {
            const QModelIndex rep = full->index(r, 0);
            if (!view->isExpanded(rep))
                continue;
            m_fullExpanded.emplace_back(rep);
            for (int b = 0; b < full->rowCount(rep); ++b) {
                const QModelIndex band = full->index(b, 0, rep);
                if (view->isExpanded(band))
                    m_fullExpanded.emplace_back(band);
            }
        }
    } else if (view->currentIndex().isValid()) {
        m_kept = m_filtered->record(view->currentIndex());
    }
    m_filtered->setLabels(txtFldLst);
    readRows();

    // The nodes found, and their ancestors.
    std::vector<char> keepR(m_rows.reports.size()), keepB(m_rows.bands.size()), keepC(m_rows.controls.size());
    // Marks a node and walks up to its band and report, so every kept control keeps its band and
    // report.
    const auto keep = [&](int kind, int i) {
        if (kind == 3) {
            keepC[size_t(i)] = 1;
            i = m_rows.controls[size_t(i)].band;
        }
        if (kind >= 2) {
            keepB[size_t(i)] = 1;
            i = m_rows.bands[size_t(i)].report;
        }
        keepR[size_t(i)] = 1;
    };
    Entry first{0, -1};
    const QStringMatcher matcher(part, Qt::CaseSensitive);
    for (qsizetype at = matcher.indexIn(m_haystack, 0); at >= 0;) {
        // upper_bound finds the first entry ending after the hit, which is the entry holding it:
        // with ends {4, 7, 15} a hit at 5 falls in entry 1. The next search starts at that entry's
        // end, so an entry with several hits is kept once, and first is the earliest in tree
        // order.
        const size_t e = size_t(std::upper_bound(m_ends.begin(), m_ends.end(), at) - m_ends.begin());
        if (e >= m_entries.size())
            break;
        if (first.index < 0)
            first = m_entries[e];
        keep(m_entries[e].kind, m_entries[e].index);
        at = matcher.indexIn(m_haystack, m_ends[e]);
    }
    // A row in edit stays in sight: a move away that cannot save it comes back to its node.
    int keptR = -1, keptB = -1, keptC = -1;
    locate(m_kept, keptR, keptB, keptC);
    if (m_kept.Level > 0 && rowPending()) {
        // The kept node counts only when it is found at its own level: a control whose band is
        // found but whose name is not gives kind 2, not 3, and is left out.
        const int kind = keptC >= 0 ? 3 : keptB >= 0 ? 2 : keptR >= 0 ? 1 : 0;
        if (kind == m_kept.Level)
            keep(kind, kind == 3 ? keptC : kind == 2 ? keptB : keptR);
    }

    ReportTreeRows rows;
    std::vector<int> newR(m_rows.reports.size(), -1), newB(m_rows.bands.size(), -1);
    // Kept rows are copied in order and their parent indices renumbered through newR and newB:
    // keepR {0, 1, 1} gives newR {-1, 0, 1}; a kept node's parents are always kept, so no -1 is
    // looked up.
    for (size_t r = 0; r < m_rows.reports.size(); ++r)
        if (keepR[r]) {
            newR[r] = int(rows.reports.size());
            rows.reports.push_back(m_rows.reports[r]);
        }
    for (size_t b = 0; b < m_rows.bands.size(); ++b)
        if (keepB[b]) {
            newB[b] = int(rows.bands.size());
            rows.bands.push_back(m_rows.bands[b]);
            rows.bands.back().report = newR[size_t(m_rows.bands[b].report)];
        }
    for (size_t c = 0; c < m_rows.controls.size(); ++c)
        if (keepC[c]) {
            rows.controls.push_back(m_rows.controls[c]);
            rows.controls.back().band = newB[size_t(m_rows.controls[c].band)];
        }

    // Blocks the view's signals for the rest of apply, so loading, swapping, expanding and making
    // the kept node current send no currentNodeChanged.
    const QSignalBlocker quiet(view);
    m_active = true;
    m_filtered->loadRows(rows);
    switchTo(m_filtered);
    view->expandAll();

    if (first.index >= 0) {
        const TvDataType rec = recordOf(first);
        m_firstMatch = m_filtered->findNode(rec.RepName, rec.RbdName, rec.RctName, false);
    } else {
        m_firstMatch = QPersistentModelIndex();
    }
    // Shows the typed text, trimmed, only when nothing matched; any match hides the label.
    showNothingFound(first.index >= 0 ? QString() : text.trimmed());

    // The node whose rows the pages show stays current when it is in the filtered tree.
    const QModelIndex kept = m_kept.Level > 0
                                 ? m_filtered->findNode(m_kept.RepName, m_kept.RbdName, m_kept.RctName, false)
                                 : QModelIndex();
    // The kept node gets the state one lower, as TreeView1Changing gives a selected node, and
    // becomes current without the window's handler, so the pages keep their rows.
    if (kept.isValid()) {
        m_filtered->setStateIndex(kept, m_filtered->stateIndex(kept) - 1, false);
        view->restoreCurrent(kept);
    }
}

// Does nothing unless filtered. The full tree comes back with its saved expansion; its current
// node becomes the one current in the filtered tree if found there, otherwise the one current
// before filtering.
void TreeFilter::restore() {
    if (!m_active)
        return;
    RepTreeView *view = m_window->TreeView1;
    ReportTreeModel *full = m_window->TreeModel;
    if (view->currentIndex().isValid())
        m_kept = m_filtered->record(view->currentIndex());
    const TvDataType kept = m_kept;
    showNothingFound(QString());
    {
        const QSignalBlocker quiet(view);
        switchTo(full);
        m_active = false;
        m_firstMatch = QPersistentModelIndex();
        m_filtered->clear();
        for (const QPersistentModelIndex &i : m_fullExpanded)
            if (i.isValid())
                view->expand(i);
        m_fullExpanded.clear();
    }
    QModelIndex target;
    if (kept.Level > 0)
        guarded([&] { target = full->findNode(kept.RepName, kept.RbdName, kept.RctName, true); });
    if (!target.isValid())
        target = m_fullCurrent;
    // The node current before filtering still has its selected look; when another node takes its
    // place, its odd state goes to the next even one.
    if (m_fullCurrent.isValid() && QModelIndex(m_fullCurrent) != target &&
        full->stateIndex(m_fullCurrent) % 2 == 1)
        full->setStateIndex(m_fullCurrent, full->stateIndex(m_fullCurrent) + 1);
    m_fullCurrent = QPersistentModelIndex();
    if (!target.isValid())
        return;
    if (full->stateIndex(target) % 2 == 0)
        full->setStateIndex(target, full->stateIndex(target) - 1);
    for (QModelIndex p = target.parent(); p.isValid(); p = p.parent())
        view->expand(p);
    // Expanded as selecting it expands it, its controls read for that.
    guarded([&] { full->readControls(target); });
    if (full->rowCount(target) > 0)
        view->expand(target);
    view->restoreCurrent(target);
    view->scrollTo(target);
}

// Goes back to the full tree without restoring its current node or its expansion, empties the box
// with its signals blocked so apply does not run, and makes the next search read the rows again.
void TreeFilter::reset() {
    showNothingFound(QString());
    if (m_active) {
        const QSignalBlocker quiet(m_window->TreeView1);
        switchTo(m_window->TreeModel);
        m_active = false;
        m_firstMatch = QPersistentModelIndex();
        m_filtered->clear();
        m_fullExpanded.clear();
        m_fullCurrent = QPersistentModelIndex();
    }
    {
        const QSignalBlocker quiet(m_box);
        m_box->clear();
    }
    m_read = false;
}

// Copies a filtered node's state onto the same node in the full tree, an odd state turned into the
// next even one: 3 becomes 4 and 4 stays 4.
void TreeFilter::copyState(const QModelIndex &filteredNode) {
    if (!m_active || filteredNode.model() != m_filtered)
        return;
    const TvDataType rec = m_filtered->record(filteredNode);
    const QModelIndex there = m_window->TreeModel->findNode(rec.RepName, rec.RbdName, rec.RctName, false);
    if (there.isValid()) {
        // The full tree shows it with the normal look until it is selected there.
        const int state = m_filtered->stateIndex(filteredNode);
        m_window->TreeModel->setStateIndex(there, state % 2 == 1 ? state + 1 : state, false);
    }
}

QString TreeFilter::nothingFoundText() const {
    return m_nothing->isHidden() ? QString() : m_nothing->text();
}

void TreeFilter::showNothingFound(const QString &part) {
    const QString text =
        part.isEmpty() ? QString() : QStringLiteral("No report, band or control contains '%1'").arg(part);
    // Returns early when the shown text would not change, as on each keystroke that still finds
    // nodes, so no accessibility event is sent then.
    if (text == nothingFoundText())
        return;
    m_nothing->setText(text);
    m_nothing->setVisible(!text.isEmpty());
    placeNothingFound();
    // The box has the focus while the user types: a screen reader hears it there, and in the tree.
    m_box->setAccessibleDescription(text);
    m_window->TreeView1->setAccessibleDescription(text);
    QAccessibleEvent changed(m_box, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
}

void TreeFilter::placeNothingFound() {
    if (m_nothing->isHidden())
        return;
    const QWidget *vp = m_nothing->parentWidget();
    // At the top of the empty tree; below the middle when a row in edit is kept in sight.
    const int top = m_filtered->rowCount() > 0 ? vp->height() / 2 : 4;
    const int width = qMax(20, vp->width() - 8);
    m_nothing->setGeometry(4, top, width, m_nothing->heightForWidth(width));
}

void TreeFilter::enterTree() {
    RepTreeView *view = m_window->TreeView1;
    if (m_active && m_filtered->rowCount() == 0)
        return; // nothing to go to: the focus stays in the box
    // Outside filtering only the focus moves; when filtered, the first match found becomes
    // current.
    view->setFocus(Qt::OtherFocusReason);
    if (m_active && m_firstMatch.isValid())
        view->setCurrentIndex(m_firstMatch);
}

bool TreeFilter::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window->TreeView1->viewport() && event->type() == QEvent::Resize)
        placeNothingFound();
    if (watched == m_window->TreeView1 && event->type() == QEvent::KeyPress && m_active) {
        // Esc in the filtered tree shows the whole tree again, on the node selected.
        auto *key = static_cast<QKeyEvent *>(event);
        // Only the keypad modifier is allowed; clearing the box runs apply with empty text, which
        // calls restore.
        if (key->key() == Qt::Key_Escape && !(key->modifiers() & ~Qt::KeypadModifier)) {
            m_box->clear();
            return true;
        }
        return false;
    }
    if (watched == m_box && event->type() == QEvent::FocusIn)
        guarded([this] { readRows(); }); // read while the user starts to type
    if (watched == m_box && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() & ~Qt::KeypadModifier)
            return false;
        switch (key->key()) {
        case Qt::Key_Down:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            guarded([this] { enterTree(); });
            return true;
        case Qt::Key_Escape:
            // Esc on an empty box is passed on rather than swallowed.
            if (m_box->text().isEmpty())
                return false;
            m_box->clear();
            return true;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kvt
