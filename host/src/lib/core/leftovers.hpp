#pragma once

#include <filesystem>

namespace sonavel {

// Removes the temporary files that killed processes of this program left in
// the sound library (staged files of an install), at any depth. The library
// folder may be a link; links inside it are not followed.
void remove_library_leftovers(const std::filesystem::path& app_data);

// The same, and the temporary files of interrupted saves at the top of the
// application-data directory. Only while no other process uses the directory.
void remove_leftovers(const std::filesystem::path& app_data);

}  // namespace sonavel
