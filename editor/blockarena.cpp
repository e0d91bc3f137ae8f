#include "editor/blockarena.h"

namespace kvt {

namespace {
constexpr size_t BlockSize = 64 * 1024; // below the size malloc gives back to the system at once
}

char *BlockArena::allocate(size_t bytes) {
    bytes = (bytes + 7) & ~size_t(7);
    if (bytes > BlockSize / 4) { // a piece of its own
        m_blocks.push_back(std::make_unique<char[]>(bytes));
        return m_blocks.back().get();
    }
    if (bytes > m_left) {
        m_blocks.push_back(std::make_unique<char[]>(BlockSize));
        m_free = m_blocks.back().get();
        m_left = BlockSize;
    }
    char *p = m_free;
    m_free += bytes;
    m_left -= bytes;
    return p;
}

void BlockArena::release() {
    std::vector<std::unique_ptr<char[]>>().swap(m_blocks);
    m_free = nullptr;
    m_left = 0;
}

} // namespace kvt
