/*
 * Drives a real WebKit view from tests, all on the main thread. TestShell builds an Application
 * and a WebView at the test origin and attaches the view to a GtkPlatform. iterate_until turns the
 * default GLib main loop without blocking until a condition holds or a deadline passes. run_script
 * starts an async function in the page and waits on iterate_until for its JSON value or error
 * text.
 */
#include "functional/view_driver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "gtk/gobject.hpp"
#include "support/temp_dir.hpp"

namespace sonavel::testing {

namespace {

constexpr const char* test_origin = "sonavel://localhost";

// Page calls from the view go to app.handle_call and the view carries the app's token; the lambda
// keeps a reference to app, so app has to live as long as the view does.
WebViewOptions view_options(AssetTable assets, std::optional<std::filesystem::path> app_data, Application& app) {
    WebViewOptions options;
    options.assets = assets;
    options.app_data = std::move(app_data);
    options.page_origin = test_origin;
    options.token = app.token();
    options.on_call = [&app](PageCall call) { app.handle_call(std::move(call)); };
    return options;
}

}  // namespace

// Members are built in declaration order, so app exists before view_options reads its token; the
// platform is attached to the view only once both are built.
TestShell::TestShell(AssetTable assets, const std::optional<std::filesystem::path>& app_data, DownloadSettings pack)
    : app(platform, ApplicationOptions{app_data, test_origin, std::move(pack)}),
      view(view_options(assets, app_data, app)) {
    platform.attach(nullptr, &view);
}

bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // done is checked before the deadline, so a condition that already holds returns true even
    // with a zero limit.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        // The iteration never blocks; when nothing is pending it sleeps 1 ms instead of spinning.
        if (!g_main_context_pending(nullptr)) g_usleep(1000);
    }
    return true;
}

void iterate_for(std::chrono::milliseconds duration) {
    auto until = std::chrono::steady_clock::now() + duration;
    // The limit is one second past the duration, so the time condition, not the deadline, ends the
    // wait.
    iterate_until([&] { return std::chrono::steady_clock::now() >= until; }, duration + std::chrono::seconds(1));
}

ScriptResult run_script(WebKitWebView* view, const std::string& body) {
    struct Pending {
        bool done = false;
        ScriptResult result;
    };
    // Shared with the callback, which may still come after a timeout here.
    auto pending = std::make_shared<Pending>();
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            // The callback owns a heap copy of the shared_ptr, so Pending stays alive even when
            // run_script has already timed out and returned.
            std::unique_ptr<std::shared_ptr<Pending>> owner(static_cast<std::shared_ptr<Pending>*>(data));
            auto& p = **owner;
            GError* raw = nullptr;
            auto value = gobject_ptr<JSCValue>::adopt(
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &raw));
            if (value) {
                gchar_ptr text(jsc_value_to_json(value.get(), 0));
                // jsc_value_to_json gives null for undefined, which is reported as the text
                // "undefined".
                p.result = {true, text ? text.get() : "undefined"};
            } else {
                gerror_ptr error(raw);
                p.result = {false, error ? error->message : "?"};
            }
            p.done = true;
        },
        std::make_unique<std::shared_ptr<Pending>>(pending).release());
    EXPECT_TRUE(iterate_until([&] { return pending->done; })) << "no answer to: " << body;
    return pending->result;
}

}  // namespace sonavel::testing
