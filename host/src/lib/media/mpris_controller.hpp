#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tray/tray_controller.hpp"

// The desktop's media controls (MPRIS): another controller of the state the tray
// mirrors. Methods become the tray's own requests to the page; the page's reports,
// read back from the tray's mirror, become the player's properties. No D-Bus here.
namespace sonavel::media {

inline constexpr std::string_view default_title = "Sonavel 环境音";
inline constexpr std::string_view artist = "Sonavel";
inline constexpr std::string_view no_track = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// The org.mpris.MediaPlayer2.Player properties that follow the page.
struct PlayerState {
    std::string playback_status;  // "Playing" or "Paused"
    double volume = tray::default_volume;
    std::string title;
    std::string track_id;  // an object path naming the remembered preset, or no_track
    bool can_go_next = false;
    bool can_go_previous = false;
    bool operator==(const PlayerState&) const = default;
};

// Property names as the Player interface spells them; "Metadata" covers title and track.
using PropertyNames = std::vector<std::string_view>;

// What the player does beyond the tray's requests.
struct PlayerActions {
    std::function<void()> raise;  // show, unminimise and focus the main window
    std::function<void()> quit;   // the tray's save-then-exit path
};

// The player's state from the tray's mirror.
PlayerState player_state(const tray::TrayRuntimeState& runtime, const tray::PresetMenuStateInner& presets);

// An object path element for a preset id: every byte outside [A-Za-z0-9] as _XX.
std::string track_id(std::string_view preset_id);

class MprisController {
public:
    using ChangeSink = std::function<void(const PlayerState& state, const PropertyNames& changed)>;

    MprisController(tray::TrayController& tray, PlayerActions actions);

    // Receives the changed properties after every refresh that changed any.
    void on_change(ChangeSink sink) { m_sink = std::move(sink); }

    void play_pause();
    void play();
    void pause();
    void stop();  // the mix has no position to rewind: stop pauses it
    void next();
    void previous();
    void set_volume(double volume);
    void raise();
    void quit();

    PlayerState state() const;
    // After every report of the page and every tray action: announces what changed.
    void refresh();

private:
    void step_preset(int direction);

    tray::TrayController& m_tray;
    PlayerActions m_actions;
    ChangeSink m_sink;
    PlayerState m_announced;
};

}  // namespace sonavel::media
