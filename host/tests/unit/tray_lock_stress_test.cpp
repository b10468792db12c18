// The page's three report listeners and the menu handler on separate threads,
// under ThreadSanitizer: no data race and no lock-order inversion.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "tray/tray_controller.hpp"

namespace sonavel::tray {
namespace {

// The platform's tray is single-threaded; this one serialises itself.
struct LockedView : TrayView {
    // Every override takes this mutex, so the counters stay consistent under concurrent calls.
    std::mutex lock;
    std::size_t items = 0, labels = 0;
    void set_label(Slot, std::string_view) override {
        std::lock_guard g(lock);
        ++labels;
    }
    bool install_menu(const std::vector<MenuEntry>& menu) override {
        std::lock_guard g(lock);
        // Records how many children the fourth top-level entry has in each menu that is installed.
        items = menu[3].children.size();
        return true;
    }
    void set_preset_checked(std::size_t, bool) override { std::lock_guard g(lock); }
};

struct LockedWindow : WindowControl {
    // Atomic because show and hide run on the menu thread while other threads may read it.
    std::atomic<bool> visible{true};
    bool exists() override { return true; }
    std::optional<bool> is_visible() override { return visible.load(); }
    std::optional<bool> is_minimized() override { return false; }
    void show() override { visible = true; }
    void hide() override { visible = false; }
};

TEST(TrayLocks, ListenersAndMenuHandlerRunConcurrently) {
    LockedView view;
    LockedWindow window;
    std::atomic<int> sent{0};
    TrayController controller(
        view, window, [&](const std::string&, const nlohmann::json&) { ++sent; }, [] {});
    constexpr int rounds = 2000;
    std::thread playing([&] {
        for (int i = 0; i < rounds; ++i) controller.on_ui_playing(i % 2 ? "true" : "false");
    });
    std::thread volume([&] {
        for (int i = 0; i < rounds; ++i) controller.on_ui_volume(i % 3 ? "0.5" : "0");
    });
    std::thread presets([&] {
        // Alternates between two presets with `a` selected and an empty list with no selection.
        for (int i = 0; i < rounds / 4; ++i)
            controller.on_ui_presets(
                i % 2 ? R"({"presets":[{"id":"a","name":"A"},{"id":"b","name":"B"}],"selectedId":"a"})"
                      : R"({"presets":[],"selectedId":null})");
    });
    std::thread menu([&] {
        const char* ids[] = {"toggle_play", "toggle_mute", "toggle_window", "preset_0", "preset_1"};
        // Cycles through play, mute, window and both preset entries, so menu actions race with
        // every report.
        for (int i = 0; i < rounds; ++i) controller.on_menu(ids[i % 5]);
    });
    for (auto* t : {&playing, &volume, &presets, &menu}) t->join();
    EXPECT_GT(sent.load(), 0);
    auto state = controller.preset_state();
    // The final presets must be one of the two lists sent, never a mix of them.
    EXPECT_TRUE(state.presets.empty() || state.presets.size() == 2);
}

}  // namespace
}  // namespace sonavel::tray
