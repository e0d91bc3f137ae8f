/*
 * Holds the report tree as a three-level item model (reports, their print bands, each band's
 * controls) and fills the lower levels only when they are first needed. Reports come from a walk
 * of a table (load) or from prepared rows (loadRows). A report's bands come from the band query,
 * and a band's controls from the control query, each opened per parent with that parent's names as
 * parameters. Bands share one vector, each report owning the run given by firstBand and bandCount,
 * while a band's controls are packed into one arena block. Each index carries its kind and numbers
 * in a mixed internal id that node() decodes and checks against the vectors as they are now.
 */
#include "editor/reporttree.h"
#include "common/stdexception.h"
#include "editor/stateimages.h"
#include "engine/dataset.h"
#include "engine/session.h"
#include "labels/textcache.h"
#include "reportdef/codes.h"
#include <QSignalBlocker>
#include <QStringEncoder>
#include <QTimer>

namespace kvt {

namespace {

// A node's internal id is its kind and numbers, packed and then mixed by an invertible function:
// Qt finds persistent indexes by hashing the id's low bits, which packed numbers alone leave alike
// for whole runs of nodes.
constexpr quint64 MixA = 0xff51afd7ed558ccdULL;
constexpr quint64 MixB = 0xc4ceb9fe1a85ec53ULL;

// The multiplicative inverse of an odd number modulo 2^64; only odd numbers have one.
constexpr quint64 inverse(quint64 odd) {
    quint64 x = odd; // Newton's iteration doubles the correct low bits each step
    // An odd x times itself is 1 modulo 8, so the start is right in 3 bits; six doublings reach
    // 192, well past the 64 needed.
    for (int i = 0; i < 6; ++i)
        x *= 2 - odd * x;
    return x;
}
// Computed at compile time, so unmix costs the same two multiplications as mix.
constexpr quint64 MixAInv = inverse(MixA);
constexpr quint64 MixBInv = inverse(MixB);
static_assert(MixA * MixAInv == 1 && MixB * MixBInv == 1);

// Each step can be undone: xoring in a 33-bit shift is its own inverse, since shifting twice
// pushes every bit out, and a multiplication by an odd constant is undone by its inverse.
constexpr quint64 mix(quint64 x) {
    x ^= x >> 33;
    x *= MixA;
    x ^= x >> 33;
    x *= MixB;
    x ^= x >> 33;
    return x;
}

// Runs mix's steps backwards with the inverse multipliers, giving back the packed id that node()
// splits.
constexpr quint64 unmix(quint64 x) {
    x ^= x >> 33;
    x *= MixBInv;
    x ^= x >> 33;
    x *= MixAInv;
    x ^= x >> 33;
    return x;
}
// One packed id is checked for a round trip at compile time.
static_assert(unmix(mix(0x8000000100000005ULL)) == 0x8000000100000005ULL);

// The kind takes the top two bits. A control's band sits in bits 31 to 61 and its row in the low
// 31 bits; a report or band number fills the bits below the kind.
constexpr int KindShift = 62;
constexpr int BandShift = 31;
// 2^31 - 1, selecting the low 31 bits that hold a control's row.
constexpr quint64 RowMask = (quint64(1) << BandShift) - 1;

} // namespace

/// A band's controls, in one piece: this header, then per control its name's end, its index and its
/// state, then the names (UTF-8) one after the other.
struct ReportTreeModel::Controls {
    // The number of controls; each of the three arrays after the header has this many entries.
    qint32 n = 0;
    quint32 spare = 0; // keeps what follows aligned
    int count() const { return n; }
    // ends()[i] is the byte offset just past control i's name, so the names need no separators.
    const quint32 *ends() const { return reinterpret_cast<const quint32 *>(this + 1); }
    const qint32 *sortIdx() const { return reinterpret_cast<const qint32 *>(ends() + n); }
    const quint8 *states() const { return reinterpret_cast<const quint8 *>(sortIdx() + n); }
    quint8 *states() { return const_cast<quint8 *>(static_cast<const Controls *>(this)->states()); }
    const char *names() const { return reinterpret_cast<const char *>(states() + n); }
    // Per control: four bytes of end, four of index and one of state. For 2 controls with 8 name
    // bytes this gives 8 (header) + 18 + 8 = 34 bytes.
    static size_t bytes(int n, qsizetype names) { return sizeof(Controls) + size_t(n) * 9 + size_t(names); }
    QString name(int i) const {
        // Example: ends {3, 8} give name 0 as bytes 0 to 3 and name 1 as bytes 3 to 8.
        const quint32 begin = i > 0 ? ends()[i - 1] : 0;
        return QString::fromUtf8(names() + begin, qsizetype(ends()[i] - begin));
    }
};
// Swapping with empty vectors frees their storage as well as their contents. The arena release
// frees every packed controls block at once, so this runs only inside a model reset, when no index
// may reach them.
void ReportTreeModel::release() {
    std::vector<Report>().swap(m_reports);
    std::vector<Band>().swap(m_bands);
    m_arena.release();
    m_controlsRead = 0;
}

ReportTreeModel::ReportTreeModel(QObject *parent) : QAbstractItemModel(parent) {}

ReportTreeModel::~ReportTreeModel() = default;

void ReportTreeModel::clear() {
    beginResetModel();
    release();
    endResetModel();
}

// Takes each report's name from the table's first field and leaves bands and controls unread. A
// failed walk still ends the reset, with an empty model, and rethrows.
void ReportTreeModel::load(Table &reports) {
    beginResetModel();
    release();
    try {
        Field *name = reports.fields(0);
        for (reports.first(); !reports.eof(); reports.next()) {
            Report r;
            r.name = name->asString();
            m_reports.push_back(std::move(r));
        }
        // Back on the first report, which is selected next: the tables that follow this one then
        // need not read the rows of the last report on the way.
        reports.first();
    } catch (...) {
        release();
        endResetModel();
        throw;
    }
    m_reports.shrink_to_fit();
    endResetModel();
}

// Builds the whole tree at once from prepared rows, marking every report and band read. A report
// covers firstBand to firstBand plus bandCount, so a report's bands must come together in
// rows.bands. Controls must be ordered by band, since each band takes only the run that starts
// where the previous band stopped.
void ReportTreeModel::loadRows(const ReportTreeRows &rows) {
    beginResetModel();
    release();
    m_reports.reserve(rows.reports.size());
    for (const ReportTreeRows::Report &r : rows.reports) {
        Report rep;
        rep.name = r.name;
        rep.firstBand = int(m_bands.size());
        rep.read = true; // the given rows hold all of the report's bands that are shown
        m_reports.push_back(std::move(rep));
    }
    m_bands.reserve(rows.bands.size());
    for (const ReportTreeRows::Band &b : rows.bands) {
        Band band;
        band.name = b.name;
        band.group = b.group;
        band.report = b.report;
        // The first band met for a report fixes where its run starts.
        if (m_reports[size_t(b.report)].bandCount == 0)
            m_reports[size_t(b.report)].firstBand = int(m_bands.size());
        ++m_reports[size_t(b.report)].bandCount;
        m_bands.push_back(std::move(band));
    }
    // Each band's controls in one piece, as a read of the band leaves them.
    QStringEncoder utf8(QStringEncoder::Utf8);
    size_t next = 0;
    // Every band gets a block, even an empty one, so it counts as read and shows no expander.
    for (size_t b = 0; b < m_bands.size(); ++b) {
        m_names.clear();
        m_ends.clear();
        m_sortIdx.clear();
        m_states.clear();
        for (; next < rows.controls.size() && rows.controls[next].band == int(b); ++next) {
            const ReportTreeRows::Control &c = rows.controls[next];
            appendControl(utf8, c.name, c.sortIdx, c.included);
        }
        m_bands[b].controls = packControls();
    }
    endResetModel();
}

// The buffer is first grown by the encoder's worst case for the name, then cut back to where the
// encoding ended.
void ReportTreeModel::appendControl(QStringEncoder &utf8, const QString &name, int sortIdx, bool included) {
    // Straight into the names, without a byte array per name.
    const qsizetype at = m_names.size();
    m_names.resize(at + utf8.requiredSpace(name.size()));
    char *end = utf8.appendToBuffer(m_names.data() + at, name);
    m_names.resize(end - m_names.constData());
    m_ends.push_back(quint32(m_names.size()));
    m_sortIdx.push_back(sortIdx);
    // 8 for an included control and 6 for one left out; these are the state-image indexes that
    // stateIndex returns.
    m_states.push_back(included ? 8 : 6);
}

// Empties the scratch buffers filled by appendControl into one arena block. The buffers are not
// cleared here; the next read clears them.
ReportTreeModel::Controls *ReportTreeModel::packControls() {
    const int count = int(m_ends.size());
    auto *c = new (m_arena.allocate(Controls::bytes(count, m_names.size()))) Controls;
    c->n = count;
    std::copy(m_ends.begin(), m_ends.end(), const_cast<quint32 *>(c->ends()));
    std::copy(m_sortIdx.begin(), m_sortIdx.end(), const_cast<qint32 *>(c->sortIdx()));
    std::copy(m_states.begin(), m_states.end(), c->states());
    std::copy(m_names.cbegin(), m_names.cend(), const_cast<char *>(c->names()));
    // Counts the controls held in blocks; rereadControls subtracts the old block's count before
    // packing its replacement.
    m_controlsRead += count;
    return c;
}

// With read true, a report's bands and a band's controls are read on the way; with false, an
// unread level finds nothing. Only the first report and the first band with a matching name are
// searched, so a later namesake is never found.
QModelIndex ReportTreeModel::findNode(const QString &repName, const QString &rbdName, const QString &rctName,
                                      bool read) {
    for (size_t r = 0; r < m_reports.size(); ++r) {
        if (m_reports[r].name != repName)
            continue;
        if (rbdName.isEmpty())
            return reportIndex(int(r));
        if (read && !m_reports[r].read)
            readReport(int(r));
        const Report &rep = m_reports[r];
        for (int b = rep.firstBand; b < rep.firstBand + rep.bandCount; ++b) {
            if (m_bands[size_t(b)].name != rbdName)
                continue;
            if (rctName.isEmpty())
                return bandIndex(b);
            if (read && !m_bands[size_t(b)].controls)
                readBand(b);
            const Controls *c = m_bands[size_t(b)].controls;
            for (int i = 0; c && i < c->count(); ++i)
                if (c->name(i) == rctName)
                    return index(i, 0, bandIndex(b));
            return QModelIndex();
        }
        return QModelIndex();
    }
    return QModelIndex();
}

// An index of another model gives kind None. So does one whose numbers are out of range, or whose
// band has no controls block.
ReportTreeModel::Node ReportTreeModel::node(const QModelIndex &index) const {
    Node n;
    if (!index.isValid() || index.model() != this)
        return n;
    const quint64 packed = unmix(index.internalId());
    const int kind = int(packed >> KindShift);
    // Clears the two kind bits, leaving a report or band number, or a control's band and row.
    const quint64 rest = packed & ~(quint64(3) << KindShift);
    if (kind == ReportNode && rest < m_reports.size()) {
        n.kind = ReportNode;
        n.report = int(rest);
    } else if (kind == BandNode && rest < m_bands.size()) {
        n.kind = BandNode;
        n.band = int(rest);
        n.report = m_bands[rest].report;
    } else if (kind == ControlNode) {
        const quint64 band = rest >> BandShift;
        const int row = int(rest & RowMask);
        if (band < m_bands.size() && m_bands[band].controls && row < m_bands[band].controls->count()) {
            n.kind = ControlNode;
            n.band = int(band);
            n.report = m_bands[band].report;
            n.control = row;
        }
    }
    return n;
}

// A report's row is its position in m_reports.
QModelIndex ReportTreeModel::reportIndex(int report) const {
    return createIndex(report, 0, quintptr(mix((quint64(ReportNode) << KindShift) | quint64(report))));
}

QModelIndex ReportTreeModel::bandIndex(int band) const {
    // A band's row is counted from its report's first band: band 6 of a report whose bands start
    // at 4 is row 2.
    const int row = band - m_reports[size_t(m_bands[size_t(band)].report)].firstBand;
    return createIndex(row, 0, quintptr(mix((quint64(BandNode) << KindShift) | quint64(band))));
}

// Only column 0 exists. The parent's kind decides whether the row names a band of a report or a
// control of a band; a row past the count gives an invalid index.
QModelIndex ReportTreeModel::index(int row, int column, const QModelIndex &parent) const {
    if (row < 0 || column != 0)
        return QModelIndex();
    if (!parent.isValid())
        return row < int(m_reports.size()) ? reportIndex(row) : QModelIndex();
    const Node p = node(parent);
    if (p.kind == ReportNode) {
        const Report &r = m_reports[size_t(p.report)];
        return row < r.bandCount ? bandIndex(r.firstBand + row) : QModelIndex();
    }
    if (p.kind == BandNode) {
        const Controls *c = m_bands[size_t(p.band)].controls;
        if (!c || row >= c->count())
            return QModelIndex();
        return createIndex(row, 0,
                           quintptr(mix((quint64(ControlNode) << KindShift) | (quint64(p.band) << BandShift) |
                                        quint64(row))));
    }
    return QModelIndex();
}

// A report's parent is the invisible root, given as an invalid index.
QModelIndex ReportTreeModel::parent(const QModelIndex &child) const {
    const Node n = node(child);
    if (n.kind == BandNode)
        return reportIndex(n.report);
    if (n.kind == ControlNode)
        return bandIndex(n.band);
    return QModelIndex();
}

int ReportTreeModel::rowCount(const QModelIndex &parent) const {
    if (!parent.isValid())
        return int(m_reports.size());
    if (parent.column() != 0)
        return 0;
    const Node p = node(parent);
    if (p.kind == ReportNode)
        return m_reports[size_t(p.report)].bandCount;
    if (p.kind == BandNode) {
        const Controls *c = m_bands[size_t(p.band)].controls;
        return c ? c->count() : 0;
    }
    return 0;
}

int ReportTreeModel::columnCount(const QModelIndex &) const {
    return 1;
}

bool ReportTreeModel::hasChildren(const QModelIndex &parent) const {
    const Node p = node(parent);
    // An unread report or band shows its expander until a read finds it empty.
    if (p.kind == ReportNode && !m_reports[size_t(p.report)].read)
        return true;
    if (p.kind == BandNode && !m_bands[size_t(p.band)].controls)
        return true;
    return rowCount(parent) > 0;
}

// A failed read stops the view from asking again. readBands and readControls still read such a
// level, since they test only whether it is read.
bool ReportTreeModel::canFetchMore(const QModelIndex &parent) const {
    const Node p = node(parent);
    if (p.kind == ReportNode)
        return !m_reports[size_t(p.report)].read && !m_reports[size_t(p.report)].failed;
    return p.kind == BandNode && !m_bands[size_t(p.band)].controls && !m_bands[size_t(p.band)].failed;
}

// Both reads get the same parent; each acts only when the parent is of its kind.
void ReportTreeModel::fetchMore(const QModelIndex &parent) {
    if (!canFetchMore(parent))
        return;
    guarded([&] {
        readBands(parent);
        readControls(parent);
    });
}

// Controls and invalid indexes count as read; only an unread report, or a band without a controls
// block, does not.
bool ReportTreeModel::isRead(const QModelIndex &index) const {
    const Node n = node(index);
    if (n.kind == ReportNode)
        return m_reports[size_t(n.report)].read;
    return n.kind != BandNode || m_bands[size_t(n.band)].controls;
}

void ReportTreeModel::readBands(const QModelIndex &report) {
    const Node n = node(report);
    if (n.kind == ReportNode && !m_reports[size_t(n.report)].read)
        readReport(n.report);
}

// Without a band query the report stays unread and nothing is signalled.
void ReportTreeModel::readReport(int report) {
    if (!m_bandQuery)
        return;
    // Bands are gathered apart first, so a failure part-way leaves m_bands and the view untouched.
    std::vector<Band> bands;
    try {
        // One walk of the report's bands, as a band's controls are read: one query per report.
        m_bandQuery->close();
        m_bandQuery->setParam(QStringLiteral("RepName"), m_reports[size_t(report)].name);
        m_bandQuery->open();
        Field *name = m_bandQuery->fields(0);
        Field *group = m_bandQuery->fields(1);
        for (; !m_bandQuery->eof(); m_bandQuery->next()) {
            Band b;
            b.name = name->asString();
            b.group = group->value();
            b.report = report;
            bands.push_back(std::move(b));
        }
        m_bandQuery->close();
    } catch (...) {
        // A failure of the close is dropped, so the read's own error is the one rethrown.
        try {
            m_bandQuery->close();
        } catch (...) {
        }
        m_reports[size_t(report)].failed = true;
        emit bandReadFailed(reportIndex(report));
        throw;
    }
    Report &r = m_reports[size_t(report)];
    r.failed = false;
    const int count = int(bands.size());
    const QModelIndex parent = reportIndex(report);
    // No rows are inserted for an empty report; marking it read makes hasChildren drop its
    // expander.
    if (count == 0) {
        r.read = true;
        r.firstBand = int(m_bands.size());
        emit bandFoundEmpty(parent);
        return;
    }
    // The new bands are appended as one block at the end of m_bands, so each report's bands stay
    // contiguous whatever order reports are read in. The fields change inside the insert, so the
    // view sees the new count at endInsertRows.
    beginInsertRows(parent, 0, count - 1);
    r.firstBand = int(m_bands.size());
    r.bandCount = count;
    r.read = true;
    m_bands.insert(m_bands.end(), std::make_move_iterator(bands.begin()),
                   std::make_move_iterator(bands.end()));
    endInsertRows();
}

void ReportTreeModel::readControls(const QModelIndex &band) {
    const Node n = node(band);
    if (n.kind == BandNode && !m_bands[size_t(n.band)].controls)
        readBand(n.band);
}

// Reads every report first, then every band, including those the first loop appended. A failed
// read ends the walk and propagates.
void ReportTreeModel::readAllControls() {
    if (!m_query)
        return;
    // The query is closed between bands, so its database is found by name.
    Database *db = m_query->database() ? m_query->database() : Database::find(m_query->databaseName());
    ReadScope read(db);     // one read of the store for all the reports and bands
    BulkReadScope bulk(db); // pages read once, not kept for the selections
    for (size_t r = 0; r < m_reports.size(); ++r)
        if (!m_reports[r].read)
            readReport(int(r));
    for (size_t b = 0; b < m_bands.size(); ++b)
        if (!m_bands[b].controls)
            readBand(int(b));
}

// Fills the scratch buffers from the control query; after a failure they hold a partial read,
// which is never packed.
void ReportTreeModel::readBandRows(int band) {
    Band &b = m_bands[size_t(band)];
    m_names.clear();
    m_ends.clear();
    m_sortIdx.clear();
    m_states.clear();
    try {
        // One query opened and closed per band, its parameters from that band.
        m_query->close();
        m_query->setParam(QStringLiteral("RepName"), m_reports[size_t(b.report)].name);
        m_query->setParam(QStringLiteral("RctGroup"), b.group);
        m_query->open();
        // The name is taken by position as the third field; the other two are taken by name.
        Field *name = m_query->fields(2);
        Field *sortIdx = m_query->fieldByName(QStringLiteral("RctSortIdx"));
        Field *include = m_query->fieldByName(QStringLiteral("RctInclude"));
        QStringEncoder utf8(QStringEncoder::Utf8);
        for (; !m_query->eof(); m_query->next()) {
            appendControl(utf8, name->asString(), sortIdx->asInteger(), include->asBoolean());
        }
        m_query->close();
    } catch (...) {
        try {
            m_query->close();
        } catch (...) {
        }
        throw;
    }
}

// A band with no controls still gets a zero-count block, so it counts as read and loses its
// expander.
void ReportTreeModel::readBand(int band) {
    Band &b = m_bands[size_t(band)];
    if (!m_query)
        return;
    try {
        readBandRows(band);
    } catch (...) {
        b.failed = true;
        emit bandReadFailed(bandIndex(band));
        throw;
    }
    b.failed = false;
    Controls *c = packControls();
    const int count = c->n;
    const QModelIndex parent = bandIndex(band);
    if (count == 0) {
        b.controls = c;
        emit bandFoundEmpty(parent);
        return;
    }
    beginInsertRows(parent, 0, count - 1);
    b.controls = c;
    endInsertRows();
}

// Reads an already-read band's controls again and tells the views only what changed, keeping their
// persistent indexes on the same controls. A band never read is left for fetchMore.
void ReportTreeModel::rereadControls(const QModelIndex &bandNode) {
    const Node n = node(bandNode);
    if (n.kind != BandNode || !m_query || !m_bands[size_t(n.band)].controls)
        return;
    Band &b = m_bands[size_t(n.band)];
    readBandRows(n.band);
    const Controls &old = *b.controls;
    const int count = int(m_ends.size());
    // The new rows by name, to find where each old node went.
    QHash<QString, int> newRow;
    for (int i = 0; i < count; ++i)
        newRow.insert(QString::fromUtf8(m_names.constData() + (i > 0 ? m_ends[size_t(i) - 1] : 0),
                                        qsizetype(m_ends[size_t(i)] - (i > 0 ? m_ends[size_t(i) - 1] : 0))),
                      i);
    // Each node keeps the selected look it has; its inclusion is the stored one.
    bool sameNames = old.count() == count;
    std::vector<int> moved(size_t(old.count()), -1);
    for (int i = 0; i < old.count(); ++i) {
        const auto it = newRow.constFind(old.name(i));
        if (it == newRow.constEnd()) {
            sameNames = false;
            continue;
        }
        moved[size_t(i)] = *it;
        // An odd old state carries over as one less than the fresh state: an old 7 with a fresh
        // included 8 becomes 7.
        if (old.states()[i] % 2 == 1)
            m_states[size_t(*it)] -= 1;
    }
    // When the names match in number and set but a control moved, was re-sorted or changed
    // inclusion, the band still counts as changed.
    bool changed = !sameNames;
    for (int i = 0; sameNames && i < count; ++i) {
        const int to = moved[size_t(i)];
        changed = changed || to != i || old.sortIdx()[i] != m_sortIdx[size_t(to)] ||
                  old.states()[i] != m_states[size_t(to)];
    }
    // An unchanged band signals nothing, and its scratch buffers are left unpacked.
    if (!changed)
        return;
    if (count == 0) {
        // The band's controls are all gone: it loses them and its expander.
        beginRemoveRows(bandNode, 0, old.count() - 1);
        m_controlsRead -= old.count();
        b.controls = packControls();
        endRemoveRows();
        emit bandFoundEmpty(bandNode);
        return;
    }
    if (old.count() == 0) {
        beginInsertRows(bandNode, 0, count - 1);
        b.controls = packControls();
        endInsertRows();
        return;
    }
    // Nodes move to where their control now stands and go with it; a node whose control is gone
    // is dropped, so the views keep their current and selected node wherever it still exists.
    emit layoutAboutToBeChanged({QPersistentModelIndex(bandNode)});
    // Only persistent indexes of this band's controls are remapped, and they are collected while
    // the old block still gives their rows.
    QModelIndexList from;
    std::vector<int> toRows;
    for (const QModelIndex &p : persistentIndexList())
        if (p.parent() == bandNode && p.row() < old.count()) {
            from << p;
            toRows.push_back(moved[size_t(p.row())]);
        }
    m_controlsRead -= old.count();
    b.controls = packControls();
    QModelIndexList to;
    for (const int row : toRows)
        to << (row >= 0 ? index(row, 0, bandNode) : QModelIndex());
    changePersistentIndexList(from, to);
    emit layoutChanged({QPersistentModelIndex(bandNode)});
}

// 1 for reports down to 3 for controls; 0 for an index that decodes to no node.
int ReportTreeModel::level(const QModelIndex &index) const {
    switch (node(index).kind) {
    case ReportNode:
        return 1;
    case BandNode:
        return 2;
    case ControlNode:
        return 3;
    default:
        return 0;
    }
}

// Fills only the names the node's level has: a report leaves the band and control names empty.
TvDataType ReportTreeModel::record(const QModelIndex &index) const {
    const Node n = node(index);
    TvDataType r;
    if (n.kind == None)
        return r;
    r.Level = level(index);
    r.RepName = m_reports[size_t(n.report)].name;
    if (n.kind != ReportNode)
        r.RbdName = m_bands[size_t(n.band)].name;
    if (n.kind == ControlNode)
        r.RctName = m_bands[size_t(n.band)].controls->name(n.control);
    return r;
}

QString ReportTreeModel::text(const QModelIndex &index) const {
    const Node n = node(index);
    switch (n.kind) {
    case ReportNode:
        return m_reports[size_t(n.report)].name;
    case BandNode:
        return m_bands[size_t(n.band)].name;
    case ControlNode: {
        const Controls &c = *m_bands[size_t(n.band)].controls;
        return controlNodeText(c.sortIdx()[n.control], c.name(n.control), m_labels);
    }
    default:
        return QString();
    }
}

int ReportTreeModel::stateIndex(const QModelIndex &index) const {
    const Node n = node(index);
    switch (n.kind) {
    case ReportNode:
        return m_reports[size_t(n.report)].state;
    case BandNode:
        return m_bands[size_t(n.band)].state;
    case ControlNode:
        return m_bands[size_t(n.band)].controls->states()[n.control];
    default:
        return 0;
    }
}

// Setting the state already held does nothing. With repaint false the view is not told, so the
// image changes only at its next repaint.
void ReportTreeModel::setStateIndex(const QModelIndex &index, int state, bool repaint) {
    const Node n = node(index);
    quint8 *slot = nullptr;
    switch (n.kind) {
    case ReportNode:
        slot = &m_reports[size_t(n.report)].state;
        break;
    case BandNode:
        slot = &m_bands[size_t(n.band)].state;
        break;
    case ControlNode:
        slot = &m_bands[size_t(n.band)].controls->states()[n.control];
        break;
    default:
        return;
    }
    if (*slot == state)
        return;
    *slot = quint8(state);
    if (repaint)
        emit dataChanged(index, index, {Qt::DecorationRole, StateIndexRole});
}

QVariant ReportTreeModel::data(const QModelIndex &index, int role) const {
    switch (role) {
    case Qt::DisplayRole:
        return text(index);
    case Qt::DecorationRole:
        return stateImage(stateIndex(index));
    case StateIndexRole:
        return stateIndex(index);
    case Qt::AccessibleTextRole:
    case Qt::AccessibleDescriptionRole:
    case Qt::ToolTipRole:
        return spokenData(index, role);
    default:
        return QVariant();
    }
}

// Control nodes declare that they never have children, so the view asks nothing more of them.
Qt::ItemFlags ReportTreeModel::flags(const QModelIndex &index) const {
    const Node n = node(index);
    if (n.kind == None)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (n.kind == ControlNode)
        f |= Qt::ItemNeverHasChildren;
    return f;
}

// Pads 0 to 9 to two digits and leaves other numbers as they are: 7 gives 07, 12 gives 12, -3
// gives -3, each followed by a dot and a space.
QString controlNodeText(int sortIdx, const QString &rctName, const TxtFldLstClass *labels) {
    const QString name = reportdef::controlDisplayName(rctName);
    // "%02d. " without a format parser: this runs for every control row shown.
    QString text;
    text.reserve(name.size() + 16);
    if (sortIdx >= 0 && sortIdx < 10)
        text += QLatin1Char('0');
    text += QString::number(sortIdx);
    text += QLatin1String(". ");
    // The label when the texts have one, else the name (no miss marker is built for it).
    const TextFieldClass *row = labels ? labels->search(name) : nullptr;
    text += row ? row->TxfLabel : name;
    return text;
}

} // namespace kvt
