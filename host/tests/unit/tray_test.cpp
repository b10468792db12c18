/*
 * Exercises the tray's pure model functions and its controller, which turns the page's JSON
 * reports into menu labels and turns menu clicks into events sent to the page. The decode
 * functions parse the page's playing, volume and preset payloads, and build_menu lays out the
 * top-level entries. TrayController keeps a mirror of playback, volume and preset state, drives a
 * TrayView and a WindowControl, and emits events through a send callback and a quit callback. The
 * fakes record labels, installs and sent events, so each test can replay a sequence of reports and
 * clicks and then check the menu and the traffic that result.
 */
#include <gtest/gtest.h>

#include <map>

#include "tray/tray_controller.hpp"

using nlohmann::json;

namespace sonavel::tray {
namespace {

// The playing payload must be exactly the JSON literal true. A leading space, a quoted string, a
// number or an empty payload all read as not playing.
TEST(TrayModel, DecodesThePagesReports) {
    for (auto [payload, playing] : std::initializer_list<std::pair<const char*, bool>>{
             {"true", true}, {"false", false}, {" true", false}, {"\"true\"", false}, {"1", false}, {"", false}})
        EXPECT_EQ(decode_playing(payload), playing) << payload;

    // Volumes are clamped into 0..1, so 2 becomes 1 and -0.3 becomes 0. Anything that is not a
    // bare finite number, such as a quoted string, null, trailing text or NaN, falls back to 0.6,
    // the same value the fresh mute test gets back.
    for (auto [payload, volume] : std::initializer_list<std::pair<const char*, double>>{{"0.5", 0.5},
                                                                                        {"0.00005", 0.00005},
                                                                                        {"2", 1},
                                                                                        {"-0.3", 0},
                                                                                        {"1e-3", 0.001},
                                                                                        {"\"0.5\"", 0.6},
                                                                                        {"null", 0.6},
                                                                                        {"", 0.6},
                                                                                        {"0.5x", 0.6},
                                                                                        {"NaN", 0.6}})
        EXPECT_DOUBLE_EQ(decode_volume(payload), volume) << payload;

    // Unknown keys, both on the object and inside each preset, are tolerated. Names are kept
    // verbatim, markup and ampersands included.
    auto good = decode_presets(
        R"({"presets":[{"id":"a","name":"A","extra":1},{"id":"b","name":"<b>&_x"}],"selectedId":"b","more":true})");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->presets, (std::vector<PresetItem>{{"a", "A"}, {"b", "<b>&_x"}}));
    EXPECT_EQ(good->selected_id, "b");
    // A missing or null selectedId yields an empty selection rather than a failure.
    EXPECT_FALSE(decode_presets(R"({"presets":[]})")->selected_id);
    EXPECT_FALSE(decode_presets(R"({"presets":[],"selectedId":null})")->selected_id);
    // Each of these must fail as a whole: a preset without a name, a non-string id, presets that
    // are not an array, a missing presets key, a non-string selectedId, a top-level array, and
    // empty or truncated text.
    for (const char* bad : {R"({"presets":[{"id":"a"}]})", R"({"presets":[{"id":1,"name":"x"}]})", R"({"presets":{}})",
                            R"({"selectedId":"a"})", R"({"presets":[],"selectedId":3})", R"([1])", "", "{"})
        EXPECT_FALSE(decode_presets(bad)) << bad;
}

TEST(TrayModel, PresetItemIdsAreParsedStrictly) {
    // Only "preset_" followed by a decimal index is a preset position, and a leading plus is
    // accepted. A minus sign, a trailing letter, a space, a digit run that overflows size_t,
    // another prefix and the empty hint's id all give nullopt, so clicks on those ids load
    // nothing.
    std::map<std::string, std::optional<std::size_t>> cases{{"preset_0", 0},
                                                            {"preset_12", 12},
                                                            {"preset_+1", 1},
                                                            {"preset_", std::nullopt},
                                                            {"preset_+", std::nullopt},
                                                            {"preset_-1", std::nullopt},
                                                            {"preset_1a", std::nullopt},
                                                            {"preset_ 1", std::nullopt},
                                                            {"preset_x", std::nullopt},
                                                            {"preset_empty_hint", std::nullopt},
                                                            {"preset_99999999999999999999999", std::nullopt},
                                                            {"presets_1", std::nullopt},
                                                            {"toggle_play", std::nullopt}};
    for (const auto& [id, position] : cases) EXPECT_EQ(preset_position(id), position) << id;
}

TEST(TrayModel, MenuLayout) {
    // The three labels fill the play, mute and window items in that order. Presets keep the given
    // order, not a sorted one, so the selected id "b" checks the second item.
    auto menu = build_menu({"播放", "静音", "隐藏窗口"}, {{"c", "C"}, {"b", "B"}, {"a", "A"}}, std::string("b"));
    ASSERT_EQ(menu.size(), 6u);
    std::vector<std::string> ids;
    for (const auto& e : menu) ids.push_back(e.id);
    // The two empty ids are the presets submenu and the separator placed before quit.
    EXPECT_EQ(ids, (std::vector<std::string>{"toggle_play", "toggle_mute", "toggle_window", "", "", "quit"}));
    EXPECT_EQ(menu[3].label, "预设");
    EXPECT_EQ(menu[4].kind, MenuEntry::Kind::separator);
    EXPECT_EQ(menu[5].label, "退出");
    const auto& items = menu[3].children;
    ASSERT_EQ(items.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i].id, "preset_" + std::to_string(i));
        EXPECT_EQ(items[i].kind, MenuEntry::Kind::check);
        // Only position 1, which holds id "b", is checked. Item ids carry the list position, not
        // the preset id.
        EXPECT_EQ(items[i].checked, i == 1);
    }
    // With no presets the submenu still gets one disabled hint item, so it never opens empty.
    auto empty = build_menu({"a", "b", "c"}, {}, std::string("b"));
    ASSERT_EQ(empty[3].children.size(), 1u);
    EXPECT_EQ(empty[3].children[0].id, "preset_empty_hint");
    EXPECT_EQ(empty[3].children[0].label, "请先创建预设");
    EXPECT_FALSE(empty[3].children[0].enabled);
}

