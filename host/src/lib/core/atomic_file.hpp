#pragma once

#include <sys/types.h>

#include <filesystem>
#include <span>
#include <string_view>

#include "core/handle.hpp"
#include "core/result.hpp"

namespace sonavel {

// A file written beside its target under a temporary name and renamed over
// it on commit, so that readers see the old bytes or the new, never a torn
// file. Dropped uncommitted, it leaves nothing behind. Failures read as
// `os_error`.
class StagedFile {
public:
    // `mode` is less the umask, as for any new file.
    static Result<StagedFile> create(const std::filesystem::path& target, mode_t mode = 0666);
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    ~StagedFile();

    Result<void> write(std::span<const char> bytes);
    // Ends the writing without flushing: the caller makes the data durable
    // some other way (one sync for many files) before it commits.
    Result<void> close();
    // Puts the file in place; flushes its data first unless it was closed.
    Result<void> commit();

private:
    StagedFile(std::filesystem::path target, std::filesystem::path temp, unique_fd fd);

    std::filesystem::path m_target;
    std::filesystem::path m_temp;
    unique_fd m_fd;
};

// One whole file through a StagedFile, its directory created if need be and
// synced after the rename, so the write is durable once this returns. A
// target that is a symbolic link stays one; the file it leads to is replaced.
// Private to the user unless `mode` says otherwise.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0600);

}  // namespace sonavel
