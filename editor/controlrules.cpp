// The rules of a control row: what a post of it keeps true, and what it tells the user.
#include "common/messageservice.h"
#include "common/stdexception.h"
#include "editor/detailpages.h"
#include "editor/repmainfrm.h"
#include "editor/reporttreeview.h"
#include "editor/treefilter.h"
#include "engine/dataset.h"
#include "reportdef/codes.h"
#include <QLabel>

namespace kvt {

void TRepMainForm::TblRepCtrlBeforePost() {
    if (reportdef::isAlwaysIncluded(TblRepCtrl->fieldByName(QStringLiteral("RctName"))->asString()) &&
        !TblRepCtrl->fieldByName(QStringLiteral("RctInclude"))->asBoolean())
        TblRepCtrl->fieldByName(QStringLiteral("RctInclude"))->setAsBoolean(true);
}

void TRepMainForm::TblRepCtrlAfterPost() {
    const int type = TblRepCtrl->fieldByName(QStringLiteral("RctType"))->asInteger();
    if (type != 2 && type != 3)
        return;
    if (TblRepCtrl->fieldByName(QStringLiteral("RctLabelWidth"))->asFloat() > 0.0)
        return;
    messages().beep();
    messages().message(applicationTitle(),
                       QStringLiteral("Warning: Field '") + ctrlPage->LblRctLabelWidth->text() +
                           QStringLiteral("' is <= 0.0, no space for label."),
                       MsgIcon::None);
}

void TRepMainForm::TblRepCtrlRctIncludeChange(bool included) {
    // While a selection saves the row being left, the view already points at the node entered:
    // the image belongs to the node of the row.
    const QModelIndex node = SettlingNode.isValid() ? QModelIndex(SettlingNode) : TreeView1->currentIndex();
    TreeView1->reportModel()->setStateIndex(node, included ? 7 : 5);
    Filter->copyState(node);
}

} // namespace kvt
