/*
 * Turns the page's reports and the tray's menu activations into menu labels, rebuilt menus and
 * events sent back to the page. Reports are decoded with the tray_model functions and stored in
 * m_runtime and m_presets. They are then shown either by relabelling one slot or by installing a
 * whole new menu through TrayView. The play, mute and preset actions update that mirrored state
 * before the page confirms it, then send a tray event through m_send. m_shown records what the
 * installed menu displays, so a republished list the menu would show the same way only moves check
 * marks.
 */
#include "tray_controller.hpp"

#include <algorithm>
#include <cmath>

#include "core/protocol_names.hpp"

namespace sonavel::tray {

TrayController::TrayController(TrayView& view, WindowControl& window, EventSender send, std::function<void()> quit)
    : m_view(view), m_window(window), m_send(std::move(send)), m_quit(std::move(quit)) {}

std::vector<MenuEntry> TrayController::initial_menu() {
    // The tray's own rule: an unreadable visibility counts as visible.
    std::string_view window = show_window_label;
    // Without a window the label stays "show window".
    if (m_window.exists())
        window = tray::window_label(m_window.is_visible().value_or(true), m_window.is_minimized().value_or(false));
    // With no presets yet the submenu holds only the disabled hint, and nothing is checked.
    return build_menu({startup_play_label, startup_mute_label, window}, {}, std::nullopt);
}

void TrayController::set_slot_label(Slot slot, std::string_view label) {
    // Each slot has its own mutex, so labels of different slots never wait on each other while
    // writes to one slot are serialised.
    std::mutex& lock = slot == Slot::play ? m_play_slot : slot == Slot::mute ? m_mute_slot : m_window_slot;
    std::lock_guard guard(lock);
    m_view.set_label(slot, label);
}

void TrayController::on_ui_playing(std::string_view payload) {
    // Decoding happens before the lock is taken, so the lock covers only the store and the
    // relabel.
    bool playing = decode_playing(payload);
    std::lock_guard guard(m_runtime_lock);
    m_runtime.playing = playing;
    // Relabelling inside m_runtime_lock keeps the stored state and the label from being
    // interleaved with another update (order runtime → slot).
    set_slot_label(Slot::play, play_label(playing));
}

void TrayController::on_ui_volume(std::string_view payload) {
    double volume = decode_volume(payload);
    std::lock_guard guard(m_runtime_lock);
    m_runtime.volume = volume;
    // Only audible volumes are remembered: after 0.4 then 0, last_audible_volume stays 0.4 for a
    // later unmute.
    if (volume > silent_volume) m_runtime.last_audible_volume = volume;
    set_slot_label(Slot::mute, mute_label(volume));
}

void TrayController::on_ui_presets(std::string_view payload) {
    auto decoded = decode_presets(payload);
    // A malformed payload changes nothing; the previous list and menu stay.
    if (!decoded) return;
    std::optional<std::string> marked;
    {
        std::lock_guard guard(m_presets_lock);
        m_presets.presets = decoded->presets;
        // A payload without a selection keeps the earlier one, so a preset once chosen stays
        // marked.
        if (decoded->selected_id) m_presets.selected_id = decoded->selected_id;
        marked = m_presets.selected_id;
    }
    {
        // The page republishes the same list several times after each load: only
        // a change the menu shows touches it, so its items keep their ids.
        std::lock_guard items(m_preset_items_lock);
        const auto& presets = decoded->presets;
        std::size_t shown = std::min(presets.size(), max_tray_presets);
        // Example: with 120 presets where only the 110th was renamed, the total and the first 100
        // items match, so the menu is kept even though m_presets now holds the new list.
        if (m_shown.installed && m_shown.total == presets.size() &&
            std::equal(m_shown.items.begin(), m_shown.items.end(), presets.begin(),
                       presets.begin() + static_cast<std::ptrdiff_t>(shown))) {
            if (m_shown.marked != marked) mark_shown(marked);
            return;
        }
    }
    // Called outside m_preset_items_lock because rebuild takes that lock itself.
    rebuild(decoded->presets, marked);
}

void TrayController::mark_shown(const std::optional<std::string>& marked) {
    for (std::size_t j = 0; j < m_shown.items.size(); ++j) {
        bool was = m_shown.marked && m_shown.items[j].id == *m_shown.marked;
        bool now = marked && m_shown.items[j].id == *marked;
        // Only items whose state changes are touched: moving the mark from one preset to another
        // makes two calls.
        if (was != now) m_view.set_preset_checked(j, now);
    }
    m_shown.marked = marked;
}

void TrayController::rebuild(const std::vector<PresetItem>& presets, const std::optional<std::string>& marked) {
    MenuLabels labels;
    {
        std::lock_guard guard(m_runtime_lock);
        labels.play = play_label(m_runtime.playing);
        labels.mute = mute_label(m_runtime.volume);
        // Here an unreadable visibility counts as visible, and a missing window gives "hide
        // window".
        labels.window = m_window.exists() ? window_label(m_window.is_visible().value_or(true),
                                                         m_window.is_minimized().value_or(false))
                                          : hide_window_label;
    }
    // Built before m_preset_items_lock is taken, so only the install and the update of m_shown run
    // under it.
    auto menu = build_menu(labels, presets, marked);
    // The slots and the check list change together with the installed menu.
    std::lock_guard items(m_preset_items_lock);
    // A failed install leaves m_shown as it was, so the next publication is still compared against
    // the menu actually shown.
    if (!m_view.install_menu(menu)) return;
    std::size_t shown = std::min(presets.size(), max_tray_presets);
    m_shown = ShownPresets{
        {presets.begin(), presets.begin() + static_cast<std::ptrdiff_t>(shown)}, presets.size(), marked, true};
}

void TrayController::on_menu(std::string_view item_id) {
    // Ids not matched here fall through to preset_position; any other id is ignored.
    if (item_id == "toggle_play") return toggle_play();
    if (item_id == "toggle_mute") return toggle_mute();
    if (item_id == "toggle_window") return toggle_window();
    if (item_id == "quit") return m_quit();
    if (item_id == "more_presets") {
        if (!m_window.exists()) return;
        m_window.show();
        return set_slot_label(Slot::window, hide_window_label);
    }
    // The position indexes m_presets.presets; load_preset_at checks its range.
    if (auto position = preset_position(item_id)) return load_preset_at(*position);
}

void TrayController::toggle_play() {
    bool playing;
    {
        std::lock_guard guard(m_runtime_lock);
        playing = m_runtime.playing;
    }
    if (!playing) {
        std::optional<std::string> remembered;
        {
            std::lock_guard guard(m_presets_lock);
            remembered = m_presets.selected_id;
        }
        // The page reloads the remembered preset, which starts playback and reports back.
        if (remembered) return m_send(std::string(protocol::tray_load_preset), *remembered);
    }
    bool now;
    {
        std::lock_guard guard(m_runtime_lock);
        // Re-read and flipped under the lock, since the lock was released after the first read.
        now = m_runtime.playing = !m_runtime.playing;
    }
    set_slot_label(Slot::play, play_label(now));
    m_send(std::string(protocol::tray_set_playing), now);
}

void TrayController::toggle_mute() {
    double volume;
    {
        std::lock_guard guard(m_runtime_lock);
        // Unmuting restores the remembered volume, or 0.6 when none is audible: at 0 with 0.4
        // remembered, 0.4 is sent.
        if (m_runtime.volume <= silent_volume) {
            volume = m_runtime.last_audible_volume > silent_volume ? m_runtime.last_audible_volume : default_volume;
        } else {
            m_runtime.last_audible_volume = m_runtime.volume;
            volume = 0;
        }
        m_runtime.volume = volume;
    }
    // The label follows when the page reports the new volume.
    m_send(std::string(protocol::tray_set_volume), volume == 0 ? nlohmann::json(0) : nlohmann::json(volume));
}

void TrayController::request_volume(double volume) {
    // NaN and negatives become 0 and anything above 1 becomes 1: 1.3 is sent as 1.
    volume = std::isnan(volume) || volume < 0 ? 0 : volume > 1 ? 1 : volume;
    {
        std::lock_guard guard(m_runtime_lock);
        // Only a move from audible to silent saves the old volume, so repeated silent requests
        // keep the first one.
        if (volume <= silent_volume && m_runtime.volume > silent_volume)
            m_runtime.last_audible_volume = m_runtime.volume;
        m_runtime.volume = volume;
    }
    m_send(std::string(protocol::tray_set_volume), volume);
}

void TrayController::toggle_window() {
    if (!m_window.exists()) return;
    // Unlike initial_menu, an unreadable visibility counts as hidden here, so the item shows the
    // window.
    bool hidden = !m_window.is_visible().value_or(false);
    bool minimized = m_window.is_minimized().value_or(false);
    if (hidden || minimized) {
        m_window.show();
        set_slot_label(Slot::window, hide_window_label);
    } else {
        m_window.hide();
        set_slot_label(Slot::window, show_window_label);
    }
}

void TrayController::load_preset_at(std::size_t position) {
    std::lock_guard guard(m_presets_lock);
    if (position >= m_presets.presets.size()) return;
    std::string id = m_presets.presets[position].id;
    // The selection is recorded before the page confirms, so toggle_play can reload it.
    m_presets.selected_id = id;
    {
        std::lock_guard items(m_preset_items_lock);
        // Nested inside m_presets_lock, which follows the declared order presets → preset items.
        mark_shown(id);
    }
    m_send(std::string(protocol::tray_load_preset), id);
}

void TrayController::refresh_window_label() {
    // A missing window or an unreadable visibility gives the "show window" label.
    bool visible = m_window.exists() && m_window.is_visible().value_or(false);
    set_slot_label(Slot::window,
                   visible ? window_label(true, m_window.is_minimized().value_or(false)) : show_window_label);
}

void TrayController::mark_window_shown() { set_slot_label(Slot::window, hide_window_label); }

TrayRuntimeState TrayController::runtime() const {
    std::lock_guard guard(m_runtime_lock);
    // Returns a copy taken under the lock, so callers read a consistent snapshot.
    return m_runtime;
}

PresetMenuStateInner TrayController::preset_state() const {
    std::lock_guard guard(m_presets_lock);
    return m_presets;
}

}  // namespace sonavel::tray
