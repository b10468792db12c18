/*
 * A uniquely named temporary file is opened beside its target, written, and renamed over the
 * target on commit. The destructor unlinks any temporary that was never renamed. close may precede
 * commit when the caller syncs the file system itself, and commit then skips its own fsync.
 */
#include "staged_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "core/temp_name.hpp"

namespace fs = std::filesystem;

namespace sonavel {
Error os_error(int err) { return fail(std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"); }

Result<StagedFile> StagedFile::create(const fs::path& target) {
    // O_EXCL makes a taken name fail with EEXIST, which alone leads to another of up to 16 names.
    // Running out of names reports EEXIST.
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path temp = target.parent_path() / make_temp_name();
        // Mode 0666 less the umask, as for any new file of the program.
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return StagedFile(target, std::move(temp), unique_fd(fd));
        if (errno != EEXIST) return os_error(errno);
    }
    return os_error(EEXIST);
}

StagedFile::StagedFile(fs::path target, fs::path temp, unique_fd fd)
    : m_target(std::move(target)), m_temp(std::move(temp)), m_fd(std::move(fd)) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : m_target(std::move(other.m_target)), m_temp(std::move(other.m_temp)), m_fd(std::move(other.m_fd)) {
    // Clearing the moved-from temp keeps its destructor from unlinking the file that this object
    // now owns.
    other.m_temp.clear();
}

StagedFile::~StagedFile() {
    if (!m_temp.empty()) ::unlink(m_temp.c_str());
}

Result<void> StagedFile::write(std::span<const char> bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(m_fd.get(), bytes.data(), bytes.size());
        if (n < 0) {
            // A write interrupted by a signal is retried, and a short write continues with the
            // bytes still left.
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
    // release empties m_fd before the outcome is known, so even after a failed close, a later
    // close or commit never closes the descriptor again.
    if (::close(m_fd.release()) != 0) return os_error(errno);
    return {};
}

Result<void> StagedFile::commit() {
    if (m_fd) {
        if (::fsync(m_fd.get()) != 0) return os_error(errno);
        if (auto closed = close(); !closed) return closed;
    }
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) return os_error(errno);
    m_temp.clear();
    return {};
}

}  // namespace sonavel
