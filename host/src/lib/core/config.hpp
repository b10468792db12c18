#pragma once

#include <string_view>

// The application's compiled-in identity and window attributes.
namespace sonavel::config {

inline constexpr std::string_view product_name = "Sonavel";
inline constexpr std::string_view version = "0.1.0";
// Names the per-user data directory: changing it moves all user data.
inline constexpr std::string_view identifier = "sonavel.ambient.app";

inline constexpr std::string_view main_window_label = "main";
inline constexpr std::string_view window_title = "Sonavel 环境音";
inline constexpr int window_width = 800;
inline constexpr int window_height = 600;

// The page's own scheme and origin, and the scheme of files on disk.
inline constexpr std::string_view app_scheme = "sonavel";
inline constexpr std::string_view app_origin = "sonavel://localhost";
inline constexpr std::string_view start_url = "sonavel://localhost/index.html";
inline constexpr std::string_view asset_scheme = "asset";
// The development build loads the page from the dev server instead.
inline constexpr std::string_view dev_origin = "http://localhost:1421";

}  // namespace sonavel::config
