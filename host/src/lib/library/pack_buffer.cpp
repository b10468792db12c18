/*
 * Bytes are appended into fixed blocks of block_size, and a new block is allocated only when the
 * last one is full. piece reads them back one block-bounded span at a time, so a reader walks the
 * whole buffer by advancing its offset.
 */
#include "pack_buffer.hpp"

#include <algorithm>
#include <cstring>

namespace sonavel {

void PackBuffer::append(std::span<const char> bytes) {
    while (!bytes.empty()) {
        std::size_t used = static_cast<std::size_t>(m_size % block_size);
        // A block is pushed only at a boundary that no block covers yet. For example, m_size
        // 1048576 with one block gives used 0 and index 1, so a second block is added.
        if (used == 0 && m_size / block_size == m_blocks.size())
            m_blocks.push_back(std::make_unique_for_overwrite<char[]>(block_size));
        std::size_t n = std::min(bytes.size(), block_size - used);
        std::memcpy(m_blocks.back().get() + used, bytes.data(), n);
        m_size += n;
        bytes = bytes.subspan(n);
    }
}

std::span<const char> PackBuffer::piece(std::uint64_t offset) const {
    if (offset >= m_size) return {};
    std::size_t block = static_cast<std::size_t>(offset / block_size);
    std::size_t start = static_cast<std::size_t>(offset % block_size);
    std::uint64_t left = m_size - offset;
    // The span stops at the end of its block. For example, offset 1048570 with m_size 2000000
    // gives start 1048570 and 6 bytes.
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block_size - start, left));
    return {m_blocks[block].get() + start, n};
}

}  // namespace sonavel
