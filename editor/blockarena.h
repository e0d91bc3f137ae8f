#pragma once
// Memory for many small pieces that are all given back at once: a few large blocks, so releasing
// costs a few frees per block, not one per piece.
#include <cstddef>
#include <memory>
#include <vector>

namespace kvt {

class BlockArena {
public:
    /// Room for bytes (rounded up to 8), aligned for any of the tree's records; valid until release().
    char *allocate(size_t bytes);
    /// Gives every block back.
    void release();

private:
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char *m_free = nullptr;
    size_t m_left = 0;
};

} // namespace kvt
