#include "asset_scheme.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mime.hpp"
#include "url.hpp"

namespace fs = std::filesystem;

namespace sonavel {
namespace {

bool is_within(const fs::path& path, const fs::path& root) {
    auto p = path.native();
    auto r = root.native();
    while (r.size() > 1 && r.ends_with('/')) r.pop_back();
    return p == r || (p.starts_with(r) && (r == "/" || p[r.size()] == '/'));
}

int status_for_errno(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return 404;
    case EACCES:
    case EPERM:
        return 403;
    default:
        return 500;
    }
}

bool real_path(const fs::path& path, fs::path& out, int& err) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) {
        err = errno;
        return false;
    }
    out = buffer;
    return true;
}

// Where the descriptor's file is now, whatever its path was when it was checked.
bool opened_path(int fd, fs::path& out) {
    char buffer[PATH_MAX];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return false;
    out.assign(buffer, buffer + n);
    return true;
}

}  // namespace

AssetAnswer open_asset_request(std::string_view encoded_path, const fs::path& root) {
    if (auto cut = encoded_path.find_first_of("?#"); cut != std::string_view::npos)
        encoded_path = encoded_path.substr(0, cut);
    std::string decoded = percent_decode_bytes(encoded_path);
    if (decoded.empty() || decoded.find('\0') != std::string::npos) return AssetRefusal{403};
    if (!decoded.starts_with('/')) decoded.insert(decoded.begin(), '/');

    fs::path requested = fs::path(decoded).lexically_normal();
    fs::path normal_root = root.lexically_normal();
    if (!is_within(requested, normal_root)) return AssetRefusal{403};
    // The sound library may be a link the user made to another disk: what is
    // asked for below it must lie inside the library's real folder, and
    // links inside the library may not lead out of it.
    fs::path library = normal_root / "sounds";
    fs::path scope = is_within(requested, library) ? library : normal_root;

    int err = 0;
    fs::path real;
    if (!real_path(requested, real, err)) return AssetRefusal{status_for_errno(err)};
    fs::path real_scope;
    if (!real_path(scope, real_scope, err) || !is_within(real, real_scope)) return AssetRefusal{403};

    // Never waits: a FIFO or a device opens at once and is refused below.
    unique_fd fd(::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return AssetRefusal{errno == ELOOP ? 403 : status_for_errno(errno)};
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return AssetRefusal{500};
    // A folder swapped for a link between the check and the open shows here.
    fs::path opened;
    if (!opened_path(fd.get(), opened) || !is_within(opened, real_scope)) return AssetRefusal{403};

    char head[64];
    ssize_t got = ::pread(fd.get(), head, sizeof head, 0);
    if (got < 0) return AssetRefusal{500};
    std::string mime(mime_type_for(real.native(), std::string_view(head, static_cast<std::size_t>(got))));
    return AssetFile{std::move(fd), static_cast<std::uint64_t>(info.st_size), std::move(mime)};
}

}  // namespace sonavel
