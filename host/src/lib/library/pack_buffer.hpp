#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace sonavel {

// The downloaded archive, grown block by block so that growing never copies
// what arrived before: peak memory stays near the archive's size instead of
// the two to three times that a reallocating buffer needs while it moves.
class PackBuffer {
public:
    static constexpr std::size_t block_size = std::size_t{1} << 20;

    PackBuffer() = default;
    PackBuffer(PackBuffer&&) noexcept = default;
    PackBuffer& operator=(PackBuffer&&) noexcept = default;

    void append(std::span<const char> bytes);
    std::uint64_t size() const { return m_size; }
    // The contiguous bytes from `offset` to the end of its block; empty at the end.
    std::span<const char> piece(std::uint64_t offset) const;

private:
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::uint64_t m_size = 0;
};

}  // namespace sonavel
