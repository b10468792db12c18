#include "paths.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "config.hpp"

namespace sonavel {
namespace {

std::optional<std::filesystem::path> home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home == '/') return std::filesystem::path(home);
    // The reentrant lookup: start-up may run beside the pool's threads.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir == '/')
        return std::filesystem::path(found->pw_dir);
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
