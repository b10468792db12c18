/*
 * Checks the access rules for commands called from pages, and checks that the granted list agrees
 * with the command table. The first test runs each command through check_call for three callers:
 * the main window's own page, another window's own page, and a "main" caller flagged false, which
 * is refused everything. The second test checks each table entry, then builds a Bridge on a fake
 * platform, a temporary store directory and one-thread pools. It sends every granted name missing
 * from the table and expects a "not available" error reply.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "core/commands.hpp"
#include "core/permissions.hpp"
#include "support/fake_platform.hpp"
#include "support/temp_dir.hpp"

namespace sonavel {
namespace {

using nlohmann::json;

// Names absent from the table give nullopt, which check_call answers with not_found for own-page
// callers.
std::optional<Access> access_of(std::string_view command) {
    const Command* found = find_command(command_table(), command);
    return found ? std::optional(found->access) : std::nullopt;
}

// App commands are allowed to any own-page window, granted families only to main, and a foreign
// page gets refused even for unknown names, so it cannot probe which commands exist. Names match
// exactly: a case change or a trailing space misses. open_url passes only for a string url with a
// lowercase https, http, mailto or tel scheme.
TEST(Permissions, GrantsTheListedFamiliesToTheOwnPageOfMainOnly) {
    const Caller main_page{"main", true}, other_window{"settings", true}, foreign{"main", false};
    struct Case {
        const char* command;
        json args;
        // Expected verdicts for the main page, another window and the foreign page, in that order.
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
        // One lookup serves all three callers, so an unknown name reaches check_call as nullopt
        // each time.
        auto access = access_of(c.command);
        EXPECT_EQ(check_call(c.command, access, main_page, c.args), c.main) << c.command << " " << c.args;
        EXPECT_EQ(check_call(c.command, access, other_window, c.args), c.other) << c.command << " " << c.args;
        EXPECT_EQ(check_call(c.command, access, foreign, c.args), c.stranger) << c.command << " " << c.args;
    }
}

// The grant is data; the command table is code. Every implemented command is
// either granted to the page or one of the application's own, and every
// granted name the host does not implement answers that it is not available.
TEST(Permissions, AgreeWithTheCommandTable) {
    auto granted = granted_commands();
    auto withheld = withheld_commands();
    std::vector<std::string> app_commands;
    // Each table name must occur exactly once and must not be withheld. Non-app entries must also
    // appear in the grant.
    for (const auto& command : command_table()) {
        std::string name(command.name);
        EXPECT_EQ(std::count_if(command_table().begin(), command_table().end(),
                                [&](const Command& c) { return c.name == name; }),
                  1)
            << name << " is in the table twice";
        if (command.access == Access::app) app_commands.push_back(name);
        else EXPECT_NE(std::find(granted.begin(), granted.end(), name), granted.end()) << name << " is not granted";
        EXPECT_EQ(std::find(withheld.begin(), withheld.end(), name), withheld.end()) << name << " is withheld";
    }
    // Exactly these two commands are app-only, in table order.
    EXPECT_EQ(app_commands, (std::vector<std::string>{"sounds_status", "install_sounds"}));

    testing::TempDir dir;
    testing::FakePlatform platform;
    // Tasks go to the fake platform's main queue, which is never run here.
    EventHub events{EventHost{[&](std::function<void()> task) { platform.post_to_main(std::move(task)); }, {}}};
    StoreService stores{dir.path(), [](auto, auto) {}};
    std::atomic<bool> stopping{false};
    CommandContext context{dir.path(), {}, stores, events, platform, stopping};
    TaskPool workers{1}, store_thread{1};
    // The bridge accepts one origin and the token "secret"; the message below carries both so it
    // passes those checks and reaches command dispatch.
    Bridge bridge{[&](std::function<void()> task) { platform.post_to_main(std::move(task)); },
                  {"sonavel://localhost"},
                  "secret",
                  command_table(),
                  context,
                  Executors{workers, store_thread}};
    // Names the grant lists but the table lacks must still get an answer, distinct from not_found.
    for (const auto& name : granted) {
        if (find_command(command_table(), name)) continue;
        std::optional<Result<json>> reply;
        json message{{"token", "secret"}, {"cmd", name}, {"args", json::object()}};
        bridge.handle(
            PageCall{"main", "sonavel://localhost/", message.dump(), [&](Result<json> r) { reply = std::move(r); }});
        // The reply is checked straight after handle, so for these names the bridge answers before
        // returning and without running the posted queue.
        ASSERT_TRUE(reply && !*reply) << name;
        EXPECT_EQ(reply->error().message, "command " + name + " is not available");
    }
}

}  // namespace
}  // namespace sonavel
