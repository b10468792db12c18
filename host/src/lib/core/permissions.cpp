/*
 * Decides whether the page may run a command from the caller's origin and window, the command's
 * access level and two fixed tables. check_call refuses foreign origins first and lets the app's
 * own commands through. It then tells unknown commands from known ones, so the own page can
 * distinguish not_found from refused. Last it applies the window rule and the opener URL rule.
 * granted_commands and withheld_commands list both tables as full "family.command" names.
 */
#include "permissions.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

#include "config.hpp"

namespace sonavel {
namespace {

// Pairs the part before the dot with the names allowed after it, letting families of different
// sizes share one array.
struct Family {
    std::string_view name;
    std::initializer_list<std::string_view> commands;
};

// Commands are addressed as "family.command".
const std::array<Family, 11> granted{{
    {"event", {"listen", "unlisten", "emit", "emit_to"}},
    {"store",
     {"load", "get_store", "set", "get", "has", "delete", "clear", "reset", "keys", "values", "entries", "length",
      "reload", "save", "unreadable_backup"}},
    {"path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
    {"resources", {"close"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"app", {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener", "remove_listener"}},
    {"window", {"title",           "inner_size",   "outer_size",       "inner_position",  "outer_position",
                "scale_factor",    "theme",        "current_monitor",  "primary_monitor", "available_monitors",
                "cursor_position", "is_visible",   "is_focused",       "is_minimized",    "is_maximized",
                "is_fullscreen",   "is_decorated", "is_resizable",     "is_closable",     "is_minimizable",
                "is_maximizable",  "is_enabled",   "is_always_on_top", "get_all_windows", "internal_toggle_maximize"}},
    {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
    {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
    {"menu",
     {"new",
      "append",
      "prepend",
      "insert",
      "remove",
      "remove_at",
      "items",
      "get",
      "popup",
      "create_default",
      "set_as_app_menu",
      "set_as_window_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_windows_menu_for_nsapp",
      "text",
      "set_text",
      "is_enabled",
      "set_enabled",
      "set_accelerator",
      "is_checked",
      "set_checked",
      "set_icon"}},
    {"tray",
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
      "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"}},
}};

// Commands that exist but are never granted to the page.
constexpr std::array<std::string_view, 8> withheld{"window.show",     "window.hide",         "window.close",
                                                   "window.set_size", "window.set_position", "window.minimize",
                                                   "app.app_hide",    "app.app_show"};

bool url_scheme_allowed(const nlohmann::json& args) {
    auto it = args.find("url");
    if (it == args.end() || !it->is_string()) return false;
    const auto& url = it->get_ref<const std::string&>();
    for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"})
        if (url.starts_with(prefix)) return true;
    return false;
}

// Splits at the first dot, so "window.title" looks for name "title" in family "window". A command
// without a dot is never granted.
bool is_granted(std::string_view command) {
    auto dot = command.find('.');
    if (dot == std::string_view::npos) return false;
    auto family = command.substr(0, dot), name = command.substr(dot + 1);
    for (const auto& f : granted)
        if (f.name == family)
            for (auto c : f.commands)
                if (c == name) return true;
    return false;
}

}  // namespace

Verdict check_call(std::string_view command, std::optional<Access> implemented, const Caller& caller,
                   const nlohmann::json& args) {
    // Another origin learns nothing, not even which commands exist.
    if (!caller.own_page) return Verdict::refused;
    // App commands skip both the grant table and the window check.
    if (implemented == Access::app) return Verdict::allowed;
    bool granted_command = is_granted(command);
    // Implemented, granted or withheld all count as known. Only a command outside all three, such
    // as "foo.bar" with no implementation, yields not_found.
    bool known =
        implemented || granted_command || std::find(withheld.begin(), withheld.end(), command) != withheld.end();
    if (!known) return Verdict::not_found;
    // A known command missing from the grant is refused, whether it is withheld or implemented
    // under Access::granted without being listed. So is any granted command from a window other
    // than the main one.
    if (!granted_command || caller.window_label != config::main_window_label) return Verdict::refused;
    // open_url is the only grant whose outcome depends on the arguments.
    if (command == "opener.open_url" && !url_scheme_allowed(args)) return Verdict::refused;
    return Verdict::allowed;
}

// Names come out in table order, family by family.
std::vector<std::string> granted_commands() {
    std::vector<std::string> names;
    for (const auto& f : granted)
        for (auto c : f.commands) names.push_back(std::string(f.name) + "." + std::string(c));
    return names;
}

std::vector<std::string> withheld_commands() { return {withheld.begin(), withheld.end()}; }

}  // namespace sonavel
