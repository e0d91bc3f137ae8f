/*
 * Draws a scaled, clickable picture of a report's pages from three tables (reports, bands,
 * controls), with the selected band or control highlighted. PagePreview follows the tables through
 * one Link each and the DbEdits through their signals. Changes either lay out again at once
 * (refreshNow) or are merged into one queued refresh (queueRefresh). Reading rows is deferred to a
 * zero-interval timer. relayout copies the stored rows, applies unsaved edit text, lays them out,
 * finds the selection and sizes the widget, and paintEvent draws from that layout. PreviewPanel
 * holds the preview in a scroll area.
 */
#include "editor/pagepreview.h"
#include "common/fldfuncs.h"
#include "common/gui/fontconv.h"
#include "common/messageservice.h"
#include "dbwidgets/dbedit.h"
#include "engine/dataset.h"
#include "engine/session.h"
#include "reportdef/codes.h"
#include "reportdef/schema.h"
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace kvt {

namespace {

/// "1 page", "5 print bands".
QString counted(int n, const char *one, const char *many) {
    // counted(5, "page", "pages") gives "5 pages"; only 1 takes the singular, so 0 gives "0
    // pages".
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

} // namespace

using namespace reportdef;

namespace {

constexpr int Gap = 8;              // pixels between the pages and round them
constexpr double MinTextPixels = 3; // below this a text is shown as a grey bar

// Draws only the sides whose bit is set in mask, so a box can have any subset of its four edges; a
// mask of 0 draws nothing.
void drawSides(QPainter &p, const QRectF &r, int mask) {
    if (mask & FrameTop)
        p.drawLine(r.topLeft(), r.topRight());
    if (mask & FrameRight)
        p.drawLine(r.topRight(), r.bottomRight());
    if (mask & FrameBottom)
        p.drawLine(r.bottomLeft(), r.bottomRight());
    if (mask & FrameLeft)
        p.drawLine(r.topLeft(), r.bottomLeft());
}

} // namespace

// ------------------------------------------------------------------ following the tables

class PagePreview::Link : public DataLink {
public:
    explicit Link(PagePreview *preview) : m_preview(preview) {}
    // A move to another row changes the three tables and many edits at once: one look after all.
    void dataSetChanged() override { m_preview->queueRefresh(); }
    // A field of the current row changed: lay out again straight away. A read is scheduled only if
    // the rows are stale or another report is named.
    void recordChanged(Field *) override { m_preview->refreshNow(); }
    // The state is compared with the one kept from the previous notification. No data set counts
    // as Inactive.
    void stateChanged() override {
        DataSet *ds = dataSet();
        const DataSetState now = ds ? ds->state() : DataSetState::Inactive;
        const bool wasEditing = m_state == DataSetState::Edit || m_state == DataSetState::Insert;
        const bool editing = now == DataSetState::Edit || now == DataSetState::Insert;
        // Kept before acting, so the next notification compares against this state.
        m_state = now;
        // Leaving edit means a post or a cancel: the stored rows may be new.
        if (wasEditing && !editing)
            m_preview->reload();
        else
            m_preview->queueRefresh();
    }

private:
    PagePreview *m_preview;
    DataSetState m_state = DataSetState::Inactive;
};

PagePreview::PagePreview(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PagePreview"));
    setAccessibleName(QStringLiteral("Page preview"));
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(
        QStringLiteral("Click a control to select it; arrow keys move to the next or previous control"));
    // A single-shot timer with interval 0 fires once the current events are handled. Restarting it
    // while it is active gives one read, not several. Rows are read before relayout, and a scroll
    // waiting for those rows runs last.
    m_readTimer = new QTimer(this);
    m_readTimer->setSingleShot(true);
    m_readTimer->setInterval(0);
    connect(m_readTimer, &QTimer::timeout, this, [this] {
        readRows();
        relayout();
        if (m_scrollPending)
            scrollToSelection();
    });
}

PagePreview::~PagePreview() = default;

// Each table gets its own DataSource, parented to this widget, and a Link. The old links are
// dropped first, so only the new tables are followed.
void PagePreview::setTables(Table *reports, Table *bands, Table *controls) {
    m_source.setTables(reports, bands, controls);
    m_links.clear();
    for (Table *t : {reports, bands, controls}) {
        auto *source = new DataSource(this);
        source->setDataSet(t);
        auto link = std::make_unique<Link>(this);
        link->setDataSource(source);
        m_links.push_back(std::move(link));
    }
    reload();
}

// Edits are appended, so several pages can be watched. relayout applies the text of every
// collected edit. Text typed by the user lays out at once.
void PagePreview::watchEdits(QWidget *page) {
    for (DbEdit *e : page->findChildren<DbEdit *>()) {
        m_edits << e;
        connect(e, &QLineEdit::textEdited, this, [this] { refreshNow(); });
        // Escape brings the field's value back without an edit signal, and marks the edit unmodified
        // only after the text is set: looked at once the key is done.
        connect(e, &QLineEdit::textChanged, this, [this] { queueRefresh(); });
    }
}

void PagePreview::setSelectNode(
    std::function<void(const QString &, const QString &, const QString &)> select) {
    m_select = std::move(select);
}

// A scroll is asked for only when one of the three names changes; showing the same node again does
// not move the view. While a read is pending, the timer's handler scrolls after the rows are in.
void PagePreview::showSelection(const QString &report, const QString &band, const QString &control) {
    const bool moved = report != m_repName || band != m_bandName || control != m_ctrlName;
    m_repName = report;
    m_bandName = band;
    m_ctrlName = control;
    if (moved)
        m_scrollPending = true;
    refreshNow();
    if (m_scrollPending && !readPending())
        scrollToSelection();
}

// m_stale stays set until a read runs. A hidden preview that cannot start the timer still reads
// once refreshNow sees the flag on show.
void PagePreview::reload() {
    m_stale = true;
    scheduleRead();
}

bool PagePreview::readPending() const {
    return m_readTimer->isActive();
}

void PagePreview::scheduleRead() {
    // Not inside the notification that asked for it: the table may be in the middle of a post.
    if (isVisible())
        m_readTimer->start();
}

// ------------------------------------------------------------------ rows

void PagePreview::readRows() {
    // m_readName records which report m_stored holds; relayout uses the stored rows only while it
    // equals m_repName. m_source.read also fills m_error.
    m_stale = false;
    m_readName = m_repName;
    m_stored = m_source.read(m_repName, m_error);
}

// Lays out right away even when a read is scheduled. For another report, relayout keeps the old
// drawing; for stale rows of the same report, it draws now and again after the read.
void PagePreview::refreshNow() {
    if (!isVisible())
        return; // done when shown
    if (m_stale || m_readName != m_repName)
        scheduleRead();
    relayout();
}

void PagePreview::queueRefresh() {
    // One look for everything that changes before the events are next handled; a hidden preview
    // catches up when it is shown.
    if (m_refreshQueued || !isVisible())
        return;
    // At most one queued refresh is pending. The flag is cleared inside the call, before
    // refreshing, so a change made during the refresh can queue another.
    m_refreshQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refreshQueued = false;
            refreshNow();
        },
        Qt::QueuedConnection);
}

