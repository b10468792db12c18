#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The tray's labels, its menu as data, and the decoding of the page's reports.
// Pure functions: the platform only renders what these produce.
namespace sonavel::tray {

// At or below this a volume counts as silent.
inline constexpr double silent_volume = 0.0001;
inline constexpr double default_volume = 0.6;

inline constexpr std::string_view startup_play_label = "播放/暂停";
inline constexpr std::string_view startup_mute_label = "静音/取消静音";
inline constexpr std::string_view show_window_label = "显示窗口";
inline constexpr std::string_view hide_window_label = "隐藏窗口";
inline constexpr std::string_view presets_label = "预设";
inline constexpr std::string_view empty_hint_label = "请先创建预设";
inline constexpr std::string_view quit_label = "退出";
// A tray menu is read at a glance: past this many presets the rest live in the window.
inline constexpr std::size_t max_tray_presets = 100;
// "更多预设（共 N 个）…": shows the window, which lists them all.
std::string more_presets_label(std::size_t total);

std::string_view play_label(bool playing);
std::string_view mute_label(double volume);
std::string_view window_label(bool visible, bool minimized);

struct PresetItem {
    std::string id;
    std::string name;
    bool operator==(const PresetItem&) const = default;
};

struct UiPresetsPayload {
    std::vector<PresetItem> presets;
    std::optional<std::string> selected_id;
};

// "ui://playing": exactly the text true means playing.
bool decode_playing(std::string_view payload);
// "ui://volume": a decimal number clamped to 0..1; anything unparsable is 0.6.
double decode_volume(std::string_view payload);
// "ui://presets": none when the payload is not a valid list.
std::optional<UiPresetsPayload> decode_presets(std::string_view payload);

// The position in "preset_N", or none for anything that is not a plain number.
std::optional<std::size_t> preset_position(std::string_view item_id);

struct MenuEntry {
    enum class Kind { item, check, submenu, separator };
    Kind kind = Kind::item;
    std::string id;
    std::string label;
    bool enabled = true;
    bool checked = false;
    std::vector<MenuEntry> children;
};

struct MenuLabels {
    std::string_view play;
    std::string_view mute;
    std::string_view window;
};

// The whole menu: play, mute, window, the presets submenu (the first
// max_tray_presets, then "more_presets"), a separator, quit.
std::vector<MenuEntry> build_menu(const MenuLabels& labels, const std::vector<PresetItem>& presets,
                                  const std::optional<std::string>& marked);

}  // namespace sonavel::tray
