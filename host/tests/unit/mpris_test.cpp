#include <gtest/gtest.h>

#include "media/mpris_controller.hpp"

using nlohmann::json;

namespace sonavel::media {
namespace {

using tray::Slot;

struct QuietView : tray::TrayView {
    std::map<Slot, std::string> labels;
    void set_label(Slot slot, std::string_view label) override { labels[slot] = label; }
    bool install_menu(const std::vector<tray::MenuEntry>& menu) override {
        labels[Slot::play] = menu[0].label;
        labels[Slot::mute] = menu[1].label;
        return true;
    }
    void set_preset_checked(std::size_t, bool) override {}
};

struct HiddenWindow : tray::WindowControl {
    bool visible = false;
    bool exists() override { return true; }
    std::optional<bool> is_visible() override { return visible; }
    std::optional<bool> is_minimized() override { return false; }
    void show() override { visible = true; }
    void hide() override { visible = false; }
};

using Sent = std::pair<std::string, std::string>;

// The tray and the player side by side, as the app wires them.
struct Player {
    QuietView view;
    HiddenWindow window;
    std::vector<Sent> sent;
    int tray_quits = 0, raises = 0, quits = 0;
    tray::TrayController tray{view, window,
                              [this](const std::string& e, const json& p) { sent.emplace_back(e, p.dump()); },
                              [this] { ++tray_quits; }};
    MprisController mpris{tray, {[this] { ++raises; }, [this] { ++quits; }}};
    std::vector<PropertyNames> changes;
    PlayerState last;

