#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.hpp"
#include "library/download.hpp"
#include "library/pack_buffer.hpp"

namespace sonavel {

inline constexpr const char* illegal_entry_name = "压缩包路径非法";
inline constexpr const char* entry_larger_than_declared = "压缩包条目大于它声明的大小";
inline constexpr const char* install_stopped = "the installation was stopped";
std::string not_enough_space(std::uint64_t needed, std::uint64_t available);
std::string unpacked_too_large(std::uint64_t max_bytes);

// Writes every entry of the ZIP archive in `pack` below `dest`, in archive
// order, each file through a temporary file renamed into place. Entries at
// or below sounds/silence.wav come after all others, so the library never
// looks installed before the rest of the archive is on disk. Only entries
// inside sounds/ are accepted. The archive's declared sizes must fit on the
// disk and within `max_bytes`, and no entry may write more than it declares.
// A failure or a stop leaves none of the failing pass's files behind.
Result<void> unpack_pack(const PackBuffer& pack, const std::filesystem::path& dest, const StopFlag& stop,
                         std::uint64_t max_bytes = UINT64_MAX);

}  // namespace sonavel
