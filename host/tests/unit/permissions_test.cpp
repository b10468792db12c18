#include <gtest/gtest.h>

#include "core/permissions.hpp"

namespace sonavel {
namespace {

using nlohmann::json;

TEST(Permissions, GrantsTheListedFamiliesToTheOwnPageOfMainOnly) {
    const Caller main_page{"main", true}, other_window{"settings", true}, foreign{"main", false};
    struct Case {
        const char* command;
        json args;
        Verdict main, other, stranger;
    } cases[] = {
        {"sounds_status", json::object(), Verdict::allowed, Verdict::allowed, Verdict::refused},
        {"install_sounds", json::object(), Verdict::allowed, Verdict::allowed, Verdict::refused},
        {"event.listen", json::object(), Verdict::allowed, Verdict::refused, Verdict::refused},
        {"event.emit_to", json::object(), Verdict::allowed, Verdict::refused, Verdict::refused},
        {"store.load", json::object(), Verdict::allowed, Verdict::refused, Verdict::refused},
        {"store.reload", json::object(), Verdict::allowed, Verdict::refused, Verdict::refused},
        {"path.resolve_directory", json::object(), Verdict::allowed, Verdict::refused, Verdict::refused},
        {"path.is_absolute", json::object(), Verdict::allowed, Verdict::refused, Verdict::refused},
        {"resources.close", json::object(), Verdict::allowed, Verdict::refused, Verdict::refused},
        {"app.version", json::object(), Verdict::allowed, Verdict::refused, Verdict::refused},
        {"window.is_visible", json::object(), Verdict::allowed, Verdict::refused, Verdict::refused},
        {"webview.internal_toggle_devtools", json::object(), Verdict::allowed, Verdict::refused, Verdict::refused},
        {"image.from_bytes", json::object(), Verdict::allowed, Verdict::refused, Verdict::refused},
        {"menu.popup", json::object(), Verdict::allowed, Verdict::refused, Verdict::refused},
        {"tray.set_tooltip", json::object(), Verdict::allowed, Verdict::refused, Verdict::refused},
        {"opener.reveal_item_in_dir", json::object(), Verdict::allowed, Verdict::refused, Verdict::refused},
        // The opener's URL must be of an allowed scheme.
        {"opener.open_url", {{"url", "https://example.org/"}}, Verdict::allowed, Verdict::refused, Verdict::refused},
        {"opener.open_url", {{"url", "http://example.org/"}}, Verdict::allowed, Verdict::refused, Verdict::refused},
        {"opener.open_url", {{"url", "mailto:a@b.c"}}, Verdict::allowed, Verdict::refused, Verdict::refused},
        {"opener.open_url", {{"url", "tel:+123"}}, Verdict::allowed, Verdict::refused, Verdict::refused},
        {"opener.open_url", {{"url", "file:///etc/passwd"}}, Verdict::refused, Verdict::refused, Verdict::refused},
        {"opener.open_url", {{"url", "HTTPS://x"}}, Verdict::refused, Verdict::refused, Verdict::refused},
        {"opener.open_url", {{"url", 7}}, Verdict::refused, Verdict::refused, Verdict::refused},
        {"opener.open_url", json::object(), Verdict::refused, Verdict::refused, Verdict::refused},
        // Known, never granted.
        {"window.hide", json::object(), Verdict::refused, Verdict::refused, Verdict::refused},
        {"window.close", json::object(), Verdict::refused, Verdict::refused, Verdict::refused},
        {"app.app_hide", json::object(), Verdict::refused, Verdict::refused, Verdict::refused},
        // Not commands at all; a foreign page is not told so.
        {"Sounds_status", json::object(), Verdict::not_found, Verdict::not_found, Verdict::refused},
        {"sounds_status ", json::object(), Verdict::not_found, Verdict::not_found, Verdict::refused},
        {"store.drop", json::object(), Verdict::not_found, Verdict::not_found, Verdict::refused},
        {"store", json::object(), Verdict::not_found, Verdict::not_found, Verdict::refused},
        {"", json::object(), Verdict::not_found, Verdict::not_found, Verdict::refused},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check_call(c.command, main_page, c.args), c.main) << c.command << " " << c.args;
        EXPECT_EQ(check_call(c.command, other_window, c.args), c.other) << c.command << " " << c.args;
        EXPECT_EQ(check_call(c.command, foreign, c.args), c.stranger) << c.command << " " << c.args;
    }
}

}  // namespace
}  // namespace sonavel