// Records what the controller pushes to the tray. install_menu copies the three top labels into
// the label map, as a real menu would display them, and fail_install lets a test make a rebuild
// fail.
struct FakeView : TrayView {
    std::map<Slot, std::string> labels;
    std::vector<MenuEntry> menu;
    int installs = 0;
    bool fail_install = false;
    void set_label(Slot slot, std::string_view label) override { labels[slot] = label; }
    bool install_menu(const std::vector<MenuEntry>& m) override {
        if (fail_install) return false;
        menu = m;
        ++installs;
        labels[Slot::play] = m[0].label;
        labels[Slot::mute] = m[1].label;
        labels[Slot::window] = m[2].label;
        return true;
    }
    void set_preset_checked(std::size_t position, bool checked) override {
        // at() throws if the controller checks a position outside the installed submenu, so a
        // stale position fails the test loudly.
        menu[3].children.at(position).checked = checked;
    }
    std::vector<bool> checks() const {
        std::vector<bool> out;
        for (const auto& e : menu[3].children) out.push_back(e.checked);
        return out;
    }
};

// A window that can vanish (present), be hidden or be minimized. show clears both hidden and
// minimized, while hide leaves the minimized flag as it is.
struct FakeWindow : WindowControl {
    bool present = true, visible = true, minimized = false;
    bool exists() override { return present; }
    std::optional<bool> is_visible() override { return visible; }
    std::optional<bool> is_minimized() override { return minimized; }
    void show() override { visible = true, minimized = false; }
    void hide() override { visible = false; }
};

// Wires the controller to the fakes. The send callback records each event with its JSON dump only
// while the window exists, so the test can check what reaches the page.
struct Tray {
    FakeView view;
    FakeWindow window;
    std::vector<std::pair<std::string, std::string>> sent;
    bool quit = false;
    // The controller is declared after view and window because it is built from references to
    // them, and members initialize in declaration order.
    TrayController controller{view, window,
                              [this](const std::string& e, const json& p) {
                                  if (window.present) sent.emplace_back(e, p.dump());
                              },
                              [this] { quit = true; }};
    // The controller does not install its own first menu; the owner installs initial_menu. Every
    // test therefore starts with one install.
    Tray() { view.install_menu(controller.initial_menu()); }
    std::pair<std::string, std::string> last() const {
        return sent.empty() ? std::pair<std::string, std::string>{} : sent.back();
    }
};

