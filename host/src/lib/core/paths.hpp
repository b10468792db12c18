#pragma once

#include <filesystem>
#include <optional>

namespace sonavel {

// $XDG_DATA_HOME (or ~/.local/share) joined with the identifier; none without a home.
std::optional<std::filesystem::path> app_data_dir();

}  // namespace sonavel
