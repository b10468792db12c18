/*
 * Carries out PageWatch's verdicts for one WebView. A 500 ms GLib timer feeds PageWatch::tick, and
 * act() turns each verdict into a ping, a forced end of the web process, a deferred reload or
 * giving up. Every end of the process comes back through on_terminated, whether WebKit saw a crash
 * or act() or renew() forced it; on_terminated reports the loss and asks PageWatch::died what to
 * do. A shared generation counter is advanced each time the process goes, so ping answers from an
 * earlier process are dropped. watch_from_now starts the timer and must follow the view's first
 * load.
 */
#include "page_supervisor.hpp"

#include <iostream>

#include "gtk/gobject.hpp"
#include "gtk/main_thread.hpp"
#include "gtk/webview.hpp"

namespace sonavel {
namespace {

using namespace std::chrono_literals;

// Period of the timer that drives PageWatch::tick; g_timeout_add takes it as a count of
// milliseconds, here 500.
constexpr auto tick_every = 500ms;
constexpr std::string_view gave_up_text = "页面多次意外停止，已不再重新加载。请退出后重新打开 Sonavel。";

// Phrase for the log; any reason outside the three listed reads as "ended".
const char* reason_name(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
        return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        return "was ended by the app";
    }
    return "ended";
}

// What a ping's answer needs to find its supervisor, if it is still there.
struct PingTicket {
    // Refers to the supervisor's counter without keeping it alive; it expires once the supervisor
    // is destroyed, so a late answer never reaches freed memory.
    std::weak_ptr<unsigned> generation;
    // The counter's value when the ping went out; a different value later means the process that
    // was asked has gone.
    unsigned sent_in;
    std::function<void()> answered;
};

}  // namespace

// Both handlers take `this` as user data, which lets the destructor disconnect them together by
// that pointer.
PageSupervisor::PageSupervisor(WebView& view, std::string url, std::function<void()> lost)
    : m_view(view), m_url(std::move(url)), m_lost(std::move(lost)) {
    g_signal_connect(m_view.view(), "web-process-terminated", G_CALLBACK(on_terminated), this);
    // WebKit's own verdict, kept in the log beside ours: it judges only the
    // messages it waits on, so it can miss a page that merely stopped.
    g_signal_connect(
        m_view.view(), "notify::is-web-process-responsive", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer) {
            bool responsive = webkit_web_view_get_is_web_process_responsive(view);
            std::cerr << "warning: WebKit finds the web process " << (responsive ? "" : "un") << "responsive\n";
        }),
        this);
}

// Removes the timer and both handlers so no callback reaches a destroyed supervisor; pings still
// in flight are stopped by the expired weak pointer in their ticket.
PageSupervisor::~PageSupervisor() {
    if (m_timer) g_source_remove(m_timer);
    g_signal_handlers_disconnect_by_data(m_view.view(), this);
}

void PageSupervisor::watch_from_now() {
    m_watch.loading(PageWatch::Clock::now());
    // A second call only restarts the watch and keeps the existing timer instead of adding
    // another.
    if (!m_timer) m_timer = g_timeout_add(static_cast<guint>(tick_every.count()), on_tick, this);
}

void PageSupervisor::renew() {
    // Only a terminate verdict acts; the reload then follows through on_terminated like any other
    // ended process.
    if (m_watch.renew() != PageAction::terminate) return;
    std::cerr << "warning: the sound server is back; loading the page in a fresh web process\n";
    // Advanced before the process ends, so pings still in flight to it are no longer counted as
    // answers.
    ++*m_generation;
    m_lost();
    webkit_web_view_terminate_web_process(m_view.view());
}

gboolean PageSupervisor::on_tick(gpointer data) {
    auto* self = static_cast<PageSupervisor*>(data);
    self->act(self->m_watch.tick(PageWatch::Clock::now()));
    // Keeps the timer running; only the give_up branch removes it.
    return G_SOURCE_CONTINUE;
}

void PageSupervisor::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<PageSupervisor*>(data);
    std::cerr << "warning: the page's web process " << reason_name(reason) << "\n";
    // Any end of the process makes older pings stale, whatever caused it.
    ++*self->m_generation;
    self->m_lost();
    // PageWatch::died chooses between reload and give_up by its restart budget.
    self->act(self->m_watch.died(PageWatch::Clock::now()));
}

void PageSupervisor::act(PageAction action) {
    switch (action) {
    case PageAction::none:
        return;
    case PageAction::ping:
        return ping();
    case PageAction::terminate:
        std::cerr << "warning: the page has not answered for "
                  << std::chrono::duration_cast<std::chrono::seconds>(PageWatchPolicy{}.answer_within).count()
                  << " s; ending its web process\n";
        ++*m_generation;
        m_lost();
        // Reported back through "web-process-terminated", which reloads.
        webkit_web_view_terminate_web_process(m_view.view());
        return;
    case PageAction::reload:
        // Not from inside WebKit's own signal: the load starts a new process.
        post_to_main([this, generation = std::weak_ptr<unsigned>(m_generation)] {
            if (generation.expired() || m_watch.given_up()) return;
            m_watch.loading(PageWatch::Clock::now());
            m_view.load(m_url);
        });
        return;
    case PageAction::give_up:
        std::cerr << "warning: the page ended too often; not loading it again\n";
        // With the timer gone, no more pings or terminations follow, and the message takes the
        // page's place.
        if (m_timer) g_source_remove(m_timer);
        m_timer = 0;
        m_view.show_message(gave_up_text);
        return;
    }
}

void PageSupervisor::ping() {
    // The ticket lives on the heap and is owned by the completion callback, which frees it whether
    // or not the answer counts.
    auto* ticket = new PingTicket{m_generation, *m_generation, [this] { m_watch.answered(PageWatch::Clock::now()); }};
    // Runs the script "0"; any result shows the web process is executing scripts.
    webkit_web_view_evaluate_javascript(
        m_view.view(), "0", -1, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<PingTicket> ticket(static_cast<PingTicket*>(data));
            GError* raw = nullptr;
            auto value = gobject_ptr<JSCValue>::adopt(
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw));
            gerror_ptr error(raw);
            // Any answer, an error from the page included, came from a process that runs.
            bool cancelled = error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
            auto generation = ticket->generation.lock();
            // Example: a ping sent in generation 3 whose process then ended sees generation 4 and
            // is dropped; the answer counts only when the supervisor still exists, the generation
            // still matches and the call was not cancelled.
            if (generation && *generation == ticket->sent_in && !cancelled) ticket->answered();
        },
        ticket);
}

}  // namespace sonavel
