#pragma once

#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/asset_table.hpp"

namespace sonavel::testing {

// A page table built at run time, compressed as the embedded one is.
class PageAssets {
public:
    PageAssets() = default;
    PageAssets(const PageAssets&) = delete;  // the table points into this object
    PageAssets& operator=(const PageAssets&) = delete;

    void add(std::string_view key, std::string_view plain);
    // Every file under `dir`, keyed by "/" + its path relative to `dir`.
    void add_directory(const std::filesystem::path& dir);
    AssetTable table() const { return AssetTable(m_entries); }

private:
    std::deque<std::string> m_bytes;  // keys and packed data; a deque keeps them in place
    std::vector<AssetEntry> m_entries;
};

}  // namespace sonavel::testing
