#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/asset_table.hpp"

namespace sonavel {

// Everything fixed before the event loop starts.
struct AppContext {
    AssetTable assets;
    std::optional<std::filesystem::path> app_data;
    std::string icon_png;
};

// Builds the context on its own thread with a generous stack; nothing else
// starts until it is complete. Failures are reported on standard error.
std::optional<AppContext> build_context_on_thread();

}  // namespace sonavel
