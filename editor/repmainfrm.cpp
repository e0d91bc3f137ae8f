#include "editor/repmainfrm.h"
#include "common/messageservice.h"
#include "common/stdexception.h"
#include "datamodule/config.h"
#include "dbwidgets/dbcheckbox.h"
#include "dbwidgets/dbcontrol.h"
#include "dbwidgets/dbedit.h"
#include "dbwidgets/dblookupcombobox.h"
#include "dbwidgets/dbnavigator.h"
#include "dbwidgets/dbradiogroup.h"
#include "editor/accessnames.h"
#include "editor/detailpages.h"
#include "editor/helptopics.h"
#include "editor/historydlg.h"
#include "editor/pagepreview.h"
#include "editor/reporttreeview.h"
#include "editor/shownnodes.h"
#include "editor/stateimages.h"
#include "editor/treefilter.h"
#include "engine/dataset.h"
#include "engine/session.h"
#include "labels/gui/formsetup.h"
#include "labels/gui/tabsheet.h"
#include "labels/textcache.h"
#include "reportdef/codes.h"
#include "reportdef/schema.h"
#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kvt {

TRepMainForm *RepMainForm = nullptr;

namespace {

QFrame *newPanel(QWidget *parent, const char *name, bool lowered) {
    auto *p = new QFrame(parent);
    p->setObjectName(QString::fromLatin1(name));
    if (lowered) {
        p->setFrameShape(QFrame::StyledPanel);
        p->setFrameShadow(QFrame::Sunken);
    }
    return p;
}

} // namespace

TRepMainForm::TRepMainForm(QWidget *parent) : QWidget(parent) {
    installWindowAccessibility();
    setObjectName(QStringLiteral("RepMainForm"));
    setWindowTitle(QStringLiteral("Report Editor for Tarrow V3 "));
    setToolTip(QStringLiteral("Click F1 for HELP"));
    resize(640, 450);
    FontDialog1.name = QStringLiteral("MS Sans Serif");
    FontDialog1.size = 8;
    for (int i = 0; i < 9; ++i)
        ImgLstOutline << stateImage(i);
    setDbErrorHandler([](const std::exception &e) { showStandardException(e); });

    createLayout();
    createData();
    createHelpKeys();
    nameUnlabelledControls(*this);

    if (QScreen *s = screen()) {
        resize(fitToScreen(size(), s->availableGeometry()));
        move(s->availableGeometry().center() - rect().center());
    }
}

QSize TRepMainForm::fitToScreen(const QSize &wanted, const QRect &available) {
    // Room is kept for the window's frame and title bar, which the window system adds.
    const QSize room(available.width() - 16, available.height() - 48);
    return wanted.boundedTo(room).expandedTo(QSize(1, 1));
}

TRepMainForm::~TRepMainForm() {
    if (Database *db = Database::find(TblReports->databaseName()); db && db == FollowedDatabase)
        db->afterRemoteChange = nullptr;
    // Nodes go first; then the controls let go of the data sets before these are destroyed.
    TreeBuilding = true;
    TreeModel->clear();
}

