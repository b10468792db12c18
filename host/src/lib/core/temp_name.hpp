#pragma once

#include <string>
#include <string_view>

namespace sonavel {

// Names of this program's temporary files: short and of fixed length, so that
// a file of any legal name can be staged beside its target, and recognisable,
// so that what a killed process left behind can be found and removed.
std::string make_temp_name();
bool is_temp_name(std::string_view name);

}  // namespace sonavel
