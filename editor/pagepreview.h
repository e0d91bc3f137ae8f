#pragma once
// The page preview: the selected report's pages drawn without data, its bands and their controls where
// a print would place them (reportdef/previewlayout.h), in their stored fonts and frames. The rows come
// from reads of its own, so the editor's tables keep their filters, record and pending edit; what is
// in edit, also text typed and not yet written to its field, is shown from the tables and their edits.
#include "editor/previewsource.h"
#include "reportdef/previewlayout.h"
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <memory>

class QTimer;

namespace kvt {

class DataSource;
class DbEdit;
class Query;
class Table;

/// The drawing of the pages, one below the other, as wide as its scroll area.
class PagePreview : public QWidget {
    Q_OBJECT
public:
    explicit PagePreview(QWidget *parent = nullptr);
    ~PagePreview() override;

    /// The editor's tables and their sources: rows in edit are shown with their values in edit.
    void setTables(Table *reports, Table *bands, Table *controls);
    /// Text typed into the data-aware edits of page is shown at once, before it reaches its field.
    void watchEdits(QWidget *page);
    /// Called with report, band and control name (empty below the level clicked) on a click on the
    /// preview, or on a move by the arrow keys.
    void setSelectNode(std::function<void(const QString &, const QString &, const QString &)> select);

    /// The selected node: report, band (empty for a report) and control (empty for a report or band).
    void showSelection(const QString &report, const QString &band, const QString &control);
    /// Reads the rows again (at the next turn of the event loop).
    void reload();

    const reportdef::PreviewReport &report() const { return m_report; }
    const reportdef::PageLayout &pageLayout() const { return m_layout; }
    /// Pixels per point, and where page n lies in the widget.
    double scale() const { return m_scale; }
    /// Zoom against the page's fitting the preview's width (1, the default). Ctrl++, Ctrl+-, Ctrl+0
    /// (fit the width again) and Ctrl+wheel on the preview set it (previewzoom.cpp).
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    /// Where the note on a selected control that is not printed is drawn (empty when there is none):
    /// below its band, or above it when the page has no room below, wrapped to the page's width.
    QRectF noteRect() const;
    QRectF pageRect(int page) const;
    /// A place of the layout (points on its page) in the widget.
    QRectF toWidget(int page, const QRectF &r) const;
    /// The place of the selected band and control in the layout, or null.
    const reportdef::BandPlace *selectedBand() const;
    const reportdef::ControlPlace *selectedControl() const;
    /// Rows read and layouts made since the preview was created (for tests and the benchmark).
    int readCount() const { return m_source.readCount(); }
    int paintCount() const { return m_paints; }
    int layoutCount() const { return m_layouts; }

    /// True while a read of the rows waits for the event loop.
    bool readPending() const;
    /// Recomputes the shown values and the layout now (what a keystroke does).
    void refreshNow();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Link;
    void scheduleRead();
    void queueRefresh();
    void readRows();
    void relayout();
    void updateSize();
    void findSelection();
    void selectAt(int band, int control);
    void moveSelection(int step, bool toEnd);
    void scrollToSelection();
    /// The zoom keys; true when the key was one.
    bool zoomKey(QKeyEvent *event);
    QString noteText() const;

    PreviewSource m_source;
    std::vector<std::unique_ptr<Link>> m_links;
    QList<QPointer<DbEdit>> m_edits;
    std::function<void(const QString &, const QString &, const QString &)> m_select;
    QTimer *m_readTimer = nullptr;

    QString m_repName, m_bandName, m_ctrlName;
    QString m_readName; // the report whose rows m_stored holds
    bool m_stale = true;
    QString m_error;                   // why the rows could not be read, shown in place of the pages
    reportdef::PreviewReport m_stored; // as read from the store
    reportdef::PreviewReport m_report; // with the values in edit
    reportdef::PageLayout m_layout;
    int m_selBand = -1, m_selCtrl = -1; // indexes into m_layout.bands and its controls
    bool m_scrollPending = false;       // the selection moved and is to be scrolled into view
    bool m_refreshQueued = false;       // one refresh waits for the event loop
    double m_scale = 0.5;
    double m_zoom = 1.0;
    int m_paints = 0;
    int m_layouts = 0;
};

/// The preview in a scroll area of its own, to be shown beside the detail pages.
class PreviewPanel : public QScrollArea {
    Q_OBJECT
public:
    explicit PreviewPanel(QWidget *parent = nullptr);
    PagePreview *preview() const { return m_preview; }

protected:
    bool viewportEvent(QEvent *event) override;

private:
    PagePreview *m_preview;
};

} // namespace kvt