void TRepMainForm::createLayout() {
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    RxSplitter1 = new QSplitter(Qt::Horizontal, this);
    RxSplitter1->setObjectName(QStringLiteral("RxSplitter1"));
    RxSplitter1->setHandleWidth(3);
    RxSplitter1->setStyleSheet(QStringLiteral("QSplitter::handle { background: teal; }"));
    outer->addWidget(RxSplitter1);

    Panel1 = newPanel(this, "Panel1", false);
    auto *left = new QVBoxLayout(Panel1);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    Panel3 = newPanel(Panel1, "Panel3", true);
    Panel3->setFixedHeight(30);
    Panel3->installEventFilter(this);
    left->addWidget(Panel3);

    cmbRepCat = new DbLookupComboBox(Panel3);
    cmbRepCat->setObjectName(QStringLiteral("cmbRepCat"));
    cmbRepCat->setGeometry(16, 4, 129, 22);

    btnRepEdtMenu = new QToolButton(Panel3);
    btnRepEdtMenu->setObjectName(QStringLiteral("btnRepEdtMenu"));
    btnRepEdtMenu->setAutoRaise(true);
    btnRepEdtMenu->setIcon(menuButtonGlyph());
    btnRepEdtMenu->setIconSize(QSize(16, 16));
    btnRepEdtMenu->setGeometry(160, 2, 25, 25);
    btnRepEdtMenu->setToolTip(QStringLiteral("Pop-up menu"));
    // Narrower, and the button placed at the right edge would cover the selector.
    Panel1->setMinimumWidth(cmbRepCat->geometry().right() + 1 + 4 + btnRepEdtMenu->width() + 4);

    TreeView1 = new RepTreeView(Panel1);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeModel = new ReportTreeModel(TreeView1);
    TreeModel->setObjectName(QStringLiteral("TreeModel"));
    TreeView1->setModel(TreeModel);
    TreeView1->setHeaderHidden(true);
    TreeView1->setIndentation(19);
    TreeView1->setIconSize(QSize(13, 13));
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setUniformRowHeights(true);
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    left->addWidget(TreeView1);
    Filter = new TreeFilter(this, Panel1);
    left->insertWidget(1, Filter->box());
    setTabOrder(Filter->box(), TreeView1); // the box before the tree, and Tab from the tree goes on as before
    auto *findKey = new QShortcut(QKeySequence::Find, this);
    connect(findKey, &QShortcut::activated, this, [this] {
        Filter->box()->setFocus(Qt::ShortcutFocusReason);
        Filter->box()->selectAll();
    });

    Panel2 = newPanel(this, "Panel2", false);
    auto *right = new QVBoxLayout(Panel2);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    Panel4 = newPanel(Panel2, "Panel4", true);
    Panel4->setFixedHeight(30);
    right->addWidget(Panel4);
    DBNavigator1 = new DbNavigator(Panel4);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    DBNavigator1->setGeometry(8, 2, 224, 25);
    DBNavigator1->setVisibleButtons(
        {DbNavigator::Edit, DbNavigator::Post, DbNavigator::Cancel, DbNavigator::Refresh});
    DBNavigator1->setHints({"First", "Previous", "Next", "Last", "Insert", "Delete", "Edit", "Post Changes",
                            "Cancel", "Refresh Data"});
    DBNavigator1->setShowHints(true);
    // F5 reads the nodes on screen again too, so the tree shows what others have posted.
    connect(DBNavigator1, &DbNavigator::clicked, this, [this](DbNavigator::Button b) {
        if (b == DbNavigator::Refresh && !TreeBuilding)
            rereadShownControls(TreeView1);
    });

    PageControl1 = new QTabWidget(Panel2);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // Every tab stays whole: the panel cannot be made narrower than the tabs take.
    PageControl1->setUsesScrollButtons(false);
    right->addWidget(PageControl1);

    RxSplitter1->addWidget(Panel1);
    RxSplitter1->addWidget(Panel2);
    RxSplitter1->setStretchFactor(0, 1);
    RxSplitter1->setStretchFactor(1, 0);
    RxSplitter1->setCollapsible(0, false);
    RxSplitter1->setCollapsible(1, false);
    Panel2->setMinimumWidth(328);
    RxSplitter1->setSizes({640 - 328 - 3, 328});

    PmRepEdt = new QMenu(this);
    PmRepEdt->setObjectName(QStringLiteral("PmRepEdt"));
    PmRepEdtExpand = new QAction(QStringLiteral("Expand All"), this);
    PmRepEdtExpand->setObjectName(QStringLiteral("PmRepEdtExpand"));
    PmRepEdtCollapse = new QAction(QStringLiteral("Collapse All"), this);
    PmRepEdtCollapse->setObjectName(QStringLiteral("PmRepEdtCollapse"));
    PmRepEdt->addAction(PmRepEdtExpand);
    PmRepEdt->addAction(PmRepEdtCollapse);
    Journal = new EditorJournal(this);

    connect(PmRepEdtExpand, &QAction::triggered, this,
            [this] { guarded([this] { PmRepEdtExpandClick(); }); });
    connect(PmRepEdtCollapse, &QAction::triggered, this,
            [this] { guarded([this] { PmRepEdtCollapseClick(); }); });
    createTreeKeys();
    connect(TreeView1, &RepTreeView::currentNodeChanged, this,
            [this](const QModelIndex &now, const QModelIndex &before) {
                guarded([&] { TreeView1Changing(now, before); });
            });
}