const char* const three_presets =
    R"({"presets":[{"id":"c","name":"C"},{"id":"b","name":"B"},{"id":"a","name":"A"}],"selectedId":null})";

// Before any report the labels are the combined play/pause and mute/unmute texts. Each report then
// narrows a label to the single action now available.
TEST(TrayController, StartUpLabelsThenThePagesReports) {
    Tray t;
    EXPECT_EQ(t.view.labels[Slot::play], "播放/暂停");
    EXPECT_EQ(t.view.labels[Slot::mute], "静音/取消静音");
    EXPECT_EQ(t.view.labels[Slot::window], "隐藏窗口");
    EXPECT_EQ(t.view.menu[3].children[0].id, "preset_empty_hint");

    t.controller.on_ui_playing("true");
    EXPECT_EQ(t.view.labels[Slot::play], "暂停");
    t.controller.on_ui_playing("false");
    EXPECT_EQ(t.view.labels[Slot::play], "播放");

    t.controller.on_ui_volume("0.5");
    EXPECT_EQ(t.view.labels[Slot::mute], "静音");
    // 0.00005 counts as muted, yet the remembered audible volume stays 0.5. A near-silent report
    // does not overwrite the value that unmuting restores.
    t.controller.on_ui_volume("0.00005");
    EXPECT_EQ(t.view.labels[Slot::mute], "取消静音");
    EXPECT_DOUBLE_EQ(t.controller.runtime().last_audible_volume, 0.5);
    t.controller.on_ui_volume("2");
    EXPECT_DOUBLE_EQ(t.controller.runtime().volume, 1);
    // A payload that fails to decode changes nothing; installs stays at 1, so no rebuild happens.
    t.controller.on_ui_presets("{}");  // ignored whole
    EXPECT_EQ(t.view.installs, 1);
    // A valid empty list does rebuild the menu, and the rebuilt menu keeps the labels learned from
    // the reports instead of reverting to the combined ones.
    t.controller.on_ui_presets("{\"presets\":[]}");  // labels carried into the rebuilt menu
    EXPECT_EQ(t.view.labels[Slot::play], "播放");
    EXPECT_EQ(t.view.labels[Slot::mute], "静音");
    // Reports from the page never send anything back to it.
    EXPECT_TRUE(t.sent.empty());
}

