#pragma once

#include <string>
#include <string_view>

namespace sonavel {

// Decodes %XX escapes; the result is valid UTF-8, invalid sequences replaced by U+FFFD.
std::string percent_decode(std::string_view text);

// Decodes %XX escapes into raw bytes, for file paths that need not be UTF-8.
std::string percent_decode_bytes(std::string_view text);

// Replaces each invalid UTF-8 sequence by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// The scheme and authority of a URL ("sonavel://localhost"), or empty.
std::string url_origin(std::string_view url);

}  // namespace sonavel
