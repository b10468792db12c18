/*
 * Allows a load only when the URI has an origin and it equals the page's origin.
 */
#include "navigation.hpp"

#include "url.hpp"

namespace sonavel {

bool allows_navigation(std::string_view uri, std::string_view page_origin) {
    auto origin = url_origin(uri);
    return !origin.empty() && origin == page_origin;
}

}  // namespace sonavel
