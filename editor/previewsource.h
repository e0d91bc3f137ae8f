#pragma once
// What the page preview shows, read from the store in reads of its own (so the editor's tables keep
// their filters, record and pending edit), with the values in edit laid over it.
#include "common/fontdesc.h"
#include "reportdef/previewlayout.h"
#include <QFont>
#include <QHash>
#include <QList>
#include <QPointer>
#include <memory>

namespace kvt {

class DbEdit;
class Query;
class Table;

/// Fonts of stored font strings (face,size,styles,colour), read once each. A malformed string gives
/// the font that fldStrToFont falls back to, without the messages the font editor shows for it.
class PreviewFonts {
public:
    FontDesc desc(const QString &fontSpec);
    /// The font at a pixel size for points at scale (pixels per point).
    QFont font(const QString &fontSpec, double scale);

private:
    QHash<QString, FontDesc> m_descs;
    QHash<QString, QFont> m_fonts;
    double m_scale = 0;
};

/// The rows of the report shown: read by report, band group and control, then overlaid with what is
/// in edit in the editor's tables and typed into their edits.
class PreviewSource {
public:
    PreviewSource();
    ~PreviewSource();

    /// The editor's tables; the reads go to their database.
    void setTables(Table *reports, Table *bands, Table *controls);
    /// The stored rows of a report with its bands and controls (one read per band group). Empty for
    /// no report or closed tables; a failed read gives an empty report and says why in error, a
    /// read that succeeds clears it.
    reportdef::PreviewReport read(const QString &repName, QString &error);
    /// Lays the rows in edit and the text typed into edits (not yet in its field) over r.
    void applyEdits(reportdef::PreviewReport &r, const QList<QPointer<DbEdit>> &edits);
    PreviewFonts &fonts() { return m_fonts; }
    /// Reads made so far (for tests and the benchmark).
    int readCount() const { return m_reads; }

private:
    Table *m_tables[3] = {nullptr, nullptr, nullptr};
    std::unique_ptr<Query> m_repQuery, m_bandQuery, m_ctrlQuery;
    PreviewFonts m_fonts;
    int m_reads = 0;
};

} // namespace kvt
