#include "bench/cases.h"
#include "bench/fixture.h"
#include "dbwidgets/dblookupcombobox.h"
#include "editor/repmainfrm.h"
#include "editor/reporttreeview.h"
#include "engine/dataset.h"
#include "labels/gui/tabsheet.h"
#include "reportdef/schema.h"
#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <functional>
#include <malloc.h>
#include <memory>
#include <sqlite3.h>

namespace bench {

namespace {

const QString Category = QStringLiteral("Bench");

/// Sorts before "Bench", so the first show builds an empty tree and the cases build the big one.
const QString EmptyCategory = QStringLiteral("AEmpty");

/// Sorts after "Bench": the store of 1,000,000 nodes still opens on "Bench".
const QString OtherCategory = QStringLiteral("ZEmpty");

int controlNodeCount(const QTreeWidget *tree) {
    int n = 0;
    for (int r = 0; r < tree->topLevelItemCount(); ++r)
        for (int b = 0; b < tree->topLevelItem(r)->childCount(); ++b)
            n += tree->topLevelItem(r)->child(b)->childCount();
    return n;
}

/// Control nodes under the reports and bands of a view's model (only those read, for the editor).
int controlNodeCount(const QAbstractItemModel *m) {
    int n = 0;
    for (int r = 0; r < m->rowCount(); ++r) {
        const QModelIndex rep = m->index(r, 0);
        for (int b = 0; b < m->rowCount(rep); ++b)
            n += m->rowCount(m->index(b, 0, rep));
    }
    return n;
}

int bandCount(const QAbstractItemModel *m) {
    int n = 0;
    for (int r = 0; r < m->rowCount(); ++r)
        n += m->rowCount(m->index(r, 0));
    return n;
}

/// The category switch as the user makes it: choose the category, then let the window settle with
/// its first report selected.
double editorBuild(kvt::TRepMainForm *w) {
    const auto t0 = Clock::now();
    w->cmbRepCat->setKeyValue(Category);
    w->cmbRepCatClick();
    QCoreApplication::processEvents();
    const double ms = msSince(t0);
    if (w->TreeView1->currentIndex() != w->TreeView1->topLevelIndex(0) ||
        !w->TreeView1->currentIndex().isValid())
        fail(QStringLiteral("the category switch selected no report"));
    return ms;
}

/// Expand All as the user starts it from the menu, until the window has settled.
double editorExpandAll(kvt::TRepMainForm *w) {
    const auto t0 = Clock::now();
    w->PmRepEdtExpandClick();
    QCoreApplication::processEvents();
    return msSince(t0);
}

QSqlQuery prepared(QSqlDatabase db, const QString &sql) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        fail(sql + QStringLiteral(": ") + q.lastError().text());
    return q;
}

void run(QSqlQuery &q) {
    if (!q.exec())
        fail(q.lastQuery() + QStringLiteral(": ") + q.lastError().text());
}

/// The limit of the design for the tree: the same walk (reports of the category, their bands, one
/// control query per band) with plain prepared Qt SQL, and plain items added in one batch.
class BareTree {
public:
    BareTree(QSqlDatabase db, QSize size)
        : m_reports(
              prepared(db, QStringLiteral("select * from Reports where RepCatName = ? order by RepName"))),
          m_bands(prepared(db, QStringLiteral("select * from RepBand where RepName = ? order by RbdName"))),
          m_controls(prepared(db, kvt::reportdef::controlQuerySql())) {
        m_tree.setHeaderHidden(true);
        m_tree.setUniformRowHeights(true);
        m_tree.resize(size);
        m_tree.show();
        QCoreApplication::processEvents();
    }

    double build() {
        const auto t0 = Clock::now();
        m_tree.clear();
        QList<QTreeWidgetItem *> tops;
        m_reports.bindValue(0, Category);
        run(m_reports);
        while (m_reports.next()) {
            const QString rep = m_reports.value(0).toString();
            auto *repItem = new QTreeWidgetItem(QStringList(rep));
            tops << repItem;
            m_bands.bindValue(0, rep);
            run(m_bands);
            QList<QTreeWidgetItem *> bandItems;
            while (m_bands.next()) {
                auto *bandItem = new QTreeWidgetItem(QStringList(m_bands.value(1).toString()));
                bandItems << bandItem;
                m_controls.bindValue(QStringLiteral(":RepName"), rep);
                m_controls.bindValue(QStringLiteral(":RctGroup"), m_bands.value(2));
                run(m_controls);
                QList<QTreeWidgetItem *> ctrlItems;
                while (m_controls.next())
                    ctrlItems << new QTreeWidgetItem(
                        QStringList(QString::asprintf("%02d. ", m_controls.value(11).toInt()) +
                                    m_controls.value(2).toString().section(QLatin1Char(':'), 0, 0)));
                bandItem->addChildren(ctrlItems);
            }
            repItem->addChildren(bandItems);
        }
        m_tree.addTopLevelItems(tops);
        QCoreApplication::processEvents();
        return msSince(t0);
    }

