// The application core against a fake desktop: no display, a main loop and
// timers turned by hand.
#include <gtest/gtest.h>

#include "core/application.hpp"
#include "core/page_delivery.hpp"
#include "core/temp_name.hpp"
#include "support/fake_platform.hpp"
#include "support/temp_dir.hpp"

using nlohmann::json;

namespace sonavel {
namespace {

// Each test gets a fresh temporary data directory, a fake desktop and an Application built on
// both. Members are built in declaration order and destroyed in reverse, so `dir` and `platform`
// exist before `app` is built and outlive it.
class ApplicationTest : public ::testing::Test {
protected:
    // Every message the page sends must carry the application's own token. `call` reads it from
    // `app` so its commands pass that check.
    std::string token() const { return app.token(); }

    // Calls a command as the page does; the answer comes through the main loop or at once.
    std::optional<Result<json>> call(const std::string& cmd, json args = json::object()) {
        // The callback fills this slot either at once, inside `handle_call`, or later from a task
        // on the fake main loop. If the loop runs dry first, `call` returns an empty optional.
        std::optional<Result<json>> reply;
        json message{{"token", token()}, {"cmd", cmd}, {"args", std::move(args)}};
        app.handle_call(PageCall{"main", "sonavel://localhost/index.html", message.dump(),
                                 [&reply](Result<json> r) { reply = std::move(r); }});
        while (!reply && platform.run_one()) {
        }
        return reply;
    }
    // `.value()` throws if no reply came at all. The ASSERT then requires a successful Result, so
    // the subscription is known to be in place before the test goes on.
    void page_listens(const std::string& event) { ASSERT_TRUE(call("event.listen", {{"event", event}}).value()); }
    void page_emits(const std::string& event, json payload) {
        ASSERT_TRUE(call("event.emit", {{"event", event}, {"payload", std::move(payload)}}).value());
    }
    // Returns an empty string when nothing has been injected yet. A comparison then fails cleanly
    // instead of reading past an empty vector.
    std::string last_script() const { return platform.scripts.empty() ? "" : platform.scripts.back(); }

