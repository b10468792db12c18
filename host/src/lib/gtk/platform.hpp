#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "core/platform.hpp"
#include "gtk/mpris_service.hpp"
#include "gtk/tray_icon.hpp"
#include "gtk/webview.hpp"

namespace sonavel {

// The application's port in GTK terms: the GLib main loop, the WebKit view,
// the main window and the status-notifier tray. Main thread only, but for
// `post_to_main`.
class GtkPlatform final : public Platform {
public:
    // `app` is what a quit ends (none: a quit does nothing); `icon_png` is the tray's image.
    GtkPlatform(GApplication* app, std::string icon_png);
    ~GtkPlatform() override;

    // The window and its view, once they exist; both outlive this platform's use of them.
    void attach(tray::WindowControl* window, WebView* view);

    void post_to_main(std::function<void()> task) override;
    void run_after(std::chrono::milliseconds delay, std::function<void()> task) override;
    void quit() override;
    bool page_exists() override;
    void evaluate_script(const std::string& script) override;
    tray::WindowControl& window() override;
    Result<tray::TrayView*> create_tray(std::function<void(std::string_view item_id)> on_item) override;
    Result<void> publish_media_player(media::MprisController* player) override;
    Result<void> open_url(const std::string& url) override;
    Result<void> reveal_item(const std::string& path) override;
    std::string shell_version() override;

private:
    // Stands in for the window until it exists.
    struct NoWindow final : tray::WindowControl {
        bool exists() override { return false; }
        std::optional<bool> is_visible() override { return std::nullopt; }
        std::optional<bool> is_minimized() override { return std::nullopt; }
        void show() override {}
        void hide() override {}
    };

    GApplication* m_app;
    std::string m_icon_png;
    NoWindow m_no_window;
    tray::WindowControl* m_window = nullptr;
    WebView* m_view = nullptr;
    std::unique_ptr<TrayIcon> m_tray;
    std::unique_ptr<MprisService> m_player;
};

}  // namespace sonavel
