#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sonavel {

// How deep the records and messages of this program may nest. Copying and
// writing JSON recurse once per level, so a deeper text is refused before it
// is parsed: 60 000 nested arrays would otherwise exhaust the stack.
inline constexpr std::size_t max_json_depth = 64;

// Whether the arrays and objects of the JSON text `text` nest at most max_json_depth deep.
bool within_json_depth(std::string_view text);

// "nested deeper than 64 levels"
std::string too_deep_text();

}  // namespace sonavel
