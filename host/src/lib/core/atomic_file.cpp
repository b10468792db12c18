/*
 * Writes files by staging the bytes in a uniquely named temporary beside the target and renaming
 * it over the target. StagedFile owns the temporary through create, write and commit (or close,
 * then commit); until a commit succeeds, its destructor removes it. write_file_atomically runs
 * that sequence after following links, then syncs the directory.
 */
#include "atomic_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "core/errors.hpp"
#include "core/temp_name.hpp"

namespace fs = std::filesystem;

namespace sonavel {
namespace {

// A file that is a link the user made stays a link: the bytes go to the
// file it leads to, replaced from beside it.
fs::path link_target(const fs::path& path) {
    fs::path target = path;
    // Stops after 40 hops, so a cycle of links ends; a relative link resolves against the link's
    // own directory.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(target, ec))) break;
        fs::path next = fs::read_symlink(target, ec);
        if (ec) break;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target;
}

}  // namespace

Result<StagedFile> StagedFile::create(const fs::path& target, mode_t mode) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Staying in the target's directory keeps the rename on one filesystem. O_EXCL turns a
        // name clash into EEXIST, which retries, up to 16 attempts.
        fs::path temp = target.parent_path() / make_temp_name();
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return StagedFile(target, std::move(temp), unique_fd(fd));
        if (errno != EEXIST) return os_error(errno);
    }
    return os_error(EEXIST);
}

StagedFile::StagedFile(fs::path target, fs::path temp, unique_fd fd)
    : m_target(std::move(target)), m_temp(std::move(temp)), m_fd(std::move(fd)) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : m_target(std::move(other.m_target)), m_temp(std::move(other.m_temp)), m_fd(std::move(other.m_fd)) {
    // The emptied path keeps the moved-from destructor from unlinking a file now owned here.
    other.m_temp.clear();
}

StagedFile::~StagedFile() {
    if (!m_temp.empty()) ::unlink(m_temp.c_str());
}

Result<void> StagedFile::write(std::span<const char> bytes) {
    while (!bytes.empty()) {
        // Loops over partial writes and retries after EINTR.
        ssize_t n = ::write(m_fd.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

Result<void> StagedFile::close() {
    if (!m_fd) return {};
#ifdef __linux__
    // Start the write-back now, so that the later sync finds it mostly done.
    ::sync_file_range(m_fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    // release() comes first, so the descriptor is never closed twice even when close reports an
    // error.
    if (::close(m_fd.release()) != 0) return os_error(errno);
    return {};
}

Result<void> StagedFile::commit() {
    // Skipped after close(): the caller has already made the data durable.
    if (m_fd) {
        if (::fsync(m_fd.get()) != 0) return os_error(errno);
        if (auto closed = close(); !closed) return closed;
    }
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) return os_error(errno);
    // Cleared so the destructor does not unlink the file now at the target.
    m_temp.clear();
    return {};
}

Result<void> write_file_atomically(const fs::path& link, std::string_view bytes, mode_t mode) {
    fs::path path = link_target(link);
    // A bare file name has an empty parent, so the current directory is used.
    fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return os_error(ec);
    auto staged = StagedFile::create(dir / path.filename(), mode);
    if (!staged) return staged.error();
    if (auto written = staged->write(bytes); !written) return written;
    if (auto committed = staged->commit(); !committed) return committed;
    // The rename itself must reach the disk before the write counts as done.
    if (unique_fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir_fd) ::fsync(dir_fd.get());
    return {};
}

}  // namespace sonavel
