// Read scopes: reads that follow one another share one read transaction, so they see one state of the
// store and cost one lock.
#include "engine/session.h"
#include "engine/store.h"

namespace kvt {

bool Database::beginRead() {
    if (!m_open)
        return false;
    if (m_readDepth > 0) {
        ++m_readDepth;
        return true;
    }
    // A transaction somebody else began is left to them; the reads simply join it. Should the
    // begin fail, the reads run each on their own, as without a scope.
    const bool owned = m_store->beginRead();
    ++m_readDepth;
    m_readOwned = owned;
    return true;
}

void Database::endRead() {
    if (m_readDepth == 0)
        return;
    if (--m_readDepth == 0)
        leaveSharedRead();
}

void Database::leaveSharedRead() {
    if (!m_readOwned || !m_open)
        return;
    m_readOwned = false;
    // Nothing was written under the shared read, so dropping it when the commit fails loses
    // nothing. This runs from destructors: it never throws.
    m_store->commitRead();
}

BulkReadScope::BulkReadScope(Database *db) : m_db(db) {
    if (!m_db || !m_db->isOpen() || !m_db->store())
        return;
    m_openCount = m_db->openCount();
    m_counted = true;
    if (m_db->m_bulkDepth++ == 0)
        m_db->store()->setBulkRead(true);
}

BulkReadScope::~BulkReadScope() {
    if (!m_counted || m_db->openCount() != m_openCount || m_db->m_bulkDepth == 0)
        return; // a close in between ended every scope of the old open
    if (--m_db->m_bulkDepth == 0 && m_db->isOpen() && m_db->store()) {
        try {
            m_db->store()->setBulkRead(false);
        } catch (...) {
            // Only the cache's size is at stake; a destructor must not throw.
        }
    }
}

ReadScope::ReadScope(Database *db) : m_db(db) {
    if (m_db) {
        m_joined = m_db->beginRead();
        m_openCount = m_db->openCount();
    }
}

ReadScope::~ReadScope() {
    if (m_joined && m_db->isOpen() && m_db->openCount() == m_openCount)
        m_db->endRead();
}

} // namespace kvt
