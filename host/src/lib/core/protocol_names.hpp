#pragma once

#include <array>
#include <string_view>

// The names of the events between host and page, as protocol/protocol.json
// declares them; a test holds the two in step.
namespace sonavel::protocol {

// From the page; the host listens.
inline constexpr std::string_view ui_playing = "ui://playing";
inline constexpr std::string_view ui_volume = "ui://volume";
inline constexpr std::string_view ui_presets = "ui://presets";
inline constexpr std::string_view ui_state_saved = "ui://state_saved";

// From the host to the page.
inline constexpr std::string_view tray_set_playing = "tray://set_playing";
inline constexpr std::string_view tray_set_volume = "tray://set_volume";
inline constexpr std::string_view tray_load_preset = "tray://load_preset";
inline constexpr std::string_view sounds_download_progress = "sounds://download_progress";
inline constexpr std::string_view app_save_state = "app://save_state";
inline constexpr std::string_view app_audio_output = "app://audio_output";

inline constexpr std::array host_listens{ui_playing, ui_volume, ui_presets, ui_state_saved};
inline constexpr std::array host_sends{tray_set_playing,         tray_set_volume, tray_load_preset,
                                       sounds_download_progress, app_save_state,  app_audio_output};

}  // namespace sonavel::protocol
