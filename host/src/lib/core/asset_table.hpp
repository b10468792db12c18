#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "result.hpp"

namespace sonavel {

// One file of the page's build output, Brotli-compressed, keyed by "/path".
struct AssetEntry {
    std::string_view key;
    const unsigned char* data;
    std::size_t size;
    std::size_t plain_size;
};

class AssetTable {
public:
    constexpr AssetTable() = default;
    constexpr explicit AssetTable(std::span<const AssetEntry> entries) : m_entries(entries) {}

    const AssetEntry* find(std::string_view key) const;
    std::span<const AssetEntry> entries() const { return m_entries; }

private:
    std::span<const AssetEntry> m_entries;
};

// The page built into this executable.
AssetTable embedded_assets();

Result<std::string> brotli_decompress(const unsigned char* data, std::size_t size, std::size_t plain_size);

}  // namespace sonavel
