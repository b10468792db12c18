#pragma once

#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "library/download.hpp"

namespace sonavel {

// The pack address (an $ORIGIN one resolved against this executable) and
// extra authority this build was configured with.
DownloadSettings compiled_pack_settings();

struct InstallHooks {
    ProgressSink progress;
    StopFlag stop;
};

// "install_sounds": downloads the pack, unpacks it into the application-data
// directory and answers the library's status afterwards.
Result<nlohmann::ordered_json> install_sounds(const DownloadSettings& settings,
                                              const std::optional<std::filesystem::path>& app_data,
                                              const InstallHooks& hooks);

}  // namespace sonavel