    const QTreeWidget &tree() const { return m_tree; }

private:
    QSqlQuery m_reports, m_bands, m_controls;
    QTreeWidget m_tree;
};

/// The limit of the design for Expand All: every control row of the category read with one prepared
/// statement into a minimal model of the three levels, shown whole by a view of the same size.
class BareExpand {
public:
    BareExpand(QSqlDatabase db, QSize size)
        : m_rows(prepared(
              db, QStringLiteral("select c.RepName, c.RctGroup, c.RctName, c.RctSortIdx, c.RctInclude "
                                 "from RepCtrl c join Reports r on r.RepName = c.RepName "
                                 "where r.RepCatName = ? order by c.RepName, c.RctGroup, "
                                 "c.RctSortIdx"))) {
        m_view.setHeaderHidden(true);
        m_view.setUniformRowHeights(true);
        m_view.resize(size);
        m_view.setModel(&m_model);
        m_view.show();
        QCoreApplication::processEvents();
    }

    double expandAll() {
        m_model.reset();
        QCoreApplication::processEvents();
        const auto t0 = Clock::now();
        m_rows.bindValue(0, Category);
        run(m_rows);
        m_model.fill(m_rows);
        m_view.expandAll();
        QCoreApplication::processEvents();
        return msSince(t0);
    }

    const QAbstractItemModel *model() const { return &m_model; }

private:
    class Model : public QAbstractItemModel {
    public:
        void reset() {
            beginResetModel();
            m_reps.clear();
            m_groups.clear();
            m_texts.clear();
            m_textGroup.clear();
            endResetModel();
        }
        void fill(QSqlQuery &q) {
            beginResetModel();
            QString rep, group;
            while (q.next()) {
                const QString r = q.value(0).toString(), g = q.value(1).toString();
                if (m_reps.empty() || r != rep) {
                    m_reps.push_back({r, int(m_groups.size()), 0});
                    rep = r;
                    group.clear();
                }
                if (m_reps.back().count == 0 || g != group) {
                    m_groups.push_back({g, int(m_texts.size()), 0, int(m_reps.size()) - 1});
                    ++m_reps.back().count;
                    group = g;
                }
                m_texts.push_back(QString::asprintf("%02d. ", q.value(3).toInt()) + q.value(2).toString());
                m_textGroup.push_back(int(m_groups.size()) - 1);
                ++m_groups.back().count;
            }
            endResetModel();
        }
        QModelIndex index(int row, int column, const QModelIndex &parent) const override {
            if (row < 0 || column != 0)
                return {};
            if (!parent.isValid())
                return row < int(m_reps.size()) ? createIndex(row, 0, quintptr(row) << 2 | 1) : QModelIndex();
            const quintptr id = parent.internalId();
            if ((id & 3) == 1) {
                const Span &r = m_reps[id >> 2];
                return row < r.count ? createIndex(row, 0, quintptr(r.first + row) << 2 | 2) : QModelIndex();
            }
            if ((id & 3) == 2) {
                const Span &g = m_groups[id >> 2];
                return row < g.count ? createIndex(row, 0, quintptr(g.first + row) << 2 | 3) : QModelIndex();
            }
            return {};
        }
        QModelIndex parent(const QModelIndex &child) const override {
            const quintptr id = child.internalId();
            if ((id & 3) == 2) {
                const int rep = m_groups[id >> 2].parent;
                return createIndex(rep, 0, quintptr(rep) << 2 | 1);
            }
            if ((id & 3) == 3) {
                const int g = m_textGroup[id >> 2];
                return createIndex(g - m_reps[size_t(m_groups[g].parent)].first, 0, quintptr(g) << 2 | 2);
            }
            return {};
        }
        int rowCount(const QModelIndex &parent) const override {
            if (!parent.isValid())
                return int(m_reps.size());
            const quintptr id = parent.internalId();
            if ((id & 3) == 1)
                return m_reps[id >> 2].count;
            if ((id & 3) == 2)
                return m_groups[id >> 2].count;
            return 0;
        }
        int columnCount(const QModelIndex &) const override { return 1; }
        QVariant data(const QModelIndex &index, int role) const override {
            if (role != Qt::DisplayRole)
                return {};
            const quintptr id = index.internalId();
            if ((id & 3) == 1)
                return m_reps[id >> 2].name;
            if ((id & 3) == 2)
                return m_groups[id >> 2].name;
            return m_texts[id >> 2];
        }

