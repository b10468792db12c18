#include "errors.hpp"

#include <cstring>
#include <string>

namespace sonavel {

Error unknown_path() { return fail("unknown path"); }

Error missing_argument(std::string_view kind, std::string_view name) {
    return fail("missing " + std::string(kind) + " argument '" + std::string(name) + "'");
}

Error os_error(int err) { return fail(std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"); }

Error os_error(const std::error_code& ec) { return os_error(ec.value()); }

}  // namespace sonavel
