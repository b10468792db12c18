// Whatever the name, an accepted one stays below the top level.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "library/entry_name.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view name(reinterpret_cast<const char*>(data), size);
    auto parts = sonavel::sanitize_entry_name(name);
    if (!parts) return 0;
    // An accepted name must hold no NUL and not begin with a slash or backslash, and each part
    // must be nonempty, not a dot segment and free of separators, or the run aborts.
    if (name.find('\0') != std::string_view::npos) std::abort();
    if (!name.empty() && (name.front() == '/' || name.front() == '\\')) std::abort();
    for (const auto& part : *parts) {
        if (part.empty() || part == "." || part == "..") std::abort();
        if (part.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) std::abort();
    }
    return 0;
}
