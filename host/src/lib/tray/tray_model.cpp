/*
 * Produces the tray's labels and its menu tree, and decodes the page's reports, without touching
 * any platform state. The decoders fall back instead of throwing: decode_volume gives 0.6 and
 * decode_presets gives none on malformed input. build_menu numbers preset items by position as
 * "preset_N", which preset_position turns back into an index.
 */
#include "tray_model.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace sonavel::tray {

// Each label names the action the item would take: while playing it offers pause.
std::string_view play_label(bool playing) { return playing ? "暂停" : "播放"; }
// Above the silence threshold the item offers mute, at or below it unmute.
std::string_view mute_label(double volume) { return volume > silent_volume ? "静音" : "取消静音"; }
std::string_view window_label(bool visible, bool minimized) {
    return visible && !minimized ? hide_window_label : show_window_label;
}

// For 150 presets this gives "更多预设（共 150 个）…".
std::string more_presets_label(std::size_t total) { return "更多预设（共 " + std::to_string(total) + " 个）…"; }

// "True", " true" or "1" all read as not playing.
bool decode_playing(std::string_view payload) { return payload == "true"; }

double decode_volume(std::string_view payload) {
    double value = 0;
    auto [end, err] = std::from_chars(payload.data(), payload.data() + payload.size(), value);
    // Trailing text fails the end check: "0.5x" and "" give 0.6, while "1.5" clamps to 1 and
    // "-0.2" to 0.
    if (err != std::errc() || end != payload.data() + payload.size() || std::isnan(value)) return default_volume;
    return value < 0 ? 0 : value > 1 ? 1 : value;
}

std::optional<UiPresetsPayload> decode_presets(std::string_view payload) {
    // Parsing with exceptions off marks bad JSON as discarded rather than throwing.
    auto json = nlohmann::json::parse(payload, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    auto list = json.find("presets");
    if (list == json.end() || !list->is_array()) return std::nullopt;
    UiPresetsPayload decoded;
    for (const auto& item : *list) {
        // One malformed item rejects the whole payload rather than being skipped.
        if (!item.is_object()) return std::nullopt;
        auto id = item.find("id"), name = item.find("name");
        if (id == item.end() || name == item.end() || !id->is_string() || !name->is_string()) return std::nullopt;
        decoded.presets.push_back({id->get<std::string>(), name->get<std::string>()});
    }
    // A missing or null selectedId leaves selected_id empty; any other type rejects the payload.
    if (auto selected = json.find("selectedId"); selected != json.end()) {
        if (selected->is_string()) decoded.selected_id = selected->get<std::string>();
        else if (!selected->is_null()) return std::nullopt;
    }
    return decoded;
}

std::optional<std::size_t> preset_position(std::string_view item_id) {
    constexpr std::string_view prefix = "preset_";
    if (!item_id.starts_with(prefix)) return std::nullopt;
    auto rest = item_id.substr(prefix.size());
    // std::from_chars for an unsigned type does not accept a leading '+', so it is stripped first:
    // "preset_+3" gives 3, while "preset_3a" and "preset_empty_hint" give none.
    if (rest.starts_with('+')) rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    std::size_t position = 0;
    auto [end, err] = std::from_chars(rest.data(), rest.data() + rest.size(), position);
    if (err != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    return position;
}

namespace {

MenuEntry entry(MenuEntry::Kind kind, std::string id = {}, std::string_view label = {}, bool enabled = true,
                bool checked = false) {
    MenuEntry e;
    e.kind = kind;
    e.id = std::move(id);
    e.label = label;
    e.enabled = enabled;
    e.checked = checked;
    return e;
}

}  // namespace

std::vector<MenuEntry> build_menu(const MenuLabels& labels, const std::vector<PresetItem>& presets,
                                  const std::optional<std::string>& marked) {
    using Kind = MenuEntry::Kind;
    MenuEntry submenu = entry(Kind::submenu, {}, presets_label);
    // The hint is disabled, so activating it never reaches on_menu.
    if (presets.empty()) submenu.children.push_back(entry(Kind::item, "preset_empty_hint", empty_hint_label, false));
    std::size_t shown = std::min(presets.size(), max_tray_presets);
    for (std::size_t i = 0; i < shown; ++i) {
        // A mark that matches no shown preset leaves every item unchecked.
        bool checked = marked && presets[i].id == *marked;
        // Ids carry positions, not preset ids, so they stay valid only for the list the menu was
        // built from.
        submenu.children.push_back(entry(Kind::check, "preset_" + std::to_string(i), presets[i].name, true, checked));
    }
    // With 150 presets there are 100 check items, a separator, then the item for all 150.
    if (shown < presets.size()) {
        submenu.children.push_back(entry(Kind::separator));
        submenu.children.push_back(entry(Kind::item, "more_presets", more_presets_label(presets.size())));
    }
    std::vector<MenuEntry> menu;
    menu.push_back(entry(Kind::item, "toggle_play", labels.play));
    menu.push_back(entry(Kind::item, "toggle_mute", labels.mute));
    menu.push_back(entry(Kind::item, "toggle_window", labels.window));
    menu.push_back(std::move(submenu));
    menu.push_back(entry(Kind::separator));
    menu.push_back(entry(Kind::item, "quit", quit_label));
    return menu;
}

}  // namespace sonavel::tray