void PagePreview::relayout() {
    // Another report's rows are on their way: the old drawing stays until they are read.
    if (m_readName != m_repName)
        return;
    ++m_layouts;
    // Starts from a fresh copy of the stored rows each time, so edit text applied by an earlier
    // layout does not pile up.
    m_report = m_stored;
    m_source.applyEdits(m_report, m_edits);
    m_layout = layoutReport(m_report);
    // Runs after layoutReport, because the selection indices point into m_layout.bands.
    findSelection();
    updateSize();
    // For example: "Report Sales, 2 pages, 5 print bands; selected control Total".
    QString what;
    if (m_report.name.isEmpty())
        what = QStringLiteral("No report");
    else
        what = QStringLiteral("Report %1, %2, %3")
                   .arg(m_report.name, counted(m_layout.pageCount, "page", "pages"),
                        counted(int(m_report.bands.size()), "print band", "print bands"));
    if (const ControlPlace *c = selectedControl())
        what += QStringLiteral("; selected control %1")
                    .arg(m_report.bands[size_t(m_layout.bands[size_t(m_selBand)].band)]
                             .controls[size_t(c->control)]
                             .name);
    else if (const BandPlace *b = selectedBand()) {
        what += QStringLiteral("; selected print band %1").arg(m_report.bands[size_t(b->band)].name);
        // The band was found, but the named control got no place in its layout.
        if (!m_ctrlName.isEmpty())
            what += QStringLiteral("; control %1 is not included").arg(m_ctrlName);
    }
    if (accessibleDescription() != what)
        setAccessibleDescription(what);
    update();
}

