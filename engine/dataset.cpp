// Data sets: opening, moving through and editing rows, and the states a data set passes through.
#include "engine/dataset.h"
#include "engine/session.h"
#include <algorithm>

namespace kvt {

DataSet::DataSet(QObject *parent, const QString &name) : QObject(parent) {
    setObjectName(name);
}

DataSet::~DataSet() {
    // Subclasses close themselves; here only the links to sources are dropped.
    for (auto &s : m_sources)
        if (s)
            s->m_dataSet = nullptr;
    if (m_database)
        m_database->unregisterDataSet(this);
}

void DataSet::setDatabaseName(const QString &name) {
    if (isOpen())
        throw EngineError(
            QStringLiteral("Cannot change the database of open data set '%1'").arg(objectName()));
    m_databaseName = name;
}

void DataSet::requireActive() const {
    if (!isOpen())
        throw EngineError(
            QStringLiteral("Cannot perform this operation on a closed data set '%1'").arg(objectName()));
}

void DataSet::requireBrowseable() {
    requireActive();
    checkBrowseMode();
}

// Order matters here. m_database is set before doOpen() so the subclass can reach its database. On
// failure it is reset and the error rethrown, leaving the data set unregistered and Inactive.
// isOpen() depends only on m_state, so it stays false throughout doOpen().
void DataSet::open() {
    if (isOpen())
        return;
    Database *db = Database::find(m_databaseName);
    if (!db)
        throw EngineError(QStringLiteral("Database '%1' does not exist").arg(m_databaseName));
    if (!db->isOpen())
        db->open();
    m_database = db;
    try {
        doOpen();
    } catch (...) {
        m_database = nullptr;
        throw;
    }
    // Registration and the Browse state come only after doOpen() succeeded. Setting the state is
    // what makes isOpen() true.
    db->registerDataSet(this);
    m_modified = false;
    setState(DataSetState::Browse);
    notifyDataSetChanged();
}

// doClose() runs while the records still exist. The cursor then returns to the state of an empty
// set: no current record, eof and bof both true.
void DataSet::close() {
    if (!isOpen())
        return;
    doClose();
    m_buffer = Record();
    m_modified = false;
    m_records.clear();
    m_cur = -1;
    m_eof = m_bof = true;
    if (m_database)
        m_database->unregisterDataSet(this);
    m_database = nullptr;
    // The state change is sent before the data-set change, so links see Inactive when they are
    // told the data set changed.
    setState(DataSetState::Inactive);
    notifyDataSetChanged();
}

void DataSet::requireBidirectional(const char *operation) const {
    if (isStreaming())
        throw EngineError(QStringLiteral("Operation not applicable: '%1' reads its records one way only (%2)")
                              .arg(objectName(), QLatin1String(operation)));
}

// A streaming set that is already on its first record (m_cur 0, not past the end) is not re-run.
// Any other position runs the statement again through doFetch().
void DataSet::first() {
    requireBrowseable();
    if (isStreaming()) {
        if (m_cur != 0 || m_eof)
            doFetch(); // runs the statement again, onto its first record
        notifyDataSetChanged();
        return;
    }
    ensureFresh();
    // An empty set gives m_cur -1 with eof true. bof is true in both cases.
    m_cur = m_records.isEmpty() ? -1 : 0;
    m_bof = true;
    m_eof = m_records.isEmpty();
    notifyDataSetChanged();
}

void DataSet::next() {
    requireBrowseable();
    if (isStreaming()) {
        if (m_eof)
            return;
        if (streamNext()) {
            ++m_cur;
            m_bof = false;
            notifyDataSetChanged();
        } else {
            m_eof = true;
        }
        return;
    }
    ensureFresh();
    // At the end the cursor stays on the last record and only eof is raised, without a
    // notification. Example: with 3 records and m_cur 2, 3 < 3 fails, so m_cur stays 2 and eof
    // becomes true.
    if (m_cur + 1 < m_records.size()) {
        ++m_cur;
        m_eof = false;
        m_bof = false;
        notifyDataSetChanged();
    } else {
        m_eof = true;
    }
}

void DataSet::prior() {
    requireBrowseable();
    requireBidirectional("prior");
    ensureFresh();
    // On the first record m_cur stays 0 and only bof is raised.
    if (m_cur > 0) {
        --m_cur;
        m_bof = false;
        m_eof = false;
        notifyDataSetChanged();
    } else {
        m_bof = true;
    }
}

void DataSet::last() {
    requireBrowseable();
    requireBidirectional("last");
    ensureFresh();
    // An empty set gives -1. eof is always set, while bof is set only when there is no record.
    m_cur = int(m_records.size()) - 1;
    m_eof = true;
    m_bof = m_records.isEmpty();
    notifyDataSetChanged();
}

bool DataSet::eof() {
    if (!isOpen())
        return true;
    if (isStreaming())
        return m_eof;
    ensureFresh();
    // An empty set reports eof even when m_eof is false.
    return m_eof || m_records.isEmpty();
}

bool DataSet::bof() {
    if (!isOpen())
        return true;
    ensureFresh();
    return m_bof;
}

bool DataSet::isEmpty() {
    if (!isOpen())
        return true;
    // A streaming set counts as empty until the cursor has reached a record.
    if (isStreaming())
        return m_cur < 0;
    ensureFresh();
    // A pending insert counts as a record, so an empty set being inserted into is not empty.
    return m_records.isEmpty() && m_state != DataSetState::Insert;
}

int DataSet::recordCount() {
    if (!isOpen())
        return 0;
    requireBidirectional("record count");
    ensureFresh();
    return int(m_records.size());
}

int DataSet::recNo() {
    if (!isOpen())
        return -1;
    ensureFresh();
    return m_cur;
}

Field *DataSet::fields(int index) const {
    if (index < 0 || index >= int(m_fields.size()))
        throw EngineError(QStringLiteral("Field index %1 out of range in '%2'").arg(index).arg(objectName()));
    return m_fields[size_t(index)].get();
}

Field *DataSet::findField(const QString &name) const {
    // Names nearly always come spelt as the table spells them: a plain comparison finds them at
    // a fraction of the cost of one that ignores case.
    for (const auto &f : m_fields)
        if (f->fieldName() == name)
            return f.get();
    // This pass is reached only when no name matched exactly, so an exact match wins over a name
    // differing only by case. Among case-insensitive matches, the first field in order is
    // returned.
    for (const auto &f : m_fields)
        if (f->fieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

Field *DataSet::fieldByName(const QString &name) const {
    Field *f = findField(name);
    if (!f)
        throw EngineError(QStringLiteral("%1: Field '%2' not found").arg(objectName(), name));
    return f;
}

QStringList DataSet::fieldNames() const {
    QStringList n;
    for (const auto &f : m_fields)
        n << f->fieldName();
    return n;
}

void DataSet::setFields(std::vector<std::unique_ptr<Field>> fields) {
    // One counter is shared by every data set, so a version is never reused by another data set.
    // The first call gives 1, so 0 means no fields were ever set.
    static quint64 versions = 0;
    m_fields = std::move(fields);
    m_fieldsVersion = ++versions;
}

void DataSet::edit() {
    requireActive();
    // An edit already under way is kept as it is. Key mode is left first by restoring the state
    // that preceded it.
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return;
    if (m_state == DataSetState::SetKey)
        setState(m_stateBeforeKey);
    if (m_database)
        m_database->requireWritable();
    if (!m_canModify)
        throw EngineError(QStringLiteral("Cannot modify a read-only data set '%1'").arg(objectName()));
    ensureFresh();
    if (m_cur < 0 || m_cur >= m_records.size())
        throw EngineError(QStringLiteral("There is no record to edit in '%1'").arg(objectName()));
    // The buffer starts as a full copy of the current record, including its id and stored forms.
    // post() writes it back at m_cur.
    m_buffer = m_records[m_cur];
    m_modified = false;
    setState(DataSetState::Edit);
}

void DataSet::insert() {
    // A pending edit is settled first: posted if changed, cancelled otherwise.
    requireBrowseable();
    if (m_database)
        m_database->requireWritable();
    if (!m_canModify)
        throw EngineError(QStringLiteral("Cannot modify a read-only data set '%1'").arg(objectName()));
    ensureFresh();
    m_buffer = Record();
    // A new record has one null value per field and id -1.
    m_buffer.values = QVector<QVariant>(int(m_fields.size()));
    // post() places the new record at this position, before the current record. Example: with
    // m_cur 2 it lands at index 2 and the old records from there move down one; with no current
    // record it lands at 0.
    m_insertPos = m_cur < 0 ? 0 : m_cur;
    m_modified = false;
    setState(DataSetState::Insert);
    notifyDataSetChanged();
}

void DataSet::post() {
    requireActive();
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return;
    // Links write any pending control edits into the buffer before beforePost sees it. beforePost
    // or doPost may raise, which leaves the state and buffer as they were.
    for (auto &s : m_sources)
        if (s)
            s->notifyUpdateData();
    if (beforePost)
        beforePost(*this);
    const bool inserting = m_state == DataSetState::Insert;
    doPost(m_buffer, inserting);
    if (inserting) {
        // The position is clamped because the records may have changed since insert(). Example:
        // m_insertPos 5 with 3 records gives 3, an append.
        const int pos = qBound(0, m_insertPos, int(m_records.size()));
        m_records.insert(pos, m_buffer);
        m_cur = pos;
        m_eof = m_bof = false;
    } else {
        // This relies on m_cur pointing at the same record as when edit() was called.
        m_records[m_cur] = m_buffer;
    }
    m_buffer = Record();
    m_modified = false;
    setState(DataSetState::Browse);
    notifyDataSetChanged();
    if (afterPost)
        afterPost(*this);
    editEnded();
}

void DataSet::cancel() {
    // Leaving key mode restores the earlier state without a data-set notification. On a closed
    // set, neither branch does anything.
    if (m_state == DataSetState::SetKey) {
        setState(m_stateBeforeKey);
        return;
    }
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return;
    m_buffer = Record();
    m_modified = false;
    setState(DataSetState::Browse);
    notifyDataSetChanged();
    editEnded();
}

void DataSet::refresh() {
    requireBrowseable();
    if (isStreaming()) {
        doFetch();
        notifyDataSetChanged();
        return;
    }
    // The current row's identity and position are kept so the cursor can be placed again after the
    // re-read.
    const qint64 rowId = (m_cur >= 0 && m_cur < m_records.size()) ? m_records[m_cur].id : -1;
    const int oldPos = m_cur;
    doFetch();
    int pos = -1;
    for (int i = 0; i < m_records.size(); ++i)
        if (m_records[i].id == rowId) {
            pos = i;
            break;
        }
    // If the row is gone, the old position is clamped. Example: m_cur 4 of 10 rows and 8 rows
    // afterwards gives 4; an old -1 with rows present gives 0.
    if (pos < 0 && !m_records.isEmpty())
        pos = qBound(0, oldPos, int(m_records.size()) - 1);
    m_cur = pos;
    m_eof = m_records.isEmpty();
    // bof is true on the first record or when there is none.
    m_bof = m_cur <= 0;
    notifyDataSetChanged();
}

void DataSet::checkBrowseMode() {
    if (!isOpen())
        return;
    if (m_state == DataSetState::SetKey) {
        cancel();
        return;
    }
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return;
    // Links are asked for pending edits before m_modified is tested, since a value typed into a
    // control becomes a write, setting m_modified, only then.
    for (auto &s : m_sources)
        if (s)
            s->notifyUpdateData();
    if (m_modified)
        post();
    else
        cancel();
}

void DataSet::updateRecord() {
    for (auto &s : m_sources)
        if (s)
            s->notifyUpdateData();
}

void DataSet::setFieldChangeHandler(const QString &fieldName, const std::function<void(Field &)> &handler) {
    // Names are lower-cased here and in writeValue(), so matching ignores case. A second handler
    // for the same name replaces the first.
    m_changeHandlers.insert(fieldName.toLower(), handler);
}

void DataSet::disableControls() {
    // Calls nest, and only the enableControls() that brings the count back to 0 resumes
    // notifications.
    ++m_disableCount;
}

void DataSet::enableControls() {
    // Surplus enable calls at 0 are ignored.
    if (m_disableCount == 0)
        return;
    if (--m_disableCount == 0 && m_pendingNotify) {
        m_pendingNotify = false;
        for (auto &s : m_sources)
            if (s) {
                // Everything withheld is replaced by one data-set change, with controls included,
                // and one state change sent to every source.
                s->notifyDataSetChanged(true);
                s->notifyStateChanged();
            }
    }
}

QVariant DataSet::currentValue(int index) {
    if (!isOpen())
        return QVariant();
    ensureFresh();
    switch (m_state) {
    case DataSetState::SetKey:
        // QVector::value() gives a null QVariant for an index out of range.
        return m_keyBuffer.values.value(index);
    case DataSetState::Edit:
    case DataSetState::Insert:
        return m_buffer.values.value(index);
    default:
        if (isStreaming())
            return m_cur >= 0 && !m_eof ? streamValue(index) : QVariant();
        if (m_cur >= 0 && m_cur < m_records.size())
            return m_records[m_cur].values.value(index);
        return QVariant();
    }
}

bool DataSet::canModify() const {
    return m_canModify && !(m_database && m_database->isDamaged());
}

QVariant DataSet::readValue(int index) {
    // In edit this is the record as read, not the buffer being changed. A record being inserted
    // has nothing read yet.
    if (m_state == DataSetState::Edit && m_cur >= 0 && m_cur < m_records.size())
        return m_records[m_cur].values.value(index);
    if (m_state == DataSetState::Insert)
        return QVariant();
    return currentValue(index);
}

const StoredValue *DataSet::storedValue(int index) {
    if (!isOpen())
        return nullptr;
    ensureFresh();
    const Record *r = nullptr;
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        r = &m_buffer;
    else if (m_state == DataSetState::Browse && !isStreaming() && m_cur >= 0 && m_cur < m_records.size())
        r = &m_records[m_cur];
    if (!r)
        return nullptr;
    for (const StoredValue &v : r->stored)
        if (v.column == index)
            return &v;
    return nullptr;
}

QString DataSet::recordDescription() {
    // recNo() is 0-based, so the first record is "row 1" and no record gives "row 0".
    return QStringLiteral("row %1").arg(recNo() + 1);
}

void DataSet::writeValue(Field *f, const QVariant &v) {
    requireActive();
    if (m_state == DataSetState::SetKey) {
        // Key mode only records the value and marks the field assigned. It does not set
        // m_modified, run change handlers or notify anyone.
        m_keyBuffer.values[f->index()] = v;
        m_keyAssigned[f->index()] = true;
        return;
    }
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        throw EngineError(QStringLiteral("Data set '%1' is not in edit or insert mode").arg(objectName()));
    m_buffer.values[f->index()] = v;
    // A written value replaces what was stored, also a value the field could not hold.
    auto &stored = m_buffer.stored;
    stored.erase(std::remove_if(stored.begin(), stored.end(),
                                [&](const StoredValue &s) { return s.column == f->index(); }),
                 stored.end());
    m_modified = true;
    // The change handler runs even while controls are disabled.
    auto it = m_changeHandlers.find(f->fieldName().toLower());
    if (it != m_changeHandlers.end() && *it)
        (*it)(*f);
    for (auto &s : m_sources)
        if (s && !controlsDisabled())
            s->notifyRecordChanged(f);
}

void DataSet::addDataSource(DataSource *ds) {
    // A source already in the list is not added twice.
    for (auto &s : m_sources)
        if (s == ds)
            return;
    m_sources.emplace_back(ds);
}

void DataSet::removeDataSource(DataSource *ds) {
    // Sources already destroyed are pruned in the same pass.
    m_sources.erase(std::remove_if(m_sources.begin(), m_sources.end(),
                                   [ds](const QPointer<DataSource> &p) { return p.isNull() || p == ds; }),
                    m_sources.end());
}

void DataSet::notifyDataSetChanged() {
    // While controls are disabled, sources are still called with controls excluded, so detail
    // tables keep following. The change is also marked pending for the controls.
    const bool controls = !controlsDisabled();
    if (!controls)
        m_pendingNotify = true;
    // The loop runs over a copy, so a handler that adds or removes a source does not disturb it.
    const auto sources = m_sources;
    for (auto &s : sources)
        if (s)
            s->notifyDataSetChanged(controls);
}

void DataSet::notifyStateChanged() {
    // Unlike a data-set change, a state change is held back from every link while controls are
    // disabled, until enableControls().
    if (controlsDisabled()) {
        m_pendingNotify = true;
        return;
    }
    const auto sources = m_sources;
    for (auto &s : sources)
        if (s)
            s->notifyStateChanged();
}

void DataSet::setState(DataSetState s) {
    // Setting the same state again sends no notification.
    if (m_state == s)
        return;
    m_state = s;
    notifyStateChanged();
}

} // namespace kvt