    testing::TempDir dir;
    testing::FakePlatform platform;
    Application app{platform, ApplicationOptions{dir.path(), "sonavel://localhost", {}}};
};

TEST_F(ApplicationTest, CommandsRoundTripThroughTheMainLoop) {
    auto status = call("sounds_status", {{"ignored", true}});
    ASSERT_TRUE(status && *status) << status->error().message;
    EXPECT_EQ(**status, json({{"installed", false}, {"sounds_dir", (dir.path() / "sounds").string()}}));

    // The store answers from its own thread; a change reaches the file after
    // the store's delay, and at the exit step at the latest.
    auto rid = call("store.load", {{"path", "sonavel.v1.json"}});
    ASSERT_TRUE(rid && *rid);
    ASSERT_TRUE(call("store.set", {{"rid", **rid}, {"key", "state"}, {"value", 1}}).value());
    // Exactly one timer: the autosave that `store.set` scheduled. No other part of the application
    // has set a timer so far.
    ASSERT_EQ(platform.timers.size(), 1u);
    EXPECT_EQ(platform.timers[0].first, StoreService::autosave_delay);
    platform.fire_timers();
    app.shutdown();
    EXPECT_EQ(testing::read_file(dir.path() / "sonavel.v1.json"), "{\n  \"state\": 1\n}");

    // A page may not hide the window. The refusal comes back as a failed Result, and the fake
    // window stays as it was.
    auto refused = call("window.hide");
    ASSERT_TRUE(refused && !*refused);
    EXPECT_EQ(refused->error().message, "command window.hide not allowed");
    EXPECT_TRUE(platform.fake_window.visible);
}

TEST_F(ApplicationTest, QuitWaitsForThePagesSaveAndNoLonger) {
    page_listens("app://save_state");
    app.request_quit();
    platform.run_pending();
    EXPECT_EQ(last_script(), delivery_script("app://save_state", "null"));
    EXPECT_EQ(platform.quits, 0);
    ASSERT_EQ(platform.timers.size(), 1u);
    EXPECT_EQ(platform.timers[0].first, Application::save_on_quit);

    // The page's answer ends the wait; the timer that comes later changes nothing.
    page_emits("ui://state_saved", nullptr);
    // The quit is counted during the emit itself, without running the loop again.
    EXPECT_EQ(platform.quits, 1);
    platform.fire_timers();
    // Neither the late timer nor a second request quits a second time.
    app.request_quit();
    EXPECT_EQ(platform.quits, 1);
}

TEST_F(ApplicationTest, QuitGoesAheadWhenThePageDoesNotAnswer) {
    page_listens("app://save_state");
    app.request_quit();
    platform.run_pending();
    page_emits("ui://state_saved_late", nullptr);  // any other event does not count
    EXPECT_EQ(platform.quits, 0);
    platform.fire_timers();
    EXPECT_EQ(platform.quits, 1);

    // Without a page there is nobody to wait for.
    testing::FakePlatform headless;
    // With no page, `request_quit` quits at once and sets no timer.
    headless.page = false;
    Application alone(headless, ApplicationOptions{dir.path(), "sonavel://localhost", {}});
    alone.request_quit();
    EXPECT_EQ(headless.quits, 1);
    EXPECT_TRUE(headless.timers.empty());
}

TEST_F(ApplicationTest, TrayClicksReachThePageAsItsEvents) {
    ASSERT_TRUE(app.setup());
    ASSERT_TRUE(platform.click);
    EXPECT_EQ(platform.fake_tray.menu.at(0).label, "播放/暂停");
    page_listens("tray://set_playing");
    page_listens("tray://set_volume");

    // Playback starts as not playing, so the toggle sends `true` and relabels the play slot.
    platform.click("toggle_play");
    platform.run_pending();
    EXPECT_EQ(last_script(), delivery_script("tray://set_playing", "true"));
    EXPECT_EQ(platform.fake_tray.labels[tray::Slot::play], "暂停");

    // The page's report relabels the tray item.
    page_emits("ui://volume", 0.4);
    EXPECT_EQ(platform.fake_tray.labels[tray::Slot::mute], "静音");
    platform.click("toggle_mute");
    platform.run_pending();
    // The last reported volume, 0.4, is not zero, so muting sends 0.
    EXPECT_EQ(last_script(), delivery_script("tray://set_volume", "0"));

    platform.click("toggle_window");
    EXPECT_FALSE(platform.fake_window.visible);
    app.reopen();
    EXPECT_TRUE(platform.fake_window.visible);
    EXPECT_EQ(platform.fake_tray.labels[tray::Slot::window], "隐藏窗口");

    // The quit item reaches the fake's quit counter only after the pending timers fire.
    platform.click("quit");
    platform.fire_timers();
    EXPECT_EQ(platform.quits, 1);
}

TEST_F(ApplicationTest, TheMediaControlsFollowThePageAndTheTrayAndActOnTheApp) {
    ASSERT_TRUE(app.setup());
    ASSERT_NE(platform.player, nullptr);
    std::vector<media::PropertyNames> changes;
    platform.player->on_change(
        [&](const media::PlayerState&, const media::PropertyNames& names) { changes.push_back(names); });

    // Each report changes the player's state. The presets report changes the next/previous
    // abilities as one notification with two names.
    page_emits("ui://playing", true);
    page_emits("ui://volume", 0.3);
    page_emits("ui://presets",
               json{{"presets", json::array({{{"id", "a"}, {"name", "晨雨"}}})}, {"selectedId", nullptr}});
    // Choosing the first preset changes the metadata, and its name becomes the player's title.
    platform.click("preset_0");
    EXPECT_EQ(changes, (std::vector<media::PropertyNames>{
                           {"PlaybackStatus"}, {"Volume"}, {"CanGoNext", "CanGoPrevious"}, {"Metadata"}}));
    EXPECT_EQ(platform.player->state().title, "晨雨");

    platform.fake_window.visible = false;
    platform.player->raise();
    EXPECT_TRUE(platform.fake_window.visible);
    EXPECT_EQ(platform.fake_tray.labels[tray::Slot::window], "隐藏窗口");
    platform.player->quit();
    platform.fire_timers();
    EXPECT_EQ(platform.quits, 1);
}

TEST(ApplicationLifetime, TheDesktopLetsGoOfThePlayerFirst) {
    testing::TempDir dir;
    testing::FakePlatform platform;
    {
        // Once the application is destroyed, the platform no longer holds the player it was given
        // in setup.
        Application app{platform, ApplicationOptions{dir.path(), "sonavel://localhost", {}}};
        ASSERT_TRUE(app.setup());
        EXPECT_NE(platform.player, nullptr);
    }
    EXPECT_EQ(platform.player, nullptr);
}

TEST_F(ApplicationTest, SetupFailsWithoutATray) {
    // With tray creation failing, `setup` returns the error instead of going on without a tray.
    platform.fail_tray = true;
    auto ready = app.setup();
    ASSERT_FALSE(ready);
    EXPECT_EQ(ready.error().message, "cannot create the tray icon");
}

// Two processes without a bus to meet on: the second learns the first runs,
// and nothing of what the first has is touched; the first cleared what a
// killed process left.
TEST_F(ApplicationTest, OneProcessClaimsTheDataDirectory) {
    auto left = dir.write("sounds/nature/" + make_temp_name(), "an install cut short");
    ASSERT_TRUE(app.claim_data_dir());
    EXPECT_FALSE(std::filesystem::exists(left));

    testing::FakePlatform other_platform;
    // The second application has its own fake platform. Only the lock on the shared data directory
    // stands between the two.
    Application other{other_platform, ApplicationOptions{dir.path(), "sonavel://localhost", {}}};
    auto claimed = other.claim_data_dir();
    ASSERT_FALSE(claimed);
    EXPECT_EQ(claimed.error().message,
              "Sonavel is already running: " + dir.path().string() + " is in use by another process");
}

}  // namespace
}  // namespace sonavel