    private:
        struct Span {
            QString name;
            int first = 0, count = 0, parent = 0;
        };
        std::vector<Span> m_reps, m_groups;
        std::vector<QString> m_texts;
        std::vector<int> m_textGroup;
    };

    QSqlQuery m_rows;
    Model m_model;
    QTreeView m_view;
};

struct NodeKey {
    QModelIndex node;
    QString rep, band, ctrl;
};

/// Control nodes spread over the tree: consecutive picks change report and band. Their bands are
/// read first, as a user opens them before choosing one of their controls.
std::vector<NodeKey> pickControls(kvt::RepTreeView *tree, int count) {
    std::vector<NodeKey> keys;
    kvt::ReportTreeModel *m = tree->reportModel();
    const int reports = tree->topLevelCount();
    for (int k = 0; k < count && reports > 0; ++k) {
        const QModelIndex rep = tree->topLevelIndex(k % reports);
        m->readBands(rep);
        if (m->rowCount(rep) == 0)
            continue;
        const QModelIndex band = m->index((k / reports) % m->rowCount(rep), 0, rep);
        m->readControls(band);
        if (m->rowCount(band) == 0)
            continue;
        const QModelIndex node = m->index((k * 37) % m->rowCount(band), 0, band);
        const kvt::TvDataType r = m->record(node);
        keys.push_back({node, r.RepName, r.RbdName, r.RctName});
    }
    return keys;
}

/// The limit of the design for a selection: the three rows read by key with bound values, in one
/// read transaction that ends with them, as a program must that leaves the store to other users
/// between two selections (a statement left running would hold its read lock for good).
class BareReads {
public:
    explicit BareReads(QSqlDatabase db)
        : m_begin(prepared(db, QStringLiteral("begin"))), m_commit(prepared(db, QStringLiteral("commit"))),
          m_rep(prepared(db, QStringLiteral("select * from Reports where RepName = ?"))),
          m_band(prepared(db, QStringLiteral("select * from RepBand where RepName = ? and RbdName = ?"))),
          m_ctrl(prepared(
              db,
              QStringLiteral("select * from RepCtrl where RepName = ? and RctGroup = ? and RctName = ?"))) {}

    /// Milliseconds per selection.
    double readAll(const std::vector<NodeKey> &keys) {
        const auto t0 = Clock::now();
        for (const NodeKey &k : keys)
            readOne(k);
        return msSince(t0) / double(keys.size());
    }

    void readOne(const NodeKey &k) {
        run(m_begin);
        m_rep.bindValue(0, k.rep);
        readRow(m_rep, 8);
        m_band.bindValue(0, k.rep);
        m_band.bindValue(1, k.band);
        const QVariant group = readRow(m_band, 10);
        m_ctrl.bindValue(0, k.rep);
        m_ctrl.bindValue(1, group);
        m_ctrl.bindValue(2, k.ctrl);
        readRow(m_ctrl, 19);
        run(m_commit);
    }

    qint64 sink = 0;

private:
    /// Reads every column of the one row; returns the third column.
    QVariant readRow(QSqlQuery &q, int columns) {
        run(q);
        if (!q.next())
            fail(QStringLiteral("keyed read found no row: ") + q.lastQuery());
        for (int i = 0; i < columns; ++i)
            sink += q.value(i).isNull() ? 0 : 1;
        const QVariant third = q.value(2);
        q.finish();
        return third;
    }

    QSqlQuery m_begin, m_commit, m_rep, m_band, m_ctrl;
};

/// One selection as the user makes it; kept out of line so a profiler can single it out.
[[gnu::noinline]] void selectNode(QTreeView *tree, const QModelIndex &node) {
    tree->setCurrentIndex(node);
}

void checkSelected(kvt::TRepMainForm *w, const NodeKey &k) {
    if (w->PageControl1->currentWidget() != w->tsh_RepCtrl ||
        w->TblRepCtrl->fieldByName(QStringLiteral("RctName"))->asString() != k.ctrl ||
        w->TblRepBand->fieldByName(QStringLiteral("RbdName"))->asString() != k.band ||
        w->TblReports->fieldByName(QStringLiteral("RepName"))->asString() != k.rep)
        fail(QStringLiteral("selecting %1/%2/%3 did not show its rows").arg(k.rep, k.band, k.ctrl));
}

} // namespace

