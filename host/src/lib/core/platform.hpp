#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "tray/tray_controller.hpp"

namespace sonavel {

namespace media {
class MprisController;
}

// The port through which the application drives the desktop: the main loop,
// the page's view, the window and the tray. The platform folder implements
// it; tests fake it.
class Platform {
public:
    virtual ~Platform() = default;

    // The main loop. Only `post_to_main` may be called from any thread.
    virtual void post_to_main(std::function<void()> task) = 0;
    virtual void run_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    // Ends the main loop.
    virtual void quit() = 0;

    // The page's view: whether it exists, and running a script in it.
    virtual bool page_exists() = 0;
    virtual void evaluate_script(const std::string& script) = 0;

    // The main window, as the tray and a second launch see it.
    virtual tray::WindowControl& window() = 0;

    // Creates the tray icon; its activations go to `on_item` by item id.
    virtual Result<tray::TrayView*> create_tray(std::function<void(std::string_view item_id)> on_item) = 0;

    // Offers the player to the desktop's media controls and media keys; none
    // withdraws it. Failing leaves the application running without them.
    virtual Result<void> publish_media_player(media::MprisController* player) = 0;

    // The desktop's handlers for URLs and files.
    virtual Result<void> open_url(const std::string& url) = 0;
    virtual Result<void> reveal_item(const std::string& path) = 0;
    // The web engine's version, for the page's information.
    virtual std::string shell_version() = 0;
};

}  // namespace sonavel
