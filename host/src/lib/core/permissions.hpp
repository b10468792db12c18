#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace sonavel {

// Who is calling: the window's label and whether it shows the application's own page.
struct Caller {
    std::string_view window_label;
    bool own_page;
};

enum class Verdict {
    allowed,
    refused,   // a known command the caller may not use
    not_found  // no such command
};

bool is_app_command(std::string_view command);

// Decides a page call before anything of it runs. `args` is consulted only
// where the grant depends on them (the opener's URL schemes).
Verdict check_call(std::string_view command, const Caller& caller, const nlohmann::json& args);

}  // namespace sonavel
