#include "errors.hpp"

#include <string>
#include <system_error>

namespace sonavel {

Error unknown_path() { return fail("unknown path"); }

Error missing_argument(std::string_view kind, std::string_view name) {
    return fail("missing " + std::string(kind) + " argument '" + std::string(name) + "'");
}

Error os_error(int err) {
    // The generic category's message is strerror's text, fetched thread-safely.
    return fail(std::generic_category().message(err) + " (os error " + std::to_string(err) + ")");
}

Error os_error(const std::error_code& ec) { return os_error(ec.value()); }

}  // namespace sonavel
