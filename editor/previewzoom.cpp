// Zoom of the page preview, so that small labels can be read: Ctrl++, Ctrl+- and Ctrl+wheel step it,
// Ctrl+0 fits the page to the preview's width again (the default). And the note on a selected
// control that is not printed, placed beside its band so it covers none of it.
#include "editor/pagepreview.h"
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace kvt {

namespace {

constexpr double ZoomStep = 1.25;
constexpr double MinZoom = 0.5;
constexpr double MaxZoom = 8.0;

} // namespace

void PagePreview::setZoom(double zoom) {
    zoom = std::clamp(zoom, MinZoom, MaxZoom);
    if (std::abs(zoom - m_zoom) < 1e-9)
        return;
    m_zoom = zoom;
    refreshNow();
    if (selectedBand())
        scrollToSelection();
    setToolTip(
        QStringLiteral("Click a control to select it; arrow keys move to the next or previous control; "
                       "Ctrl++ and Ctrl+- zoom, Ctrl+0 fits the width (now %1%)")
            .arg(std::lround(m_zoom * 100)));
}

bool PagePreview::zoomKey(QKeyEvent *event) {
    if (!(event->modifiers() & Qt::ControlModifier))
        return false;
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        setZoom(m_zoom * ZoomStep);
        break;
    case Qt::Key_Minus:
        setZoom(m_zoom / ZoomStep);
        break;
    case Qt::Key_0:
        setZoom(1.0);
        break;
    default:
        return false;
    }
    event->accept();
    return true;
}

void PagePreview::wheelEvent(QWheelEvent *event) {
    if (!(event->modifiers() & Qt::ControlModifier) || event->angleDelta().y() == 0) {
        QWidget::wheelEvent(event); // the scroll area scrolls
        return;
    }
    setZoom(event->angleDelta().y() > 0 ? m_zoom * ZoomStep : m_zoom / ZoomStep);
    event->accept();
}

QString PagePreview::noteText() const {
    return QStringLiteral("The selected control is not included: it is not printed");
}

QRectF PagePreview::noteRect() const {
    const reportdef::BandPlace *b = selectedBand();
    if (!b || m_ctrlName.isEmpty() || m_selCtrl >= 0)
        return QRectF();
    const QRectF band = toWidget(b->page, b->outer);
    const QRectF page = pageRect(b->page);
    const int width = std::max(40, int(page.width()) - 8);
    const QRect text = fontMetrics().boundingRect(QRect(0, 0, width - 6, 10000),
                                                  Qt::AlignCenter | Qt::TextWordWrap, noteText());
    QRectF box(0, 0, std::min<double>(width, text.width() + 6), text.height() + 2);
    box.moveLeft(std::max(page.left() + 4, std::min(band.left(), page.right() - 4 - box.width())));
    if (band.bottom() + 2 + box.height() <= page.bottom())
        box.moveTop(band.bottom() + 2);
    else
        box.moveBottom(band.top() - 2);
    return box;
}

} // namespace kvt
