#pragma once

#include <string_view>

namespace sonavel {

// The registered reason phrase of an HTTP status code, or "<unknown status code>".
std::string_view reason_phrase(long code);

}  // namespace sonavel
