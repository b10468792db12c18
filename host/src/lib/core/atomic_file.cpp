#include "atomic_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "handle.hpp"

namespace fs = std::filesystem;

namespace sonavel {
namespace {

Error os_error(std::string_view what, const fs::path& path, int err) {
    return fail(std::string(what) + " " + path.string() + ": " + std::strerror(err));
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

Result<void> write_file_atomically(const fs::path& path, std::string_view bytes) {
    fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail("cannot create directory " + dir.string() + ": " + ec.message());

    std::string temp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    unique_fd fd(::mkstemp(temp.data()));
    if (!fd) return os_error("cannot create a temporary file for", path, errno);

    if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return os_error("cannot write", path, err);
    }
    fd = unique_fd();
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return os_error("cannot replace", path, err);
    }
    // The rename itself must reach the disk before the write counts as done.
    if (unique_fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir_fd) ::fsync(dir_fd.get());
    return {};
}

}  // namespace sonavel
