#pragma once

#include <filesystem>
#include <string_view>

#include "result.hpp"

namespace sonavel {

// Writes through a temporary file in the same directory, flushed and renamed
// over the target, so readers see either the old bytes or the new, never a torn file.
// A target that is a symbolic link stays one; the file it leads to is replaced.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace sonavel
