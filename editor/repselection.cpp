// The main window's selection: a node chosen in the tree saves the row being left, then shows the
// node's row on its page.
#include "common/messageservice.h"
#include "common/stdexception.h"
#include "datamodule/config.h"
#include "dbwidgets/dbcontrol.h"
#include "dbwidgets/dbedit.h"
#include "dbwidgets/dblookupcombobox.h"
#include "dbwidgets/dbnavigator.h"
#include "dbwidgets/dbradiogroup.h"
#include "editor/detailpages.h"
#include "editor/pagepreview.h"
#include "editor/repmainfrm.h"
#include "editor/reporttreeview.h"
#include "editor/shownnodes.h"
#include "editor/stateimages.h"
#include "editor/treefilter.h"
#include "engine/dataset.h"
#include "engine/session.h"
#include "labels/gui/tabsheet.h"
#include "labels/textcache.h"
#include "reportdef/codes.h"
#include "reportdef/schema.h"
#include <QLabel>
#include <QTabWidget>
namespace kvt {

QString TRepMainForm::quotedFilter(const QString &field, const QString &value) const {
    // Quotes in names are doubled, so every name can be addressed.
    QString v = value;
    v.replace(QLatin1Char('\''), QLatin1String("''"));
    return field + QStringLiteral(" = '") + v + QLatin1Char('\'');
}

void TRepMainForm::TreeView1Changing(const QModelIndex &node, const QModelIndex &leaving) {
    if (TreeBuilding)
        return;
    ReportTreeModel *model = TreeView1->reportModel(); // the full tree or the filtered one
    Table *tables[] = {TblReports, TblRepBand, TblRepCtrl};
    if (model->level(node) > 0) {
        // Pending edits are saved first, while the rows on the pages are still those of the node
        // being left. A row that cannot be saved keeps that node selected, with its look, and its
        // row on the page; the next click on another node tries again.
        SettlingNode = leaving;
        try {
            for (Table *t : tables)
                t->checkBrowseMode();
        } catch (const std::exception &e) {
            SettlingNode = QPersistentModelIndex();
            TreeView1->restoreCurrent(leaving);
            if (alreadyShown(e))
                return;
            throw;
        }
        SettlingNode = QPersistentModelIndex();
    }
    // The view repaints the rows of the old and the new current node itself.
    if (model->level(leaving) > 0) {
        const int state = model->stateIndex(leaving);
        if (state % 2 == 1)
            model->setStateIndex(leaving, state + 1, false);
    }
    if (!node.isValid())
        return;
    if (model->stateIndex(node) % 2 == 0)
        model->setStateIndex(node, model->stateIndex(node) - 1, false);

    if (model->level(node) > 0) {
        const TvDataType record = model->record(node);
        const TvDataType *rec = &record;
        // The pages follow once, after all three tables are narrowed, not after every step.
        for (Table *t : tables)
            t->disableControls();
        struct Enable {
            Table *const *tables;
            bool done = false;
            void now() {
                if (done)
                    return;
                done = true;
                for (int i = 0; i < 3; ++i)
                    tables[i]->enableControls();
            }
            ~Enable() { now(); }
        } enable{tables};
        // Pending edits were saved above, so the reads below and the pages' refresh can share
        // one read of the store.
        ReadScope read(TblReports->database());
        // The three reads first, one after the other, then what the window shows of them.
        TblReports->setFilter(quotedFilter(QStringLiteral("RepName"), rec->RepName));
        TblReports->setFiltered(true);
        int bandType = 0, contentType = 0, ctrlType = 0;
        if (rec->Level >= 2) {
            TblRepBand->setFilter(quotedFilter(QStringLiteral("RbdName"), rec->RbdName));
            TblRepBand->setFiltered(true);
            contentType = TblRepBand->fieldByName(QStringLiteral("RbdContType"))->asInteger();
            bandType = TblRepBand->fieldByName(QStringLiteral("RbdType"))->asInteger();
        }
        if (rec->Level >= 3) {
            TblRepCtrl->setFilter(quotedFilter(QStringLiteral("RctName"), rec->RctName));
            TblRepCtrl->setFiltered(true);
            ctrlType = TblRepCtrl->fieldByName(QStringLiteral("RctType"))->asInteger();
        }
        if (rec->Level <= 1) {
            PageControl1->setCurrentWidget(tsh_Reports);
            tsh_RepCtrl->setTabVisible(false);
            tsh_RepBand->setTabVisible(false);
        } else {
            tsh_RepBand->setTabVisible(true);
            const QString suffix = reportdef::contentSuffix(contentType);
            bandPage->Lbl_B->setText(reportdef::bandTypeText(bandType) + suffix);
            if (rec->Level == 2) {
                PageControl1->setCurrentWidget(tsh_RepBand);
                tsh_RepCtrl->setTabVisible(false);
            } else {
                tsh_RepCtrl->setTabVisible(true);
                PageControl1->setCurrentWidget(tsh_RepCtrl);
                QString caption = RctTypeCaption;
                adaptControlPage(ctrlType);
                if (ctrlType == 1)
                    caption += suffix;
                if (ctrlPage->RdgRctType->title() != caption) // a new title lays the group out again
                    ctrlPage->RdgRctType->setTitle(caption);
                const QString text = model->text(node);
                if (ctrlPage->Ed1->text() != text)
                    ctrlPage->Ed1->setText(text);
            }
        }
        enable.now(); // the pages follow here, still inside the shared read
        PageControl1Change();
        Preview->preview()->showSelection(rec->RepName, rec->Level >= 2 ? rec->RbdName : QString(),
                                          rec->Level >= 3 ? rec->RctName : QString());
    }
    // Whether a report or band has children is known once it is read; an error in the read leaves
    // it unread, to be read when it is needed again.
    model->readBands(node);
    model->readControls(node);
    if (model->rowCount(node) > 0)
        TreeView1->expand(node);
}

void TRepMainForm::adaptControlPage(int type) {
    if (!reportdef::isKnownControlType(type))
        return; // an unknown type keeps what the previous selection set
    struct Adapt {
        bool width, labelWidth, labelFnt, fieldFnt, locked;
    };
    static const Adapt table[] = {
        {false, false, false, false, true}, {true, false, true, true, false},
        {true, true, true, true, false},    {true, true, true, true, false},
        {true, false, false, false, true},  {true, false, true, false, true},
        {true, false, true, false, true},
    };
    const Adapt &a = table[type];
    ctrlPage->EdtRctWidth->setEnabled(a.width);
    ctrlPage->EdtRctLabelWidth->setEnabled(a.labelWidth);
    ctrlPage->EdtRctLabelFnt->setEnabled(a.labelFnt);
    ctrlPage->EdtRctFieldFnt->setEnabled(a.fieldFnt);
    ctrlPage->RdgRctType->setReadOnly(a.locked);
    const QString hint = reportdef::controlTypeDescription(type);
    if (ctrlPage->RdgRctType->toolTip() != hint) // setting a hint always sends an event
        ctrlPage->RdgRctType->setToolTip(hint);
}

void TRepMainForm::PageControl1Change() {
    QWidget *page = PageControl1->currentWidget();
    if (page == tsh_Reports)
        DBNavigator1->setDataSource(DsReports);
    else if (page == tsh_RepBand)
        DBNavigator1->setDataSource(DsRepBand);
    else
        DBNavigator1->setDataSource(DsRepCtrl);
}

} // namespace kvt
