/*
 * Locates the sound library inside the application-data directory and reports to the page whether
 * it is installed, judged by a silence.wav sentinel there.
 */
#include "sounds_status.hpp"

#include <sys/stat.h>

#include "errors.hpp"
#include "url.hpp"

namespace sonavel {

Result<std::filesystem::path> get_sounds_dir(const std::optional<std::filesystem::path>& app_data) {
    if (!app_data) return unknown_path();
    return *app_data / "sounds";
}

bool sounds_installed(const std::filesystem::path& sounds_dir) {
    struct stat info {};
    // Any stat failure, permission denied included, counts as not installed.
    return ::stat((sounds_dir / "silence.wav").c_str(), &info) == 0;
}

Result<nlohmann::ordered_json> sounds_status(const std::optional<std::filesystem::path>& app_data) {
    auto dir = get_sounds_dir(app_data);
    if (!dir) return dir.error();
    nlohmann::ordered_json status;
    status["installed"] = sounds_installed(*dir);
    status["sounds_dir"] = to_valid_utf8(dir->native());
    return status;
}

}  // namespace sonavel
