#pragma once

// Helpers for tests that drive the real WebKit view from the main thread.

#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/application.hpp"
#include "gtk/platform.hpp"
#include "gtk/webview.hpp"
#include "support/page_assets.hpp"

namespace sonavel::testing {

// The application in a real WebKit view, wired as the program wires them,
// in a window the test owns.
struct TestShell {
    TestShell(AssetTable assets, const std::optional<std::filesystem::path>& app_data, DownloadSettings pack = {});

    GtkPlatform platform{nullptr, ""};
    Application app;
    WebView view;
};

// Runs the main loop until `done` holds; false when `limit` passed first.
bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

// Runs the main loop for `duration`.
void iterate_for(std::chrono::milliseconds duration);

// The outcome of an async script: its value as JSON, or the text it threw.
struct ScriptResult {
    bool ok = false;
    std::string text;
};

// Runs `body` as the body of an async function in the page and waits for it.
ScriptResult run_script(WebKitWebView* view, const std::string& body);

}  // namespace sonavel::testing
