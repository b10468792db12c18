#include "paths.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "config.hpp"

namespace sonavel {
namespace {

std::optional<std::filesystem::path> home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home == '/') return std::filesystem::path(home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir == '/')
        return std::filesystem::path(entry->pw_dir);
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> app_data_dir() {
    // Relative values are invalid by the XDG rules and are ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        return std::filesystem::path(xdg) / config::identifier;
    if (auto home = home_dir()) return *home / ".local/share" / config::identifier;
    return std::nullopt;
}

}  // namespace sonavel
