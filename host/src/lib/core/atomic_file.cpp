#include "atomic_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "handle.hpp"
#include "temp_name.hpp"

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

// A file that is a link the user made stays a link: the bytes go to the
// file it leads to, replaced from beside it.
fs::path link_target(const fs::path& path) {
    fs::path target = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(target, ec))) break;
        fs::path next = fs::read_symlink(target, ec);
        if (ec) break;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target;
}

unique_fd create_temp(const fs::path& dir, std::string& temp) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        temp = (dir / make_temp_name()).string();
        unique_fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd || errno != EEXIST) return fd;
    }
    return unique_fd();
}

}  // namespace

Result<void> write_file_atomically(const fs::path& link, std::string_view bytes) {
    fs::path path = link_target(link);
    fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail("cannot create directory " + dir.string() + ": " + ec.message());

    std::string temp;
    unique_fd fd = create_temp(dir, temp);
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
