#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tray/tray_model.hpp"

namespace sonavel::tray {

// The host's mirror of what the page last reported.
struct TrayRuntimeState {
    double volume = default_volume;
    double last_audible_volume = default_volume;
    bool playing = false;
};

struct PresetMenuStateInner {
    std::vector<PresetItem> presets;
    std::optional<std::string> selected_id;  // never cleared once set
};

enum class Slot { play, mute, window };

// What the platform's tray does for the controller.
class TrayView {
public:
    virtual ~TrayView() = default;
    virtual void set_label(Slot slot, std::string_view label) = 0;
    // False when the menu could not be built; the old one then stays.
    virtual bool install_menu(const std::vector<MenuEntry>& menu) = 0;
    virtual void set_preset_checked(std::size_t position, bool checked) = 0;
};

// The main window as the tray sees it; queries may fail (none).
class WindowControl {
public:
    virtual ~WindowControl() = default;
    virtual bool exists() = 0;
    virtual std::optional<bool> is_visible() = 0;
    virtual std::optional<bool> is_minimized() = 0;
    virtual void show() = 0;  // show, leave minimised, focus; failures ignored
    virtual void hide() = 0;
};

// Sends a "tray://" event to the page (dropped when the window is gone).
using EventSender = std::function<void(const std::string& event, nlohmann::json payload)>;

// The tray's behaviour: the page's reports relabel and rebuild the menu, menu
// activations act on the window or ask the page. Lock order, outer first:
// runtime → play or mute slot; presets → preset items. No other two nest.
class TrayController {
public:
    TrayController(TrayView& view, WindowControl& window, EventSender send, std::function<void()> quit);

    // The start-up menu and labels.
    std::vector<MenuEntry> initial_menu();

    void on_ui_playing(std::string_view payload);
    void on_ui_volume(std::string_view payload);
    void on_ui_presets(std::string_view payload);
    void on_menu(std::string_view item_id);

    // The menu's actions, also taken by the desktop's media controls.
    void toggle_play();
    void toggle_mute();
    void toggle_window();
    void load_preset_at(std::size_t position);
    // Asks the page for a master volume (clamped to 0..1) the way the mute item does;
    // going silent keeps the volume it had for a later unmute.
    void request_volume(double volume);

    // After window events: an unreadable visibility counts as hidden.
    void refresh_window_label();
    // After the window was brought back by a second launch.
    void mark_window_shown();

    TrayRuntimeState runtime() const;
    PresetMenuStateInner preset_state() const;

private:
    // What the installed menu shows of the presets: a publication that would
    // show the same is no reason to rebuild it.
    struct ShownPresets {
        std::vector<PresetItem> items;  // at most max_tray_presets
        std::size_t total = 0;
        std::optional<std::string> marked;
        bool installed = false;
    };

    void rebuild(const std::vector<PresetItem>& presets, const std::optional<std::string>& marked);
    // Moves the check marks of the shown items to `marked`; m_preset_items_lock held.
    void mark_shown(const std::optional<std::string>& marked);
    void set_slot_label(Slot slot, std::string_view label);

    TrayView& m_view;
    WindowControl& m_window;
    EventSender m_send;
    std::function<void()> m_quit;

    mutable std::mutex m_runtime_lock;
    TrayRuntimeState m_runtime;
    mutable std::mutex m_presets_lock;
    PresetMenuStateInner m_presets;
    std::mutex m_play_slot, m_mute_slot, m_window_slot;
    std::mutex m_preset_items_lock;
    ShownPresets m_shown;
};

}  // namespace sonavel::tray
