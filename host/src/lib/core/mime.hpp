#pragma once

#include <string_view>

namespace sonavel {

// By the name's extension first, then by the first bytes; octet-stream when both fail.
std::string_view mime_type_for(std::string_view name, std::string_view head);

}  // namespace sonavel