// m_selBand indexes m_layout.bands (placed bands), not m_report.bands, and the first placed band
// with the name wins. m_selCtrl becomes the last matching index among that band's placed controls.
// If the band is found but the control is not, only the band is selected; if nothing matches, both
// stay -1.
void PagePreview::findSelection() {
    m_selBand = m_selCtrl = -1;
    if (m_bandName.isEmpty())
        return;
    for (size_t i = 0; i < m_layout.bands.size(); ++i) {
        const BandPlace &bp = m_layout.bands[i];
        if (m_report.bands[size_t(bp.band)].name != m_bandName)
            continue;
        m_selBand = int(i);
        if (m_ctrlName.isEmpty())
            return;
        for (size_t k = 0; k < bp.controls.size(); ++k)
            if (m_report.bands[size_t(bp.band)].controls[size_t(bp.controls[k].control)].name == m_ctrlName)
                m_selCtrl = int(k);
        return;
    }
}

const BandPlace *PagePreview::selectedBand() const {
    return m_selBand >= 0 ? &m_layout.bands[size_t(m_selBand)] : nullptr;
}

const ControlPlace *PagePreview::selectedControl() const {
    const BandPlace *b = selectedBand();
    return b && m_selCtrl >= 0 ? &b->controls[size_t(m_selCtrl)] : nullptr;
}

// ------------------------------------------------------------------ geometry

void PagePreview::updateSize() {
    // Fit is the parent's width; the parent is the scroll area's viewport. At zoom 1 a page fills
    // it, less one Gap each side. Width 316, Gap 8, page width 600: scale (316-16)/600 = 0.5,
    // widget width max(316, 300+16) = 316. The scale never drops below 0.05.
    const int fit = parentWidget() ? parentWidget()->width() : width();
    const QSizeF page = m_layout.page;
    m_scale = std::max(0.05, m_zoom * double(fit - 2 * Gap) / page.width());
    const int w = std::max(fit, int(std::ceil(page.width() * m_scale)) + 2 * Gap);
    const int pages = m_report.name.isEmpty() ? 0 : m_layout.pageCount;
    // Each page takes its scaled height plus a Gap, with one more Gap at the end. Page height 848
    // at scale 0.5 with 2 pages: 2*(424+8)+8 = 872. With no report, the height is 16.
    const int h = std::max(Gap * 2, int(std::ceil(pages * (page.height() * m_scale + Gap) + Gap)));
    if (size() == QSize(w, h))
        return;
    // A scroll is made only when the width changes and a band is selected.
    const bool rescaled = w != width();
    resize(w, h);
    // Drawn at another scale, the selection would be somewhere else on the screen.
    if (rescaled && selectedBand())
        scrollToSelection();
}

QSize PagePreview::sizeHint() const {
    return QSize(300, 420);
}

// Pages are centred horizontally and stacked with a Gap above each: page n starts at Gap +
// n*(scaled height + Gap).
QRectF PagePreview::pageRect(int page) const {
    const QSizeF s = m_layout.page * m_scale;
    return QRectF((width() - s.width()) / 2, Gap + page * (s.height() + Gap), s.width(), s.height());
}

// r is in the layout's page units; it is scaled, then offset by that page's top-left corner.
QRectF PagePreview::toWidget(int page, const QRectF &r) const {
    const QPointF o = pageRect(page).topLeft();
    return QRectF(o.x() + r.x() * m_scale, o.y() + r.y() * m_scale, r.width() * m_scale,
                  r.height() * m_scale);
}

