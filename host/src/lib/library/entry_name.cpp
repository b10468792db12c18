/*
 * Splits an archive entry name into safe components, dropping "." and empty parts and resolving
 * ".." as it goes.
 */
#include "entry_name.hpp"

namespace sonavel {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool has_drive_prefix(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

}  // namespace

std::optional<std::vector<std::string>> sanitize_entry_name(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    if (name.empty()) return std::vector<std::string>{};
    // Checked before splitting, since the split drops empty components: "/etc" would otherwise
    // pass as ["etc"].
    if (is_separator(name.front()) || has_drive_prefix(name)) return std::nullopt;

    std::vector<std::string> parts;
    std::size_t start = 0;
    // `<=` also takes the part after the last separator; "a/./b/../c" gives ["a", "c"], and "a/"
    // gives ["a"].
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !is_separator(name[end])) ++end;
        std::string_view part = name.substr(start, end - start);
        if (part == "..") {
            // A ".." with nothing left to remove would climb above the top, so the whole name is
            // refused.
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    return parts;
}

bool names_directory(std::string_view name) { return !name.empty() && is_separator(name.back()); }

}  // namespace sonavel
