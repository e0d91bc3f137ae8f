// The main window's tables, queries and data sources, and the links between them and the pages.
#include "common/messageservice.h"
#include "common/stdexception.h"
#include "datamodule/config.h"
#include "dbwidgets/dbcontrol.h"
#include "dbwidgets/dbedit.h"
#include "dbwidgets/dblookupcombobox.h"
#include "dbwidgets/dbnavigator.h"
#include "editor/detailpages.h"
#include "editor/helptopics.h"
#include "editor/pagepreview.h"
#include "editor/repmainfrm.h"
#include "editor/reporttree.h"
#include "editor/treefilter.h"
#include "engine/dataset.h"
#include "engine/session.h"
#include "labels/gui/formsetup.h"
#include "labels/gui/tabsheet.h"
#include "labels/textcache.h"
#include "reportdef/codes.h"
#include "reportdef/schema.h"
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
namespace kvt {

namespace {

Table *newTable(QObject *owner, const char *name, const char *tableName) {
    auto *t = new Table(owner, QString::fromLatin1(name));
    t->setDatabaseName(QStringLiteral("MyDatabase"));
    t->setSessionName(QStringLiteral("MySession"));
    t->setTableName(QString::fromLatin1(tableName));
    return t;
}

DataSource *newSource(QObject *owner, const char *name, DataSet *ds) {
    auto *s = new DataSource(owner, QString::fromLatin1(name));
    s->setDataSet(ds);
    return s;
}

} // namespace

void TRepMainForm::createData() {
    TblRepCat = newTable(this, "TblRepCat", "RepCat.DB");
    TblReports = newTable(this, "TblReports", "Reports.DB");
    TblRepBand = newTable(this, "TblRepBand", "RepBand.DB");
    TblRepCtrl = newTable(this, "TblRepCtrl", "RepCtrl.DB");
    QryRepCtrl = new Query(this, QStringLiteral("QryRepCtrl"));
    QryRepCtrl->setDatabaseName(QStringLiteral("MyDatabase"));
    QryRepCtrl->setSessionName(QStringLiteral("MySession"));
    QryRepCtrl->setSql({reportdef::controlQuerySql()});
    QryRepCtrl->setUniDirectional(true); // the tree reads each band's controls once, forward
    TreeModel->setControlQuery(QryRepCtrl);
    QryRepBand = new Query(this, QStringLiteral("QryRepBand"));
    QryRepBand->setDatabaseName(QStringLiteral("MyDatabase"));
    QryRepBand->setSessionName(QStringLiteral("MySession"));
    QryRepBand->setSql({reportdef::bandQuerySql()});
    QryRepBand->setUniDirectional(true); // the tree reads each report's bands once, forward
    TreeModel->setBandQuery(QryRepBand);
    DsRepCat = newSource(this, "DsRepCat", TblRepCat);
    DsReports = newSource(this, "DsReports", TblReports);
    DsRepBand = newSource(this, "DsRepBand", TblRepBand);
    DsRepCtrl = newSource(this, "DsRepCtrl", TblRepCtrl);

    TblReports->setMasterSource(DsRepCat);
    TblReports->setMasterFields(QStringLiteral("RepCatName"));
    TblReports->setIndexName(QStringLiteral("RepCatName"));
    TblRepBand->setMasterSource(DsReports);
    TblRepBand->setMasterFields(QStringLiteral("RepName"));
    TblRepBand->setIndexFieldNames(QStringLiteral("RepName"));
    TblRepCtrl->setMasterSource(DsRepBand);
    TblRepCtrl->setMasterFields(QStringLiteral("RepName;RctGroup"));
    TblRepCtrl->setIndexFieldNames(QStringLiteral("RepName;RctGroup"));
    // The query's parameters are set from the band whose controls are read, not from the band row
    // shown: bands are read when they are first needed, long after the walk of the bands.

    TblRepCtrl->beforePost = [this](DataSet &) { TblRepCtrlBeforePost(); };
    TblRepCtrl->afterPost = [this](DataSet &) {
        Filter->invalidate(); // the filter reads the inclusion anew
        TblRepCtrlAfterPost();
    };
    TblRepCtrl->setFieldChangeHandler(QStringLiteral("RctInclude"),
                                      [this](Field &f) { TblRepCtrlRctIncludeChange(f.asBoolean()); });

    cmbRepCat->setListSource(DsRepCat);
    cmbRepCat->setKeyField(QStringLiteral("RepCatName"));
    cmbRepCat->setListField(QStringLiteral("RepCatName"));
    connect(cmbRepCat, &DbLookupComboBox::clicked, this, [this] { guarded([this] { cmbRepCatClick(); }); });
    // A row that cannot be saved keeps its category, its tree and its page, as it keeps its node.
    cmbRepCat->setBeforeMove([this] {
        for (Table *t : {TblReports, TblRepBand, TblRepCtrl})
            t->checkBrowseMode();
    });

    DBNavigator1->setDataSource(DsRepCtrl);
    // Whichever page is typed into, the message names the level that is empty.
    const auto nothingToEdit = [this] {
        if (!TblReports->isOpen() || TblReports->isEmpty())
            return QStringLiteral("The category '%1' has no reports, so there is nothing here to edit")
                .arg(cmbRepCat->currentText());
        if (TblRepBand->isEmpty())
            return QStringLiteral("The report has no print bands, so there is nothing here to edit");
        return QStringLiteral("The print band has no controls, so there is nothing here to edit");
    };
    for (DataSource *ds : {DsReports, DsRepBand, DsRepCtrl})
        setNoRecordText(ds, nothingToEdit);

    tsh_Reports = new TabSheet(PageControl1);
    tsh_Reports->setObjectName(QStringLiteral("tsh_Reports"));
    tsh_RepBand = new TabSheet(PageControl1);
    tsh_RepBand->setObjectName(QStringLiteral("tsh_RepBand"));
    tsh_RepCtrl = new TabSheet(PageControl1);
    tsh_RepCtrl->setObjectName(QStringLiteral("tsh_RepCtrl"));
    PageControl1->addTab(tsh_Reports, QStringLiteral("Report Layout"));
    PageControl1->addTab(tsh_RepBand, QStringLiteral("Print Band"));
    PageControl1->addTab(tsh_RepCtrl, QStringLiteral("Field/Label/Image"));
    for (TabSheet *s : {tsh_Reports, tsh_RepBand, tsh_RepCtrl})
        new QVBoxLayout(s);
    reportPage = new ReportPage(DsReports, tsh_Reports);
    bandPage = new BandPage(DsRepBand, tsh_RepBand);
    ctrlPage = new ControlPage(DsRepCtrl, tsh_RepCtrl);
    // Below the size that shows a page whole, the page scrolls.
    tsh_Reports->layout()->addWidget(addScrollArea(reportPage, "ScrollBox1"));
    tsh_RepBand->layout()->addWidget(addScrollArea(bandPage, "ScrollBox2"));
    tsh_RepCtrl->layout()->addWidget(addScrollArea(ctrlPage, "ScrollBox3"));
    for (TabSheet *s : {tsh_Reports, tsh_RepBand, tsh_RepCtrl})
        s->layout()->setContentsMargins(0, 0, 0, 0);
    PageControl1->setCurrentWidget(tsh_RepCtrl);
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });

    // Made after the pages, so Tab reaches the page's fields before the preview's button and pane.
    btnPreview = new QToolButton(Panel4);
    btnPreview->setText(QStringLiteral("Preview"));
    btnPreview->setCheckable(true);
    btnPreview->setAutoRaise(true);
    btnPreview->setGeometry(240, 2, 80, 25);
    btnPreview->setAccessibleName(QStringLiteral("Show page preview"));
    btnPreview->setToolTip(QStringLiteral("Show or hide the page preview (Ctrl+Shift+P)"));
    btnPreview->setProperty(HelpTopicProperty,
                            QStringLiteral("preview")); // named, captioning would look it up
    connect(btnPreview, &QToolButton::toggled, this, [this](bool on) { setPreviewShown(on); });
    auto *previewKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), this);
    connect(previewKey, &QShortcut::activated, btnPreview, &QToolButton::toggle);
    Preview = new PreviewPanel(this);
    Preview->hide();
    RxSplitter1->addWidget(Preview);
    RxSplitter1->setCollapsible(2, false);
    RxSplitter1->setStretchFactor(2, 1);

    PagePreview *pv = Preview->preview();
    pv->setTables(TblReports, TblRepBand, TblRepCtrl);
    for (QWidget *page : {static_cast<QWidget *>(reportPage), static_cast<QWidget *>(bandPage),
                          static_cast<QWidget *>(ctrlPage)})
        pv->watchEdits(page);
    pv->setSelectNode([this](const QString &rep, const QString &band, const QString &ctrl) {
        guarded([&] { selectNodeByName(rep, band, ctrl); });
    });

    // A click, or one of the edit's open keys, opens the dialog.
    for (auto opened : {&DbEdit::clicked, &DbEdit::openRequested}) {
        connect(ctrlPage->EdtRctLabelFnt, opened, this,
                [this] { EdtRctFontClick(ctrlPage->EdtRctLabelFnt); });
        connect(ctrlPage->EdtRctFieldFnt, opened, this,
                [this] { EdtRctFontClick(ctrlPage->EdtRctFieldFnt); });
        connect(bandPage->EdtRbdBox, opened, this, [this] { EdtFrameBoxClick(bandPage->EdtRbdBox); });
        connect(ctrlPage->EdtRctBox, opened, this, [this] { EdtFrameBoxClick(ctrlPage->EdtRctBox); });
    }
}

} // namespace kvt
