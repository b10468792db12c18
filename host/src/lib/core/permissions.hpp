#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace sonavel {

// Who may call a command: the application's own commands are always allowed to
// its own page; every other command only under the page's grant.
enum class Access { app, granted };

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

// Decides a page call before anything of it runs. `implemented` is the
// command's access when the host has it. `args` is consulted only where the
// grant depends on them (the opener's URL schemes).
Verdict check_call(std::string_view command, std::optional<Access> implemented, const Caller& caller,
                   const nlohmann::json& args);

// Every command name the page's grant lists, as "family.command".
std::vector<std::string> granted_commands();
// Known commands that are never granted to the page.
std::vector<std::string> withheld_commands();

}  // namespace sonavel
