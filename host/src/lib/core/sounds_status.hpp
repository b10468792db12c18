#pragma once

#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "result.hpp"

namespace sonavel {

// The sound library directory inside the application-data directory.
Result<std::filesystem::path> get_sounds_dir(const std::optional<std::filesystem::path>& app_data);

// Whether the library's sentinel can be stat'ed, following links.
bool sounds_installed(const std::filesystem::path& sounds_dir);

// `SoundsStatus` as the page receives it: `installed` first, then `sounds_dir`.
Result<nlohmann::ordered_json> sounds_status(const std::optional<std::filesystem::path>& app_data);

}  // namespace sonavel
