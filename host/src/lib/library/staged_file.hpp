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

}  // namespace sonavel
