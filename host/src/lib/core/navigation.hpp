#pragma once

#include <string_view>

namespace sonavel {

// Whether the view may load `uri`: documents of the page's own origin only.
// A dropped file or link, or a script, cannot take the one view away from the
// page (which would stop the mix and strand the tray) nor hand the bridge
// script and its token to a foreign document.
bool allows_navigation(std::string_view uri, std::string_view page_origin);

}  // namespace sonavel