TEST(TrayController, PresetsPlayAndRememberedPreset) {
    Tray t;
    t.controller.on_ui_presets(three_presets);
    ASSERT_EQ(t.view.menu[3].children.size(), 3u);
    EXPECT_EQ(t.view.menu[3].children[1].label, "B");
    EXPECT_EQ(t.view.checks(), (std::vector<bool>{false, false, false}));

    // Before any preset is remembered, play/pause toggles.
    t.controller.on_menu("toggle_play");
    // With no remembered preset, toggle_play flips the mirrored playing flag, sends the new value
    // and updates the label at once, without waiting for the page's report.
    EXPECT_EQ(t.last(), (std::pair<std::string, std::string>{"tray://set_playing", "true"}));
    EXPECT_EQ(t.view.labels[Slot::play], "暂停");

    // A tray load checks the item in place, remembers "b" and sends its id as a JSON string.
    t.controller.on_menu("preset_1");
    EXPECT_EQ(t.view.checks(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(t.last(), (std::pair<std::string, std::string>{"tray://load_preset", "\"b\""}));
    t.controller.on_menu("toggle_play");  // playing: pauses
    EXPECT_EQ(t.last(), (std::pair<std::string, std::string>{"tray://set_playing", "false"}));
    t.controller.on_menu("toggle_play");  // paused: reloads the remembered preset, mirror untouched
    EXPECT_EQ(t.last(), (std::pair<std::string, std::string>{"tray://load_preset", "\"b\""}));
    EXPECT_FALSE(t.controller.runtime().playing);

    // The page deletes B: nothing checked, but B stays remembered.
    t.controller.on_ui_presets(R"({"presets":[{"id":"c","name":"C"},{"id":"a","name":"A"}],"selectedId":null})");
    EXPECT_EQ(t.view.checks(), (std::vector<bool>{false, false}));
    // The remembered id outlives its item, so the next toggle_play still asks the page to load the
    // deleted preset.
    EXPECT_EQ(t.controller.preset_state().selected_id, "b");
    t.controller.on_menu("toggle_play");
    EXPECT_EQ(t.last(), (std::pair<std::string, std::string>{"tray://load_preset", "\"b\""}));

    // A load in the page marks its preset; the null repetitions keep it.
    t.controller.on_ui_presets(R"({"presets":[{"id":"c","name":"C"},{"id":"a","name":"A"}],"selectedId":"a"})");
    t.controller.on_ui_presets(R"({"presets":[{"id":"c","name":"C"},{"id":"a","name":"A"}],"selectedId":null})");
    // The later null selectedId does not clear the mark set by "a"; only a non-null selection
    // moves it.
    EXPECT_EQ(t.view.checks(), (std::vector<bool>{false, true}));

    auto before = t.sent.size();
    // Out-of-range positions, the hint, malformed ids and unknown ids are ignored. None of them
    // sends anything or changes the remembered preset.
    for (const char* id : {"preset_2", "preset_empty_hint", "preset_", "preset_x", "nothing"}) t.controller.on_menu(id);
    EXPECT_EQ(t.sent.size(), before);
    EXPECT_EQ(t.controller.preset_state().selected_id, "a");
}

// Mute sends 0, and unmute sends back the last audible volume the page reported, 0.4 here.
TEST(TrayController, MuteRestoresTheLastAudibleVolume) {
    Tray t;
    t.controller.on_ui_volume("0.4");
    t.controller.on_menu("toggle_mute");
    EXPECT_EQ(t.last(), (std::pair<std::string, std::string>{"tray://set_volume", "0"}));
    t.controller.on_ui_volume("0");
    EXPECT_EQ(t.view.labels[Slot::mute], "取消静音");
    t.controller.on_menu("toggle_mute");
    EXPECT_EQ(t.last(), (std::pair<std::string, std::string>{"tray://set_volume", "0.4"}));

    Tray fresh;  // lowered to 0 in the window without any audible report: 0.6 comes back
    fresh.controller.on_ui_volume("0");
    fresh.controller.on_menu("toggle_mute");
    EXPECT_EQ(fresh.last(), (std::pair<std::string, std::string>{"tray://set_volume", "0.6"}));
}

// toggle_window hides a window that is visible and not minimized, and shows it in any other state.
// The label is recomputed from the window state after each click.
TEST(TrayController, WindowItemAndQuit) {
    Tray t;
    t.controller.on_menu("toggle_window");
    EXPECT_FALSE(t.window.visible);
    EXPECT_EQ(t.view.labels[Slot::window], "显示窗口");
    t.controller.on_menu("toggle_window");
    EXPECT_TRUE(t.window.visible);
    EXPECT_EQ(t.view.labels[Slot::window], "隐藏窗口");
    t.window.minimized = true;
    // A minimize done outside the tray is only noticed when refresh_window_label runs. The label
    // then offers to show the window.
    t.controller.refresh_window_label();
    EXPECT_EQ(t.view.labels[Slot::window], "显示窗口");
    // A minimized window counts as not shown, so this click restores the window instead of hiding
    // it.
    t.controller.on_menu("toggle_window");
    EXPECT_FALSE(t.window.minimized);
    EXPECT_EQ(t.view.labels[Slot::window], "隐藏窗口");

    // Without the window the mirror still changes, but nothing is sent.
    t.window.present = false;
    // The send callback drops the event, yet the mirror still flips to playing.
    t.controller.on_menu("toggle_play");
    EXPECT_TRUE(t.controller.runtime().playing);
    EXPECT_TRUE(t.sent.empty());
    // quit reaches the quit callback.
    t.controller.on_menu("quit");
    EXPECT_TRUE(t.quit);
}

// The controller compares what the menu would show and reinstalls only when that differs. A change
// of selection alone is applied with set_preset_checked.
TEST(TrayController, RebuildsOnlyWhatItShowsChanged) {
    Tray t;
    t.controller.on_ui_presets(three_presets);
    ASSERT_EQ(t.view.installs, 2);
    // The page's republications after a load: same list, the selection once, then null.
    for (const char* again : {three_presets,
                              R"({"presets":[{"id":"c","name":"C"},{"id":"b","name":"B"},)"
                              R"({"id":"a","name":"A"}],"selectedId":"a"})",
                              three_presets})
        t.controller.on_ui_presets(again);
    EXPECT_EQ(t.view.installs, 2);
    // The single non-null selection "a" checked the third item in place, without an install.
    EXPECT_EQ(t.view.checks(), (std::vector<bool>{false, false, true}));
    t.controller.on_menu("preset_0");  // a tray load moves the mark in place
    EXPECT_EQ(t.view.checks(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(t.view.installs, 2);

    // A rename, a reorder or a removal is a change the menu shows.
    int installs = 2;
    for (const char* changed : {R"({"presets":[{"id":"c","name":"C2"},{"id":"b","name":"B"},{"id":"a","name":"A"}]})",
                                R"({"presets":[{"id":"b","name":"B"},{"id":"c","name":"C2"},{"id":"a","name":"A"}]})",
                                R"({"presets":[{"id":"b","name":"B"},{"id":"c","name":"C2"}]})"}) {
        t.controller.on_ui_presets(changed);
        // Each visible change costs exactly one install.
        EXPECT_EQ(t.view.installs, ++installs) << changed;
    }
    // After "a" is removed, "c", remembered from the earlier tray load, is checked at its new
    // position 1.
    EXPECT_EQ(t.view.checks(), (std::vector<bool>{false, true}));  // c stays remembered
}

// Only the first max_tray_presets presets are listed. A separator and a "more" item follow, and
// that item's label carries the full count.
TEST(TrayController, ALongListShowsItsHeadAndTheWayToTheRest) {
    auto payload = [](std::size_t count, const std::string& tail_name) {
        json list = json::array();
        for (std::size_t i = 0; i < count; ++i)
            list.push_back({{"id", "p" + std::to_string(i)}, {"name", i + 1 == count ? tail_name : "N"}});
        return json{{"presets", list}, {"selectedId", nullptr}}.dump();
    };
    Tray t;
    t.controller.on_ui_presets(payload(5000, "last"));
    const auto& children = t.view.menu[3].children;
    // With 5000 presets the submenu holds max_tray_presets items, then the separator at index
    // max_tray_presets, then the "more" item.
    ASSERT_EQ(children.size(), max_tray_presets + 2);
    EXPECT_EQ(children[max_tray_presets].kind, MenuEntry::Kind::separator);
    EXPECT_EQ(children.back().id, "more_presets");
    EXPECT_EQ(children.back().label, "更多预设（共 5000 个）…");
    // A change past what the tray shows leaves the menu alone; a new count does not.
    t.controller.on_ui_presets(payload(5000, "renamed"));
    // Renaming the 5000th preset alters nothing shown in the menu, so no install happens.
    EXPECT_EQ(t.view.installs, 2);
    t.controller.on_ui_presets(payload(4999, "last"));
    // Dropping one preset changes the count in the "more" label, which forces an install.
    EXPECT_EQ(t.view.installs, 3);
    EXPECT_EQ(t.view.menu[3].children.back().label, "更多预设（共 4999 个）…");

    // MPRIS and the mirror still reach the whole list; "more" shows the window.
    t.controller.load_preset_at(4000);
    EXPECT_EQ(t.last(), (std::pair<std::string, std::string>{"tray://load_preset", "\"p4000\""}));
    t.window.visible = false;
    // The "more" item shows the hidden window and relabels the window item.
    t.controller.on_menu("more_presets");
    EXPECT_TRUE(t.window.visible);
    EXPECT_EQ(t.view.labels[Slot::window], "隐藏窗口");
}

// When install_menu fails, the view keeps the three old items, but the controller's mirror already
// holds the new list.
TEST(TrayController, AFailedRebuildKeepsTheOldMenu) {
    Tray t;
    t.controller.on_ui_presets(three_presets);
    t.view.fail_install = true;
    t.controller.on_ui_presets(R"({"presets":[{"id":"z","name":"Z"}]})");
    EXPECT_EQ(t.view.menu[3].children.size(), 3u);
    t.controller.on_menu("preset_0");  // the mirror has the new list
    // Position 0 now maps to "z" from the mirror, even though the item still shown at 0 is the old
    // "c".
    EXPECT_EQ(t.last(), (std::pair<std::string, std::string>{"tray://load_preset", "\"z\""}));
}

}  // namespace
}  // namespace sonavel::tray