    Player() {
        view.install_menu(tray.initial_menu());
        mpris.on_change([this](const PlayerState& state, const PropertyNames& names) {
            last = state;
            changes.push_back(names);
        });
    }
    // A report of the page reaches the tray's listener first, then the player.
    void playing(bool on) { tray.on_ui_playing(on ? "true" : "false"), mpris.refresh(); }
    void volume(const char* v) { tray.on_ui_volume(v), mpris.refresh(); }
    void presets(const char* payload) { tray.on_ui_presets(payload), mpris.refresh(); }
    Sent take() {
        Sent out = sent.empty() ? Sent{} : sent.back();
        sent.clear();
        return out;
    }
};

const char* const three =
    R"({"presets":[{"id":"c","name":"C 雨"},{"id":"b-2","name":"B"},{"id":"a","name":"A"}],"selectedId":null})";

TEST(Mpris, PlayPauseAndStopAreTheTraysPlayItem) {
    Player p;
    p.mpris.pause();  // already paused: nothing to ask
    p.mpris.stop();
    EXPECT_TRUE(p.sent.empty());
    // No remembered preset: the play item's plain toggle, reflected at once.
    p.mpris.play_pause();
    EXPECT_EQ(p.take(), (Sent{"tray://set_playing", "true"}));
    EXPECT_EQ(p.view.labels[Slot::play], "暂停");
    EXPECT_EQ(p.last.playback_status, "Playing");
    p.mpris.play();  // already playing
    EXPECT_TRUE(p.sent.empty());
    p.mpris.stop();
    EXPECT_EQ(p.take(), (Sent{"tray://set_playing", "false"}));
    EXPECT_EQ(p.last.playback_status, "Paused");

    // With a remembered preset, play reloads it and waits for the page's report.
    p.presets(three);
    p.presets(
        R"({"presets":[{"id":"c","name":"C 雨"},{"id":"b-2","name":"B"},{"id":"a","name":"A"}],"selectedId":"b-2"})");
    p.mpris.play();
    EXPECT_EQ(p.take(), (Sent{"tray://load_preset", "\"b-2\""}));
    EXPECT_EQ(p.mpris.state().playback_status, "Paused");
    p.playing(true);
    EXPECT_EQ(p.last.playback_status, "Playing");
    p.mpris.play_pause();
    EXPECT_EQ(p.take(), (Sent{"tray://set_playing", "false"}));
}

TEST(Mpris, ReportsBecomePropertiesAndOnlyChangesAreAnnounced) {
    Player p;
    PlayerState start = p.mpris.state();
    EXPECT_EQ(start.playback_status, "Paused");
    EXPECT_DOUBLE_EQ(start.volume, 0.6);
    EXPECT_EQ(start.title, "Sonavel 环境音");
    EXPECT_EQ(start.track_id, no_track);
    EXPECT_FALSE(start.can_go_next);
    EXPECT_FALSE(start.can_go_previous);

    p.playing(false);
    p.volume("0.6");
    p.presets(R"({"presets":[]})");
    EXPECT_TRUE(p.changes.empty());  // the start-up reports repeat the start state

    p.playing(true);
    p.volume("0.25");
    p.presets(three);  // presets but none remembered: the title stays the product's
    p.presets(three);  // the page's repetitions change nothing
    ASSERT_EQ(p.changes.size(), 3u);
    EXPECT_EQ(p.changes[0], (PropertyNames{"PlaybackStatus"}));
    EXPECT_EQ(p.changes[1], (PropertyNames{"Volume"}));
    EXPECT_EQ(p.changes[2], (PropertyNames{"CanGoNext", "CanGoPrevious"}));
    EXPECT_DOUBLE_EQ(p.last.volume, 0.25);
    EXPECT_EQ(p.last.title, "Sonavel 环境音");

    // A load in the page names the track; the null repetitions keep it.
    p.presets(
        R"({"presets":[{"id":"c","name":"C 雨"},{"id":"b-2","name":"B"},{"id":"a","name":"A"}],"selectedId":"c"})");
    EXPECT_EQ(p.changes.back(), (PropertyNames{"Metadata"}));
    EXPECT_EQ(p.last.title, "C 雨");
    EXPECT_EQ(p.last.track_id, "/sonavel/preset/pc");
    p.presets(three);
    EXPECT_EQ(p.changes.size(), 4u);

    // Deleting the remembered preset leaves no name to show; deleting all ends next/previous.
    p.presets(R"({"presets":[{"id":"a","name":"A"}],"selectedId":null})");
    EXPECT_EQ(p.last.title, "Sonavel 环境音");
    EXPECT_EQ(p.last.track_id, no_track);
    p.presets(R"({"presets":[],"selectedId":null})");
    EXPECT_EQ(p.changes.back(), (PropertyNames{"CanGoNext", "CanGoPrevious"}));
    p.presets("{\"presets\":[{\"id\":1}]}");  // undecodable: the tray ignores it, so does the player
    EXPECT_EQ(p.changes.size(), 6u);
}

TEST(Mpris, NextAndPreviousWalkTheTraysOrderAndWrap) {
    Player p;
    p.mpris.next();  // no presets: nothing to load
    p.mpris.previous();
    EXPECT_TRUE(p.sent.empty());
    p.presets(three);
    struct Step {
        bool forward;
        const char* loads;
    };
    // None remembered: next starts at the first, previous at the last.
    for (auto [forward, loads] : {Step{true, "\"c\""}, Step{true, "\"b-2\""}, Step{true, "\"a\""}, Step{true, "\"c\""},
                                  Step{false, "\"a\""}, Step{false, "\"b-2\""}}) {
        forward ? p.mpris.next() : p.mpris.previous();
        EXPECT_EQ(p.take(), (Sent{"tray://load_preset", loads})) << loads;
    }
    EXPECT_EQ(p.tray.preset_state().selected_id, "b-2");
    EXPECT_EQ(p.last.title, "B");  // announced before the page reports the load

    Player q;
    q.presets(three);
    q.mpris.previous();
    EXPECT_EQ(q.take(), (Sent{"tray://load_preset", "\"a\""}));
    // A remembered preset that was deleted counts as none remembered.
    q.presets(R"({"presets":[{"id":"c","name":"C 雨"},{"id":"b-2","name":"B"}],"selectedId":null})");
    q.mpris.next();
    EXPECT_EQ(q.take(), (Sent{"tray://load_preset", "\"c\""}));
}

TEST(Mpris, VolumeIsTheMuteItemsRequest) {
    Player p;
    p.volume("0.4");
    p.mpris.set_volume(0);
    EXPECT_EQ(p.take(), (Sent{"tray://set_volume", "0.0"}));
    p.volume("0");
    EXPECT_EQ(p.view.labels[Slot::mute], "取消静音");
    EXPECT_DOUBLE_EQ(p.last.volume, 0);
    // The tray's unmute brings back what the player's mute took away.
    p.tray.toggle_mute();
    EXPECT_EQ(p.take(), (Sent{"tray://set_volume", "0.4"}));

    for (auto [asked, sent] :
         std::initializer_list<std::pair<double, const char*>>{{0.75, "0.75"}, {1.5, "1.0"}, {-2, "0.0"}}) {
        p.mpris.set_volume(asked);
        EXPECT_EQ(p.take(), (Sent{"tray://set_volume", sent})) << asked;
    }
    p.mpris.set_volume(std::nan(""));
    EXPECT_TRUE(p.sent.empty());
}

TEST(Mpris, RaiseAndQuitGoToTheApp) {
    Player p;
    p.mpris.raise();
    p.mpris.quit();
    EXPECT_EQ(p.raises, 1);
    EXPECT_EQ(p.quits, 1);
    EXPECT_EQ(p.tray_quits, 0);
    EXPECT_TRUE(p.sent.empty());
}

TEST(Mpris, TrackIdsAreObjectPathsForAnyPresetId) {
    for (auto [id, path] : std::initializer_list<std::pair<const char*, const char*>>{
             {"abc123", "/sonavel/preset/pabc123"},
             {"", "/sonavel/preset/p"},
             {"1f0e-4a_b/c", "/sonavel/preset/p1f0e_2D4a_5Fb_2Fc"},
             {"雨", "/sonavel/preset/p_E9_9B_A8"}})
        EXPECT_EQ(track_id(id), path) << id;
}

}  // namespace
}  // namespace sonavel::media
