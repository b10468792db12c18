#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonavel {

// The path components of an archive entry's name below the archive's top
// level, with "." and empty components dropped and ".." resolved; none when
// the name holds a NUL, is absolute (root, drive prefix) or climbs above the top.
// Both "/" and "\" separate components.
std::optional<std::vector<std::string>> sanitize_entry_name(std::string_view name);

// Whether the stored name marks a directory entry.
bool names_directory(std::string_view name);

}  // namespace sonavel