namespace {

/// Memory figures of the step fn: the peak resident size during it above the resident size before.
struct MemoryStep {
    long before = 0, peak = 0, after = 0;
    bool reset = false;
    double sqlitePeak = 0; // bytes SQLite held at its peak above what it held before (its page cache)
};

MemoryStep measureMemory(const std::function<void()> &fn) {
    QCoreApplication::processEvents();
    malloc_trim(0);
    MemoryStep m;
    m.before = statusKiB("VmRSS");
    m.reset = resetPeakRss();
    const sqlite3_int64 sqliteBefore = sqlite3_memory_used();
    sqlite3_memory_highwater(1);
    fn();
    m.sqlitePeak = double(sqlite3_memory_highwater(0) - sqliteBefore);
    m.peak = statusKiB("VmHWM");
    m.after = statusKiB("VmRSS");
    if (!m.reset)
        note(QStringLiteral("the peak resident size could not be reset; the peak is the process's"));
    return m;
}

/// The category of 1,000,000 control nodes: switch, memory of the switch, Expand All, leaving it.
void runBigCases(const Config &cfg) {
    const QString data = bigDataDir(cfg);
    // An empty category to come from, sorting after "Bench" so the first show still chooses "Bench".
    execOnStore(data, {QStringLiteral("insert or ignore into RepCat values ('%1')").arg(OtherCategory)});
    ProgramDir dir(data);
    EditorSession ed(dir.path());
    kvt::TRepMainForm *w = ed.w;
    if (w->cmbRepCat->keyValue() != Category)
        fail(QStringLiteral("the first show did not choose the category Bench"));
    const auto chooseOther = [w] {
        w->cmbRepCat->setKeyValue(OtherCategory);
        w->cmbRepCatClick();
        QCoreApplication::processEvents();
    };
    const kvt::ReportTreeModel *m = w->TreeModel;
    chooseOther();
    double firstSwitch = 0;
    const MemoryStep mem = measureMemory([&] { firstSwitch = editorBuild(w); });
    note(QStringLiteral("1M: first switch %1 ms, %2 reports, %3 bands read")
             .arg(firstSwitch, 0, 'f', 1)
             .arg(m->rowCount())
             .arg(bandCount(m)));
    std::vector<double> switches;
    for (int i = 0; i < cfg.runs; ++i) {
        chooseOther();
        switches.push_back(editorBuild(w));
    }
    const double sw = median(switches);
    const double switchMiB = double(mem.peak - mem.before) / 1024.0;
    figure("big_category_switch_editor", sw, "ms", 2);
    figure("big_memory_peak_after_switch", switchMiB, "MiB", 2);
    target(QStringLiteral("category switch at 1M %1 ms <= 10").arg(sw, 0, 'f', 2), sw <= 10.0);
    target(QStringLiteral("memory after the switch at 1M %1 MiB < 4").arg(switchMiB, 0, 'f', 2),
           switchMiB < 4.0);

    // Leaving the category with no band read, for comparison with leaving it read whole below.
    std::vector<double> leaves;
    for (int i = 0; i < cfg.runs; ++i) {
        editorBuild(w);
        const auto l0 = Clock::now();
        chooseOther();
        leaves.push_back(msSince(l0));
    }
    figure("big_leave_unread_category", median(leaves), "ms", 2);

    // Expand All of the whole category once, then leaving it.
    double expand = 0;
    const MemoryStep all = measureMemory([&] {
        editorBuild(w);
        expand = editorExpandAll(w);
    });
    const int nodes = controlNodeCount(m);
    if (nodes != 1000000)
        fail(QStringLiteral("Expand All read %1 control nodes, expected 1,000,000").arg(nodes));
    const double perNode = double(all.peak - all.before) * 1024.0 / nodes;
    figure("big_expand_all_editor", expand, "ms", 1);
    figure("big_memory_peak_per_control_node_after_expand_all", perNode, "bytes", 0);
    figure("big_memory_sqlite_peak_per_control_node_in_expand_all", all.sqlitePeak / nodes, "bytes", 0);
    target(QStringLiteral("memory after Expand All at 1M %1 bytes per control node < 150")
               .arg(perNode, 0, 'f', 0),
           perNode < 150);
    const auto c0 = Clock::now();
    w->PmRepEdtCollapseClick();
    QCoreApplication::processEvents();
    figure("big_collapse_all_editor", msSince(c0), "ms", 1);
    editorExpandAll(w);
    const auto t0 = Clock::now();
    chooseOther();
    figure("big_leave_expanded_category", msSince(t0), "ms", 2);
    // The release alone: the tree's nodes with the view's rows, without the rest of a switch.
    editorBuild(w);
    editorExpandAll(w);
    w->TreeBuilding = true; // as in a switch: the selection handler stands aside
    const auto r0 = Clock::now();
    w->TreeModel->clear();
    QCoreApplication::processEvents();
    figure("big_release_expanded_tree", msSince(r0), "ms", 2);
    w->TreeBuilding = false;
}

} // namespace

