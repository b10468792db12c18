#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "core/page_watch.hpp"

namespace sonavel {

class WebView;

// Keeps a live page in the view: pings it over the view, ends a web process
// that stops answering, loads the page again after its process ended, and
// past the restart budget leaves a plain message in the window. The
// decisions are PageWatch's; this only carries them out. Main thread only.
class PageSupervisor {
public:
    // `lost` runs each time the page goes (died, or found hanging).
    PageSupervisor(WebView& view, std::string url, std::function<void()> lost);
    ~PageSupervisor();
    PageSupervisor(const PageSupervisor&) = delete;
    PageSupervisor& operator=(const PageSupervisor&) = delete;

    // After the view started its first load.
    void watch_from_now();
    // Replaces a page whose process may hold a broken state (its sound
    // server went away under it) by a fresh one, outside the restart budget.
    void renew();

private:
    static gboolean on_tick(gpointer self);
    static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    void act(PageAction action);
    void ping();

    WebView& m_view;
    std::string m_url;
    std::function<void()> m_lost;
    PageWatch m_watch;
    guint m_timer = 0;
    // Answers to pings sent to an earlier process are not this one's.
    std::shared_ptr<unsigned> m_generation = std::make_shared<unsigned>(0);
};

}  // namespace sonavel
