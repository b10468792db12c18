#pragma once

#include <string_view>
#include <system_error>

#include "core/result.hpp"

// The failure texts that more than one module gives, written once.
namespace sonavel {

// There is no application-data directory (the user has no home).
Error unknown_path();

// A command's argument is absent or not of its kind: "missing string argument 'path'".
Error missing_argument(std::string_view kind, std::string_view name);

// "<strerror> (os error N)": how a failed file operation reads.
Error os_error(int err);
Error os_error(const std::error_code& ec);

}  // namespace sonavel
