#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace sonavel {

// A pack address that starts so names the pack relative to the directory of
// the running executable, as $ORIGIN does in a library's run path: the build
// tree and every install prefix then find the pack that sits beside them.
inline constexpr std::string_view origin_prefix = "file://$ORIGIN/";

// An $ORIGIN address as the absolute file:/// URL it names from `executable`
// (lexically normalised, percent-encoded); any other address unchanged. Only
// an $ORIGIN address needs the executable, so only it fails without one.
Result<std::string> resolve_pack_url(std::string_view url, const Result<std::filesystem::path>& executable);

// The running executable's absolute path.
Result<std::filesystem::path> executable_path();

}  // namespace sonavel
