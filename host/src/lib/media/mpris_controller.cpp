/*
 * The tray's mirrored runtime and preset state are mapped onto MPRIS player properties, and player
 * commands become tray requests. Each command that changes state calls refresh, which compares the
 * fresh state with the last announced one and hands the changed property names to the sink. The
 * constructor seeds the announced state, so the first refresh reports only real changes.
 */
#include "mpris_controller.hpp"

#include <cmath>

namespace sonavel::media {

// Only ASCII letters and digits pass through, and every other byte becomes _ plus two hex digits.
// For example, "a-b" gives /sonavel/preset/pa_2Db, and an empty id still yields /sonavel/preset/p.
std::string track_id(std::string_view preset_id) {
    constexpr char hex[] = "0123456789ABCDEF";
    std::string path = "/sonavel/preset/p";
    for (unsigned char c : preset_id) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            path += static_cast<char>(c);
        } else {
            path += '_';
            path += hex[c >> 4];
            path += hex[c & 15];
        }
    }
    return path;
}

PlayerState player_state(const tray::TrayRuntimeState& runtime, const tray::PresetMenuStateInner& presets) {
    PlayerState state;
    state.playback_status = runtime.playing ? "Playing" : "Paused";
    state.volume = runtime.volume;
    state.title = default_title;
    state.track_id = no_track;
    if (presets.selected_id) {
        // A remembered preset the page has since deleted has no name to show.
        for (const auto& preset : presets.presets)
            if (preset.id == *presets.selected_id) {
                state.title = preset.name;
                state.track_id = track_id(preset.id);
                break;
            }
    }
    // Stepping wraps around the list, so both directions are possible whenever any preset exists.
    state.can_go_next = state.can_go_previous = !presets.presets.empty();
    return state;
}

MprisController::MprisController(tray::TrayController& tray, PlayerActions actions)
    : m_tray(tray), m_actions(std::move(actions)), m_announced(state()) {}

PlayerState MprisController::state() const { return player_state(m_tray.runtime(), m_tray.preset_state()); }

void MprisController::refresh() {
    PlayerState now = state();
    PropertyNames changed;
    if (now.playback_status != m_announced.playback_status) changed.push_back("PlaybackStatus");
    if (now.volume != m_announced.volume) changed.push_back("Volume");
    if (now.title != m_announced.title || now.track_id != m_announced.track_id) changed.push_back("Metadata");
    if (now.can_go_next != m_announced.can_go_next) changed.push_back("CanGoNext");
    if (now.can_go_previous != m_announced.can_go_previous) changed.push_back("CanGoPrevious");
    // The announced state is updated even without a sink, so a sink set later hears only changes
    // made from then on.
    m_announced = now;
    if (!changed.empty() && m_sink) m_sink(now, changed);
}

void MprisController::play_pause() {
    m_tray.toggle_play();
    refresh();
}

void MprisController::play() {
    // play and pause act only when the state differs, so a repeated request never toggles playback
    // back.
    if (!m_tray.runtime().playing) play_pause();
}

void MprisController::pause() {
    if (m_tray.runtime().playing) play_pause();
}

void MprisController::stop() { pause(); }

void MprisController::next() { step_preset(1); }

void MprisController::previous() { step_preset(-1); }

void MprisController::step_preset(int direction) {
    auto presets = m_tray.preset_state();
    auto count = static_cast<long>(presets.presets.size());
    if (count == 0) return;
    // A selected id that matches no preset leaves position at -1, so stepping starts from an end
    // just as with no selection.
    long position = -1;
    if (presets.selected_id)
        for (long i = 0; i < count; ++i)
            if (presets.presets[static_cast<std::size_t>(i)].id == *presets.selected_id) position = i;
    // From no remembered preset, next starts at the first and previous at the last.
    long target = position < 0 ? (direction > 0 ? 0 : count - 1) : ((position + direction) % count + count) % count;
    // The double modulo keeps the index non-negative. For example, position 0, direction -1 and
    // count 3 give (-1 % 3 + 3) % 3 = 2, the last preset.
    m_tray.load_preset_at(static_cast<std::size_t>(target));
    refresh();
}

void MprisController::set_volume(double volume) {
    // A NaN volume is dropped before it reaches the tray, and any other value is passed on
    // unchanged.
    if (std::isnan(volume)) return;
    m_tray.request_volume(volume);
    refresh();
}

void MprisController::raise() {
    if (m_actions.raise) m_actions.raise();
}

void MprisController::quit() {
    if (m_actions.quit) m_actions.quit();
}

}  // namespace sonavel::media