void PagePreview::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    update();
}

void PagePreview::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    refreshNow();
}

void PagePreview::scrollToSelection() {
    // The preview's parent is the viewport, and its grandparent is the QScrollArea. Without one,
    // nothing happens and m_scrollPending stays set for a later try.
    auto *area = parentWidget() ? qobject_cast<QScrollArea *>(parentWidget()->parentWidget()) : nullptr;
    const BandPlace *b = selectedBand();
    if (!area)
        return;
    m_scrollPending = false;
    if (!b) { // a report: its first page
        area->verticalScrollBar()->setValue(0);
        return;
    }
    const ControlPlace *c = selectedControl();
    const QRectF r = toWidget(b->page, c ? c->frame : b->frame);
    // The margins are half the rect plus a Gap, so the whole frame and a gap round it show when
    // they fit.
    area->ensureVisible(int(r.center().x()), int(r.center().y()), int(r.width() / 2) + Gap,
                        int(r.height() / 2) + Gap);
}

// ------------------------------------------------------------------ drawing

void PagePreview::paintEvent(QPaintEvent *event) {
    ++m_paints;
    QPainter p(this);
    const QPalette &pal = palette();
    const QRect exposed = event->rect();
    p.fillRect(exposed, pal.color(QPalette::Dark));
    // An error message takes the place of the pages, even when a report is named.
    if (!m_error.isEmpty() || m_report.name.isEmpty()) {
        p.setPen(pal.color(QPalette::BrightText));
        p.drawText(rect().adjusted(Gap, Gap, -Gap, -Gap), Qt::AlignTop | Qt::AlignHCenter | Qt::TextWordWrap,
                   m_error.isEmpty() ? QStringLiteral("No report selected") : m_error);
        return;
    }
    const QColor ink(Qt::black);
    const QColor guide(150, 170, 200);
    QColor highlight = pal.color(QPalette::Active, QPalette::Highlight);
    QColor highlightFill = highlight;
    highlightFill.setAlpha(50);
    const QColor fieldFill(232, 236, 242);
    const QColor placeholder(110, 110, 110);

    for (int page = 0; page < m_layout.pageCount; ++page) {
        const QRectF pr = pageRect(page);
        // The page is widened by the 3-pixel shadow offset, so an exposed shadow alone still
        // repaints its page.
        if (!pr.adjusted(0, 0, 3, 3).intersects(exposed))
            continue;
        p.fillRect(pr.translated(3, 3), pal.color(QPalette::Shadow));
        p.fillRect(pr, Qt::white);
        // Pen width 0 is cosmetic: one pixel at any scale.
        QPen dashed(guide, 0, Qt::DashLine);
        p.setPen(dashed);
        p.setBrush(Qt::NoBrush);
        p.drawRect(toWidget(page, m_layout.printable));
    }

    const QRectF clip = QRectF(exposed);
    for (size_t bi = 0; bi < m_layout.bands.size(); ++bi) {
        const BandPlace &bp = m_layout.bands[bi];
        const QRectF outer = toWidget(bp.page, bp.outer);
        if (!outer.intersects(clip))
            continue;
        const PreviewBand &band = m_report.bands[size_t(bp.band)];
        const QRectF frame = toWidget(bp.page, bp.frame);
        const bool selected = int(bi) == m_selBand;
        // Each band is clipped to its own page, so an outer rect reaching past the page does not
        // draw into the gap or onto the next page.
        p.save();
        p.setClipRect(pageRect(bp.page));
        if (selected) {
            p.fillRect(outer, highlightFill);
            p.setPen(QPen(highlight, 0, Qt::SolidLine));
            p.drawRect(outer);
        } else {
            p.setPen(QPen(guide, 0, Qt::DotLine));
            p.drawRect(outer);
        }
        p.setPen(QPen(ink, 0));
        drawSides(p, frame, band.box);

        for (size_t ci = 0; ci < bp.controls.size(); ++ci) {
            const ControlPlace &cp = bp.controls[ci];
            const QRectF f = toWidget(bp.page, cp.frame);
            if (!f.intersects(clip))
                continue;
            const PreviewControl &c = band.controls[size_t(cp.control)];
            // Types 1 to 6 are drawn normally; any other type gets a red dashed outline.
            const bool known = c.type >= 1 && c.type <= 6;
            // The place of every control, also of one without a frame.
            p.setPen(QPen(known ? guide : QColor(200, 0, 0), 0, known ? Qt::DotLine : Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(f);
            const QRectF fieldR = toWidget(bp.page, cp.field);
            if (!cp.field.isEmpty())
                p.fillRect(fieldR, fieldFill);
            if (c.type == 4) {
                p.setPen(QPen(placeholder, 0));
                p.drawLine(f.topLeft(), f.bottomRight());
                p.drawLine(f.topRight(), f.bottomLeft());
            }
            const auto drawText = [&](const QRectF &r, const QString &fontSpec, const QString &s, int flags,
                                      const QColor *colour) {
                if (r.isEmpty() || s.isEmpty())
                    return;
                const FontDesc d = m_source.fonts().desc(fontSpec);
                // A size of 0 or less counts as 8. At 8 and scale 0.3, px is 2.4, below
                // MinTextPixels, so a grey bar is drawn instead: min(width, length*1.32) wide and
                // 1.2 high.
                const double px = (d.size > 0 ? d.size : 8) * m_scale;
                if (px < MinTextPixels) {
                    const double w = std::min(r.width(), s.size() * px * 0.55);
                    const double x = (flags & Qt::AlignRight) ? r.right() - w : r.left();
                    p.fillRect(QRectF(x, r.center().y() - px / 4, w, std::max(0.5, px / 2)), placeholder);
                    return;
                }
                p.setFont(m_source.fonts().font(fontSpec, m_scale));
                p.setPen(colour ? *colour : toQColor(d.color));
                p.drawText(r, flags | Qt::TextSingleLine, s);
            };
            // Type 3 labels are right-aligned, which also places the grey bar at the right.
            const int labelAlign = (c.type == 3 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop;
            if (c.type == 6) {
                // A text file: its name, then lines standing for its text.
                const double line = lineHeight(c.labelPoints) * m_scale;
                drawText(QRectF(f.left(), f.top(), f.width(), line), c.labelFont, c.label, labelAlign,
                         nullptr);
                p.setPen(QPen(placeholder, 0, Qt::DotLine));
                for (double y = f.top() + line * 1.5; y < f.bottom(); y += line)
                    p.drawLine(QPointF(f.left() + 1, y), QPointF(f.right() - 1, y));
            } else {
                drawText(toWidget(bp.page, cp.label), c.labelFont, c.label, labelAlign, nullptr);
            }
            // The field shows the control's display name in grey, not data.
            if (!cp.field.isEmpty())
                drawText(fieldR.adjusted(1, 0, -1, 0), c.fieldFont, controlDisplayName(c.name),
                         Qt::AlignLeft | Qt::AlignTop, &placeholder);
            p.setPen(QPen(ink, 0));
            drawSides(p, f, c.box);
            // Drawn after the control's contents, so the highlight lies on top of them.
            if (selected && int(ci) == m_selCtrl) {
                p.fillRect(f, highlightFill);
                p.setPen(QPen(highlight, 2));
                p.setBrush(Qt::NoBrush);
                p.drawRect(f.adjusted(-1, -1, 1, 1));
            }
        }
        p.restore();
    }
    if (const QRectF box = noteRect(); !box.isEmpty()) {
        // The selected control has no place: say why beside its band.
        p.setFont(font());
        p.fillRect(box, pal.color(QPalette::ToolTipBase));
        p.setPen(pal.color(QPalette::ToolTipText));
        p.drawRect(box);
        p.drawText(box.adjusted(3, 1, -3, -1), Qt::AlignCenter | Qt::TextWordWrap, noteText());
    }
    if (hasFocus()) {
        p.setPen(QPen(highlight, 1, Qt::DotLine));
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

// ------------------------------------------------------------------ choosing a node

void PagePreview::selectAt(int band, int control) {
    // band indexes m_layout.bands. An out-of-range control leaves the control name empty, so the
    // band itself is chosen.
    if (!m_select || band < 0 || band >= int(m_layout.bands.size()))
        return;
    const BandPlace &bp = m_layout.bands[size_t(band)];
    const PreviewBand &b = m_report.bands[size_t(bp.band)];
    QString ctrl;
    if (control >= 0 && control < int(bp.controls.size()))
        ctrl = b.controls[size_t(bp.controls[size_t(control)].control)].name;
    m_select(m_report.name, b.name, ctrl);
}

void PagePreview::mousePressEvent(QMouseEvent *event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton || m_report.name.isEmpty())
        return;
    const QPointF at = event->position();
    for (int page = 0; page < m_layout.pageCount; ++page) {
        const QRectF pr = pageRect(page);
        if (!pr.contains(at))
            continue;
        // Converted to page-local layout units for hitTest. A click outside every page does
        // nothing.
        const QPointF local((at.x() - pr.left()) / m_scale, (at.y() - pr.top()) / m_scale);
        const PreviewHit hit = hitTest(m_layout, page, local);
        // On a page but in no band: the report itself is chosen.
        if (hit.band < 0) {
            m_select(m_report.name, QString(), QString());
            return;
        }
        // hit.band indexes m_report.bands; it is mapped back to the placed band and its placed
        // control index.
        for (size_t i = 0; i < m_layout.bands.size(); ++i) {
            const BandPlace &bp = m_layout.bands[i];
            if (bp.band != hit.band)
                continue;
            int control = -1;
            for (size_t k = 0; k < bp.controls.size(); ++k)
                if (bp.controls[k].control == hit.control)
                    control = int(k);
            selectAt(int(i), control);
            return;
        }
    }
}

// Steps through all placed controls in one flat list. With no control selected, a forward step
// starts at the first and a backward step at the last. With 3 controls and current 2, +1 clamps to
// 2, so nothing is chosen again.
void PagePreview::moveSelection(int step, bool toEnd) {
    // Every placed control in print order, band by band.
    std::vector<std::pair<int, int>> all;
    int current = -1;
    for (size_t b = 0; b < m_layout.bands.size(); ++b)
        for (size_t c = 0; c < m_layout.bands[b].controls.size(); ++c) {
            if (int(b) == m_selBand && int(c) == m_selCtrl)
                current = int(all.size());
            all.emplace_back(int(b), int(c));
        }
    if (all.empty())
        return;
    int next;
    if (toEnd)
        next = step < 0 ? 0 : int(all.size()) - 1;
    else if (current < 0)
        next = step < 0 ? int(all.size()) - 1 : 0;
    else
        next = std::clamp(current + step, 0, int(all.size()) - 1);
    if (next != current)
        selectAt(all[size_t(next)].first, all[size_t(next)].second);
}

void PagePreview::keyPressEvent(QKeyEvent *event) {
    // Zoom keys are handled first, so they are not taken as moves.
    if (zoomKey(event))
        return;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        moveSelection(-1, false);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        moveSelection(1, false);
        break;
    case Qt::Key_Home:
        moveSelection(-1, true);
        break;
    case Qt::Key_End:
        moveSelection(1, true);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Only the keys handled here are accepted; all others go to QWidget.
    event->accept();
}

// ------------------------------------------------------------------ panel

PreviewPanel::PreviewPanel(QWidget *parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("PreviewPanel"));
    setAccessibleName(QStringLiteral("Page preview pane"));
    // The preview sizes itself in updateSize, so the scroll area must not resize it.
    setWidgetResizable(false);
    // Needed only when the pages are zoomed in beyond the panel's width.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Always there, so the pages keep their width when they grow longer than the panel.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::NoFocus);
    setBackgroundRole(QPalette::Dark);
    m_preview = new PagePreview;
    setWidget(m_preview);
}

bool PreviewPanel::viewportEvent(QEvent *event) {
    // The pages are as wide as the viewport, which is placed after the panel's own resize.
    if (event->type() == QEvent::Resize)
        m_preview->refreshNow();
    return QScrollArea::viewportEvent(event);
}

} // namespace kvt
