// Data links and data sources: how a data set tells the controls shown on it of a move, a change of
// a value or of its state.
#include "engine/dataset.h"
#include <algorithm>

namespace kvt {

DataLink::~DataLink() {
    if (m_source)
        m_source->removeLink(this);
}

void DataLink::setDataSource(DataSource *ds) {
    if (m_source == ds)
        return;
    if (m_source)
        m_source->removeLink(this);
    m_source = ds;
    if (ds)
        ds->addLink(this);
    dataSetChanged();
    stateChanged();
}

DataSet *DataLink::dataSet() const {
    return m_source ? m_source->dataSet() : nullptr;
}

DataSource::DataSource(QObject *parent, const QString &name) : QObject(parent) {
    setObjectName(name);
}

DataSource::~DataSource() {
    if (m_dataSet)
        m_dataSet->removeDataSource(this);
    for (DataLink *l : m_links)
        l->m_source = nullptr;
}

void DataSource::setDataSet(DataSet *ds) {
    if (m_dataSet == ds)
        return;
    if (m_dataSet)
        m_dataSet->removeDataSource(this);
    m_dataSet = ds;
    if (ds)
        ds->addDataSource(this);
    notifyDataSetChanged(true);
    notifyStateChanged();
    emit dataSetReplaced();
}

void DataSource::addLink(DataLink *l) {
    if (std::find(m_links.begin(), m_links.end(), l) == m_links.end())
        m_links.push_back(l);
}

void DataSource::removeLink(DataLink *l) {
    m_links.erase(std::remove(m_links.begin(), m_links.end(), l), m_links.end());
}

// Links may come and go while they are told (a handler can rebind a control), so each is checked
// against the live list before it is called.
template <typename F> static void forEachLink(const std::vector<DataLink *> &live, F f) {
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): live changes while the links are told
    const std::vector<DataLink *> copy = live;
    for (DataLink *l : copy)
        if (std::find(live.begin(), live.end(), l) != live.end())
            f(l);
}

void DataSource::notifyDataSetChanged(bool includeControls) {
    forEachLink(m_links, [&](DataLink *l) {
        if (includeControls || !l->isControlLink())
            l->dataSetChanged();
    });
}

void DataSource::notifyRecordChanged(Field *f) {
    forEachLink(m_links, [&](DataLink *l) {
        if (l->isControlLink())
            l->recordChanged(f);
    });
}

void DataSource::notifyStateChanged() {
    forEachLink(m_links, [&](DataLink *l) { l->stateChanged(); });
}

void DataSource::notifyUpdateData() {
    forEachLink(m_links, [&](DataLink *l) {
        if (l->isControlLink())
            l->updateData();
    });
}

} // namespace kvt
