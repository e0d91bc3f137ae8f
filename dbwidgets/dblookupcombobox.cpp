/*
 * A non-editable combo box that shows one field of a list data set as item texts and keeps another
 * field's values as keys in a parallel list. It selects the item whose key equals the current key
 * value. ListLink passes data-set and record notices to listChanged(). listChanged() reads the
 * whole list again through refill() only when the data set was opened or closed, or when its
 * current record no longer matches the stored row. The m_busy flag mutes those notices while the
 * widget changes the link or moves the data set itself. Choosing an item writes its key to the
 * bound field, or, with no field, moves the list data set to the record with that key.
 */
#include "dbwidgets/dblookupcombobox.h"
#include "common/gui/namedcombo.h"

namespace kvt {

class DbLookupComboBox::ListLink : public DataLink {
public:
    explicit ListLink(DbLookupComboBox *c) : m_combo(c) {}
    void dataSetChanged() override { m_combo->listChanged(); }
    void recordChanged(Field *) override { m_combo->listChanged(); }

private:
    DbLookupComboBox *m_combo;
};

DbLookupComboBox::DbLookupComboBox(QWidget *parent)
    : QComboBox(parent), m_listLink(std::make_unique<ListLink>(this)) {
    // Named as the category selector, not by the category it shows.
    announceByName(this);
    setEditable(false);
    connect(this, &QComboBox::activated, this, &DbLookupComboBox::onActivated);
}

DbLookupComboBox::~DbLookupComboBox() = default;

DataSource *DbLookupComboBox::listSource() const {
    return m_listLink->dataSource();
}

void DbLookupComboBox::setListSource(DataSource *ds) {
    // m_busy keeps any notice sent while the link changes from refilling, so the list is read
    // once, below.
    m_busy = true;
    m_listLink->setDataSource(ds);
    m_busy = false;
    DataSet *set = m_listLink->dataSet();
    // Stored so that listChanged() can tell an open or a close from a plain move.
    m_listOpen = set && set->isOpen();
    refill();
}

void DbLookupComboBox::setKeyField(const QString &name) {
    m_keyField = name;
    refill();
}

void DbLookupComboBox::setListField(const QString &name) {
    m_listField = name;
    refill();
}

void DbLookupComboBox::refill() {
    m_busy = true;
    QStringList texts, keys;
    DataSet *ds = m_listLink->dataSet();
    try {
        // With no data set, a closed one, or a field name not found, both fields stay null, no
        // record is read, and the list is emptied below.
        Field *kf = ds && ds->isOpen() ? ds->findField(keyFieldName()) : nullptr;
        Field *lf = ds && ds->isOpen() ? ds->findField(listField()) : nullptr;
        // Keys and texts grow together, so item i's key is always keys[i].
        if (kf && lf && !forEachRecord(ds, [&] {
                keys << kf->asString();
                texts << lf->asString();
            })) {
            // The list data set is editing: keep the list until it browses again.
            m_busy = false;
            return;
        }
    } catch (const std::exception &e) {
        // After an error the rows gathered so far still replace the list.
        reportDbError(e);
    }
    m_keys = keys;
    clear();
    addItems(texts);
    m_busy = false;
    // The items were rebuilt, so the index is found again from m_keyValue; a key not in the list
    // gives index -1, an empty display.
    showKey();
}

// A move of the list data set also arrives here; the list is read again only when it no longer matches
// the data set, so moves cost nothing.
void DbLookupComboBox::listChanged() {
    if (m_busy)
        return;
    DataSet *ds = m_listLink->dataSet();
    const bool open = ds && ds->isOpen();
    // Changes made while the list data set edits or inserts are read only once it browses again.
    if (open && ds->state() != DataSetState::Browse)
        return;
    const bool reopened = open != m_listOpen;
    m_listOpen = open;
    if (reopened) {
        refill();
        return;
    }
    // With the same row count only the current record is compared. Example: at recNo 2, if its key
    // and text equal m_keys[2] and item 2's text, the list still matches and nothing is read.
    if (open && ds->recordCount() == m_keys.size()) {
        const int cur = ds->recNo();
        Field *kf = ds->findField(keyFieldName());
        Field *lf = ds->findField(listField());
        if (cur < 0 || (kf && lf && kf->asString() == m_keys.value(cur) && lf->asString() == itemText(cur)))
            return;
    } else if (!open) {
        return;
    }
    refill();
}

void DbLookupComboBox::showKey() {
    const int index = m_keys.indexOf(m_keyValue);
    setCurrentIndex(index);
}

void DbLookupComboBox::dataChange() {
    if (Field *f = field()) {
        m_keyValue = f->asString();
        showKey();
    }
}

void DbLookupComboBox::locateKey(const QString &key) {
    DataSet *ds = m_listLink->dataSet();
    Field *kf = ds && ds->isOpen() ? ds->findField(keyFieldName()) : nullptr;
    // No key field, or already on that record: no move is needed.
    if (!kf || kf->asString() == key)
        return;
    // m_busy keeps the moves of the scan from reaching listChanged().
    m_busy = true;
    ds->disableControls();
    try {
        // Linear scan from the first record; if no record has the key, it stops at the end of the
        // data set.
        for (ds->first(); !ds->eof() && kf->asString() != key; ds->next()) {
        }
    } catch (...) {
        // On any exception, controls are enabled again and m_busy is cleared before rethrowing, so
        // a failed move leaves neither switched off.
        ds->enableControls();
        m_busy = false;
        throw;
    }
    ds->enableControls();
    m_busy = false;
}

void DbLookupComboBox::setKeyValue(const QString &key) {
    m_keyValue = key;
    showKey();
    // The list data set is moved only when there is no bound field and the key is one the list
    // holds.
    if (field() || !m_keys.contains(key))
        return;
    try {
        locateKey(key);
    } catch (const std::exception &e) {
        reportDbError(e);
    }
}

void DbLookupComboBox::onActivated(int index) {
    if (index < 0 || index >= m_keys.size())
        return;
    // A read-only box only puts the shown item back to the current key.
    if (readOnly()) {
        showKey();
        return;
    }
    const QString key = m_keys[index];
    try {
        if (field()) {
            writeFieldText(key);
        } else {
            // m_beforeMove runs only for a real change of key, and before the data set moves.
            if (m_beforeMove && key != m_keyValue)
                m_beforeMove();
            locateKey(key);
        }
    } catch (const std::exception &e) {
        // The record did not change (a pending edit of a detail could not be posted): say so and stay.
        reportDbError(e);
        showKey();
        return;
    }
    m_keyValue = key;
    showKey();
    emit clicked();
}

} // namespace kvt