// ------------------------------------------------------------------ show sequence and tree build

void TRepMainForm::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        guarded([this] { FormShow(); });
}

void TRepMainForm::FormShow() {
    if (FirstShow)
        DataDirsSetup();
    helpFile = ProgramDir() + QStringLiteral("Kvtv3hlp.hlp>general");
    TblRepCat->open();
    TblReports->open();
    TblRepBand->open();
    TblRepCtrl->open();
    if (FirstShow) {
        FirstShow = false;
        FormSetup(this);
        // Captions from the text tables differ in length from the design ones.
        for (QWidget *page : {static_cast<QWidget *>(reportPage), static_cast<QWidget *>(bandPage),
                              static_cast<QWidget *>(ctrlPage)}) {
            for (QLabel *l : page->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
                if (l != bandPage->Lbl_B)
                    l->adjustSize();
            fitPageToContents(page);
        }
        nameUnlabelledControls(*this);
        RctTypeCaption = ctrlPage->RdgRctType->title();
    }
    // Another editor's post of a control shows in the nodes on screen as it shows in the page.
    if (Database *db = TblReports->database()) {
        FollowedDatabase = db;
        db->afterRemoteChange = [this](const QString &table) {
            if (table == QLatin1String("repctrl") && !TreeBuilding)
                rereadShownControls(TreeView1);
        };
    }
    TblRepCat->first();
    cmbRepCat->setKeyValue(TblRepCat->fields(0)->asString());
    cmbRepCatClick();
    Panel3Resize();
}

void TRepMainForm::cmbRepCatClick() {
    if (TreeBuilding)
        return;
    TreeBuilding = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TreeView1->setUpdatesEnabled(false);
    // The pages need not follow every record the walk passes; they are told once at the end.
    Table *tables[] = {TblReports, TblRepBand, TblRepCtrl};
    for (Table *t : tables)
        t->disableControls();
    const auto finish = [&] {
        for (Table *t : tables)
            t->enableControls();
        TreeView1->setUpdatesEnabled(true);
        TreeBuilding = false;
        QApplication::restoreOverrideCursor();
    };
    try {
        Filter->reset();
        TreeModel->clear();
        TblReports->setFiltered(false);
        TblRepBand->setFiltered(false);
        TblRepCtrl->setFiltered(false);
        // Edits are settled above; the walk's many reads then share one read of the store.
        ReadScope read(TblReports->database());
        TreeModel->setLabels(txtFldLst);
        // The control table follows the band row again after the walk: the walk passes every band
        // and reads the control rows of none of them.
        TblRepCtrl->setMasterSource(nullptr);
        struct Relink {
            Table *t;
            DataSource *ds;
            ~Relink() {
                try {
                    t->setMasterSource(ds);
                } catch (const std::exception &e) {
                    showStandardException(e);
                }
            }
        } relink{TblRepCtrl, DsRepBand};
        // Reports now, and the bands of the first report, which is selected below; the other
        // reports' bands and every band's controls when they are first needed. A failed read of
        // those bands fails the build; the report stays unread and is read when needed again.
        TreeModel->load(*TblReports);
        if (TreeModel->rowCount() > 0)
            TreeModel->readBands(TreeModel->index(0, 0));
    } catch (...) {
        finish(); // an error in the middle still gives the cursor back and allows the next build
        throw;
    }
    finish();
    if (TreeView1->topLevelCount() > 0)
        TreeView1->setCurrentIndex(TreeView1->topLevelIndex(0));
    else
        Preview->preview()->showSelection(QString(), QString(), QString());
}

void TRepMainForm::setPreviewShown(bool shown) {
    if (shown == Preview->isVisible())
        return;
    if (btnPreview->isChecked() != shown)
        btnPreview->setChecked(shown);
    QList<int> sizes = RxSplitter1->sizes();
    const int extra = 360;
    const bool grow = !isMaximized() && !isFullScreen();
    Preview->setVisible(shown);
    if (shown) {
        if (grow) {
            resize(width() + extra + RxSplitter1->handleWidth(), height());
            // Kept on the screen: a window grown past its edge moves back.
            if (QScreen *s = screen()) {
                const QRect avail = s->availableGeometry();
                const QRect f = frameGeometry();
                if (f.right() > avail.right())
                    move(std::max(avail.left(), x() - (f.right() - avail.right())), y());
            }
        }
        sizes[2] = extra;
        RxSplitter1->setSizes(sizes);
    } else if (grow) {
        resize(std::max(minimumSizeHint().width(), width() - sizes[2] - RxSplitter1->handleWidth()),
               height());
    }
}

bool TRepMainForm::selectNodeByName(const QString &repName, const QString &rbdName, const QString &rctName) {
    // The one place that finds a node by its names; the preview selects through it. A band's
    // controls are read here when they are not read yet. A node the filtered tree does not show
    // is looked for in the full tree, which the filter gives back first.
    if (Filter->isActive() && !TreeView1->reportModel()->findNode(repName, rbdName, rctName, false).isValid())
        Filter->box()->clear();
    ReportTreeModel *model = TreeView1->reportModel();
    const auto findChild = [model](const QModelIndex &parent, auto matches) -> QModelIndex {
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex child = model->index(r, 0, parent);
            if (matches(model->record(child)))
                return child;
        }
        return QModelIndex();
    };
    QModelIndex node = findChild(QModelIndex(), [&](const TvDataType &t) { return t.RepName == repName; });
    if (!node.isValid())
        return false;
    if (!rbdName.isEmpty()) {
        model->readBands(node);
        node = findChild(node, [&](const TvDataType &t) { return t.RbdName == rbdName; });
        if (!node.isValid())
            return false;
        if (!rctName.isEmpty()) {
            model->readControls(node);
            node = findChild(node, [&](const TvDataType &t) { return t.RctName == rctName; });
            if (!node.isValid())
                return false;
        }
    }
    TreeView1->setCurrentIndex(node);
    return TreeView1->currentIndex() == node;
}

void TRepMainForm::Panel3Resize() {
    btnRepEdtMenu->move(qMax(1, Panel3->width() - btnRepEdtMenu->width() - 4), btnRepEdtMenu->y());
}

bool TRepMainForm::eventFilter(QObject *watched, QEvent *event) {
    if (watched == Panel3 && event->type() == QEvent::Resize)
        Panel3Resize();
    return QWidget::eventFilter(watched, event);
}

void TRepMainForm::PmRepEdtExpandClick() {
    if (TreeView1->topLevelCount() == 0)
        return;
    // Every band read first, so the view lays the whole tree out once.
    TreeView1->reportModel()->readAllControls();
    TreeView1->expandAll();
    TreeView1->setCurrentIndex(TreeView1->topLevelIndex(0));
}

void TRepMainForm::PmRepEdtCollapseClick() {
    if (TreeView1->topLevelCount() == 0)
        return;
    TreeView1->setCurrentIndex(TreeView1->topLevelIndex(0));
    TreeView1->collapseAll();
}

} // namespace kvt
