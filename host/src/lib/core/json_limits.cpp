/*
 * Checks how deep a JSON text nests by counting brackets outside strings, without parsing it.
 */
#include "json_limits.hpp"

namespace sonavel {

bool within_json_depth(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            // The character after a backslash is skipped, so \" does not end the string.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // With the limit at 64, the 64th open bracket passes and the 65th returns false.
            if (++depth > max_json_depth) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

std::string too_deep_text() { return "nested deeper than " + std::to_string(max_json_depth) + " levels"; }

}  // namespace sonavel
