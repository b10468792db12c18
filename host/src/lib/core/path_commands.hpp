#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "result.hpp"

namespace sonavel {

// The page's path service: the application-data directory and lexical path
// operations. Nothing here touches the disk.
Result<nlohmann::json> path_command(std::string_view command, const nlohmann::json& args,
                                    const std::optional<std::filesystem::path>& app_data);

}  // namespace sonavel
