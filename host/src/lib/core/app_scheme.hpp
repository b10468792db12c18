#pragma once

#include <string>
#include <string_view>

#include "asset_table.hpp"
#include "result.hpp"

namespace sonavel {

struct ServedAsset {
    std::string key;  // the entry that answered
    std::string body;
    std::string_view mime;
};

// Answers a request path of the page's own scheme; unknown routes get the document.
Result<ServedAsset> serve_app_request(const AssetTable& table, std::string_view request_path);

}  // namespace sonavel
