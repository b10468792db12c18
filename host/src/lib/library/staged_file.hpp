#pragma once

#include <filesystem>
#include <span>

#include "core/handle.hpp"
#include "core/result.hpp"

namespace sonavel {

// "<strerror> (os error N)": how a failed file operation reads.
Error os_error(int err);

// A file written beside its target under a temporary name and renamed over
// it on commit, so that the target is never seen partly written. Dropped
// uncommitted, it leaves nothing behind.
class StagedFile {
public:
    static Result<StagedFile> create(const std::filesystem::path& target);
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    ~StagedFile();

    Result<void> write(std::span<const char> bytes);
    // Flushes the data to disk and puts the file in place.
    Result<void> commit();

private:
    StagedFile(std::filesystem::path target, std::filesystem::path temp, unique_fd fd);

    std::filesystem::path m_target;
    std::filesystem::path m_temp;
    unique_fd m_fd;
};

}  // namespace sonavel