static void runSizedCases(const Config &cfg) {
    kvt::datadir::Options o;
    o.benchReports = cfg.reports;
    o.benchBands = cfg.bands;
    o.benchControls = cfg.controls;
    ProgramDir dir(o);
    execOnStore(dir.dataDir(), {QStringLiteral("insert into RepCat values ('%1')").arg(EmptyCategory)});
    const int expected = cfg.reports * cfg.bands * cfg.controls;
    note(QStringLiteral("tree: category of %1 reports x %2 bands x %3 controls")
             .arg(cfg.reports)
             .arg(cfg.bands)
             .arg(cfg.controls));

    EditorSession ed(dir.path());
    kvt::TRepMainForm *w = ed.w;
    if (w->cmbRepCat->keyValue() != EmptyCategory || w->TreeView1->topLevelCount() != 0)
        fail(QStringLiteral("the first show did not start on the empty category"));
    const kvt::ReportTreeModel *m = w->TreeModel;

    // Case 5 comes first: the first switch to the big category and its Expand All, from a settled
    // process.
    double firstBuild = 0, firstExpand = 0;
    const MemoryStep sw = measureMemory([&] { firstBuild = editorBuild(w); });
    if (m->controlsRead() != 0)
        fail(QStringLiteral("the switch read controls"));
    const MemoryStep all = measureMemory([&] { firstExpand = editorExpandAll(w); });
    const int nodes = controlNodeCount(m);
    if (nodes != expected)
        fail(QStringLiteral("the tree holds %1 control nodes, expected %2").arg(nodes).arg(expected));
    note(QStringLiteral("first (cold) switch: %1 ms, first Expand All: %2 ms")
             .arg(firstBuild, 0, 'f', 1)
             .arg(firstExpand, 0, 'f', 1));

    if (cfg.wants(5)) {
        figure("memory_control_nodes", nodes, "nodes", 0);
        figure("memory_rss_before_switch", double(sw.before) / 1024.0, "MiB", 1);
        figure("memory_peak_after_switch", double(sw.peak - sw.before) / 1024.0, "MiB", 2);
        // From before the switch, so the figure holds all the category costs once read whole.
        const double perNode = double(all.peak - sw.before) * 1024.0 / nodes;
        figure("memory_peak_per_control_node_after_expand_all", perNode, "bytes", 0);
        figure("memory_resident_per_control_node_after_expand_all",
               double(all.after - sw.before) * 1024.0 / nodes, "bytes", 0);
        figure("memory_sqlite_peak_per_control_node_in_expand_all", all.sqlitePeak / nodes, "bytes", 0);
        target(
            QStringLiteral("memory after Expand All %1 bytes per control node < 150").arg(perNode, 0, 'f', 0),
            perNode < 150);
    }

    BareConnection bare(dir.dataDir());
    if (cfg.wants(1)) {
        BareTree baseline(bare.db(), w->TreeView1->size());
        const Medians med = interleaved(
            cfg.runs, [&] { return editorBuild(w); }, [&] { return baseline.build(); });
        if (controlNodeCount(&baseline.tree()) != nodes)
            fail(QStringLiteral("the baseline tree of case 1 differs in size"));
        figure("category_switch_editor", med.subject, "ms", 2);
        figure("tree_build_baseline", med.baseline, "ms", 1);
        figure("category_switch_to_tree_build_ratio", med.ratio(), "x", 3);
        target(QStringLiteral("category switch %1 ms <= 10").arg(med.subject, 0, 'f', 2),
               med.subject <= 10.0);
        // Leaving a category whose every band was read.
        std::vector<double> leave;
        for (int i = 0; i < cfg.runs; ++i) {
            editorExpandAll(w);
            leave.push_back(editorBuild(w));
        }
        figure("category_switch_after_expand_all", median(leave), "ms", 2);
    }

    if (cfg.wants(8)) {
        BareExpand baseline(bare.db(), w->TreeView1->size());
        const Medians med = interleaved(
            cfg.runs,
            [&] {
                editorBuild(w);
                return editorExpandAll(w);
            },
            [&] { return baseline.expandAll(); });
        if (controlNodeCount(baseline.model()) != nodes || controlNodeCount(m) != nodes)
            fail(QStringLiteral("the trees of case 8 differ in size"));
        figure("expand_all_editor", med.subject, "ms", 1);
        figure("expand_all_baseline", med.baseline, "ms", 1);
        figure("expand_all_ratio", med.ratio(), "x");
        target(QStringLiteral("Expand All %1 x baseline <= 1.5").arg(med.ratio(), 0, 'f', 2),
               med.ratio() <= 1.5);
    }

    if (cfg.wants(2)) {
        editorBuild(w);
        const std::vector<NodeKey> keys = pickControls(w->TreeView1, cfg.selections);
        if (keys.empty())
            fail(QStringLiteral("no control nodes to select"));
        BareReads baseline(bare.db());
        // Per run: the handler alone (setCurrentIndex runs it) and with the window's repaint after it.
        const auto selectAll = [&](double *withPaint) {
            double handler = 0, whole = 0;
            for (const NodeKey &k : keys) {
                const auto t0 = Clock::now();
                selectNode(w->TreeView1, k.node);
                const auto t1 = Clock::now();
                QCoreApplication::processEvents();
                handler += msBetween(t0, t1);
                whole += msSince(t0);
            }
            *withPaint = whole / double(keys.size());
            return handler / double(keys.size());
        };
        double paint = 0;
        for (const NodeKey &k : keys) { // warm-up, checked node by node
            selectNode(w->TreeView1, k.node);
            QCoreApplication::processEvents();
            checkSelected(w, k);
        }
        baseline.readAll(keys);
        std::vector<double> edt, withPaint, base;
        for (int i = 0; i < cfg.runs; ++i) {
            edt.push_back(selectAll(&paint));
            withPaint.push_back(paint);
            base.push_back(baseline.readAll(keys));
        }
        // The same two, each step timed right after a repaint of the whole window, as a selection
        // follows the drawing of the one before. The reads above run back to back, with SQLite's code
        // and pages still in the processor's caches; after a repaint the same reads take about twice
        // as long, which no selection made in a window can avoid. Side by side, this is the ratio.
        const auto afterRepaint = [&](const std::function<void()> &step) {
            w->repaint();
            const auto t0 = Clock::now();
            step();
            const double ms = msSince(t0);
            QCoreApplication::processEvents();
            return ms;
        };
        std::vector<double> edtCold, baseCold;
        for (int i = 0; i < cfg.runs; ++i) {
            double ed = 0, ba = 0;
            for (const NodeKey &k : keys) {
                ed += afterRepaint([&] { selectNode(w->TreeView1, k.node); });
                ba += afterRepaint([&] { baseline.readOne(k); });
            }
            edtCold.push_back(ed / double(keys.size()));
            baseCold.push_back(ba / double(keys.size()));
        }
        const double e = median(edt), b = median(base);
        const double ec = median(edtCold), bc = median(baseCold);
        figure("selection_count", double(keys.size()), "selections", 0);
        figure("selection_editor", e, "ms", 3);
        figure("selection_baseline", b, "ms", 3);
        figure("selection_ratio", e / b, "x");
        figure("selection_editor_with_repaint", median(withPaint), "ms", 3);
        figure("selection_editor_after_repaint", ec, "ms", 3);
        figure("selection_baseline_after_repaint", bc, "ms", 3);
        figure("selection_ratio_after_repaint", ec / bc, "x");
        target(QStringLiteral("selection %1 ms < 1").arg(e, 0, 'f', 3), e < 1.0);
        target(QStringLiteral("selection after a repaint %1 x its baseline after the same repaint <= 3")
                   .arg(ec / bc, 0, 'f', 2),
               ec / bc <= 3.0);
    }
}

void runTreeCases(const Config &cfg) {
    if (cfg.wants(1) || cfg.wants(2) || cfg.wants(5) || cfg.wants(8))
        runSizedCases(cfg);
    if (cfg.wants(9))
        runBigCases(cfg);
}

} // namespace bench
