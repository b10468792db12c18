#pragma once

#include <filesystem>

#include "handle.hpp"
#include "result.hpp"

namespace sonavel {

// One running process per data directory. A second process that cannot hand
// over to the first (no session bus, another bus) must not write the same
// records; the lock dies with its process, kill -9 included.
class InstanceLock {
public:
    // Locks <app_data>/.lock, making both if missing. When another process
    // holds it, fails with already_running_text and changes nothing.
    static Result<InstanceLock> acquire(const std::filesystem::path& app_data);

private:
    explicit InstanceLock(unique_fd fd) : m_fd(std::move(fd)) {}
    unique_fd m_fd;
};

// "Sonavel is already running: <dir> is in use by another process"
std::string already_running_text(const std::filesystem::path& app_data);

}  // namespace sonavel
