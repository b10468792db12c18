#pragma once

#include <filesystem>

#include "core/result.hpp"
#include "library/download.hpp"
#include "library/pack_buffer.hpp"

namespace sonavel {

inline constexpr const char* illegal_entry_name = "压缩包路径非法";

// Writes every entry of the ZIP archive in `pack` below `dest`, in archive
// order, each file through a temporary file renamed into place. Entries at
// or below sounds/silence.wav come after all others, so the library never
// looks installed before the rest of the archive is on disk.
Result<void> unpack_pack(const PackBuffer& pack, const std::filesystem::path& dest, const StopFlag& stop);

}  // namespace sonavel
