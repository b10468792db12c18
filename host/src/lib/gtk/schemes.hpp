#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/asset_table.hpp"

namespace sonavel {

// Registers the page's own scheme (served from `assets`) and the "asset"
// scheme (files under `app_data`, readable by `page_origin` only) on `context`.
void register_schemes(WebKitWebContext* context, AssetTable assets, std::optional<std::filesystem::path> app_data,
                      std::string page_origin);

}  // namespace sonavel
