/*
 * Walks the data directory's top level and the sound library's full depth. It deletes regular
 * files whose names is_temp_name accepts and ignores every error.
 */
#include "leftovers.hpp"

#include "temp_name.hpp"

namespace fs = std::filesystem;

namespace sonavel {
namespace {

void remove_if_temp(const fs::directory_entry& item) {
    std::error_code ec;
    // Links are never removed; a failed check or removal just leaves the file there.
    if (is_temp_name(item.path().filename().native()) && item.is_regular_file(ec) && !item.is_symlink(ec))
        fs::remove(item.path(), ec);
}

}  // namespace

void remove_library_leftovers(const fs::path& app_data) {
    std::error_code ec;
    // Unreadable folders are skipped; a leftover there costs space, not correctness.
    for (fs::recursive_directory_iterator it(app_data / "sounds", fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec))
        remove_if_temp(*it);
}

void remove_leftovers(const fs::path& app_data) {
    std::error_code ec;
    // Only the top level of the data directory is scanned here; the library is searched to its
    // full depth.
    for (fs::directory_iterator it(app_data, ec), end; !ec && it != end; it.increment(ec)) remove_if_temp(*it);
    remove_library_leftovers(app_data);
}

}  // namespace sonavel
