/*
 * Makes sure the data directory exists, opens its lock file and takes an exclusive, non-blocking
 * flock on it. The lock lasts as long as the returned InstanceLock holds the descriptor.
 */
#include "instance_lock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

#include "config.hpp"
#include "errors.hpp"

namespace fs = std::filesystem;

namespace sonavel {

std::string already_running_text(const fs::path& app_data) {
    return std::string(config::product_name) + " is already running: " + app_data.string() +
           " is in use by another process";
}

Result<InstanceLock> InstanceLock::acquire(const fs::path& app_data) {
    std::error_code ec;
    fs::create_directories(app_data, ec);
    if (ec) return fail("cannot create " + app_data.string() + ": " + os_error(ec).message);
    fs::path path = app_data / ".lock";
    // Opening an existing file changes nothing in it.
    unique_fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) return fail("cannot open " + path.string() + ": " + os_error(errno).message);
    // An interrupted call is retried. EWOULDBLOCK means another process holds the lock, which
    // gives the already-running text. Any other errno is reported with the path.
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return fail(already_running_text(app_data));
        return fail("cannot lock " + path.string() + ": " + os_error(errno).message);
    }
    return InstanceLock(std::move(fd));
}

}  // namespace sonavel
