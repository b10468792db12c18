#include "application.hpp"

#include <iostream>
#include <random>

#include "core/leftovers.hpp"
#include "core/page_delivery.hpp"
#include "core/protocol_names.hpp"

namespace sonavel {
namespace {

constexpr unsigned worker_threads = 2;
// How long quitting waits for the workers' tasks to see the stop.
constexpr std::chrono::milliseconds worker_grace{1000};

// A fresh secret per launch: only the page it is injected into can call the host.
std::string random_token() {
    std::random_device source;
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 64; ++i) token += digits[source() % 16];
    return token;
}

}  // namespace

Application::Application(Platform& platform, ApplicationOptions options)
    : m_platform(platform), m_options(std::move(options)), m_token(random_token()),
      m_events(EventHost{guarded_post(),
                         [this](const std::string& event, const std::string& payload) {
                             m_platform.evaluate_script(delivery_script(event, payload));
                         },
                         [this] { return m_platform.page_exists(); },
                         [this](std::string_view event) { page_listened(event); }}),
      // The store asks from its own thread; the delay is the main loop's, the write the store thread's again.
      m_stores(m_options.app_data,
               [this, post = guarded_post()](std::chrono::milliseconds delay, std::function<void()> task) {
                   post([this, delay, task = std::move(task)]() mutable {
                       m_platform.run_after(delay,
                                            [this, alive = std::weak_ptr<bool>(m_alive), task = std::move(task)] {
                                                if (alive.lock()) m_store_thread->post(task);
                                            });
                   });
               }),
      m_context{m_options.app_data, m_options.pack, m_stores, m_events, m_platform, m_stopping},
      m_workers(std::make_unique<TaskPool>(worker_threads)), m_store_thread(std::make_unique<TaskPool>(1)) {
    m_bridge = std::make_unique<Bridge>(guarded_post(), std::vector<std::string>{m_options.page_origin}, m_token,
                                        command_table(), m_context, Executors{*m_workers, *m_store_thread});

    // The page's reports reach the tray once it exists.
    m_events.listen(std::string(protocol::ui_playing), [this](std::string_view payload) {
        m_playback.page_reported(tray::decode_playing(payload));
        if (m_tray) m_tray->on_ui_playing(payload);
        refresh_player();
    });
    m_events.listen(std::string(protocol::ui_volume), [this](std::string_view payload) {
        if (m_tray) m_tray->on_ui_volume(payload);
        refresh_player();
    });
    m_events.listen(std::string(protocol::ui_presets), [this](std::string_view payload) {
        if (m_tray) m_tray->on_ui_presets(payload);
        refresh_player();
    });
    m_events.listen(std::string(protocol::ui_state_saved), [this](std::string_view) {
        if (m_quitting) finish_quit();
    });
}

Result<void> Application::claim_data_dir() {
    if (!m_options.app_data) return {};
    auto lock = InstanceLock::acquire(*m_options.app_data);
    if (!lock) return lock.error();
    m_lock.emplace(std::move(*lock));
    // Before the page or an install can start a write of their own.
    remove_leftovers(*m_options.app_data);
    return {};
}

Application::~Application() {
    // The desktop lets go of the player before it goes.
    if (m_player) (void)m_platform.publish_media_player(nullptr);
    m_stopping = true;
    // From here no worker reaches the application; a running install sees its stop.
    m_context.lifeline->close();
    // A worker stuck in a system call holds up no quit: its pool is let go,
    // not destroyed, so the thread still has the pool it runs in.
    if (!m_workers->stop_within(worker_grace)) {
        std::cerr << "warning: a worker did not stop in time; leaving it behind\n";
        (void)m_workers.release();
    }
    m_workers.reset();
    stop_store_thread();
}

void Application::stop_store_thread() {
    // What the page asked of the store is still done; then the store is the
    // main thread's, and every open store reaches its file.
    m_store_thread->finish();
    m_stores.save_all();
}

std::function<void(std::function<void()>)> Application::guarded_post() {
    // Work that arrives after the application is gone is dropped.
    return [this, alive = std::weak_ptr<bool>(m_alive)](std::function<void()> task) {
        m_platform.post_to_main([alive, task = std::move(task)] {
            if (alive.lock()) task();
        });
    };
}

void Application::handle_call(PageCall call) { m_bridge->handle(std::move(call)); }

Result<void> Application::setup() {
    auto view = m_platform.create_tray([this](std::string_view item_id) {
        // With no page to ask, a play or pause is kept for the page on its way.
        if (item_id == "toggle_play" && !m_playback.page_present()) m_playback.toggle_while_away();
        else if (m_tray) m_tray->on_menu(item_id);
        refresh_player();
    });
    if (!view) return view.error();
    m_tray = std::make_unique<tray::TrayController>(
        **view, m_platform.window(),
        [this](const std::string& event, const nlohmann::json& payload) { m_events.emit(event, payload); },
        [this] { request_quit(); });
    if (!(*view)->install_menu(m_tray->initial_menu())) return fail("cannot create the tray menu");
    m_player = std::make_unique<media::MprisController>(
        *m_tray, media::PlayerActions{[this] { reopen(); }, [this] { request_quit(); }});
    // Without a session bus the application runs on without media controls.
    if (auto published = m_platform.publish_media_player(m_player.get()); !published)
        std::cerr << "warning: media controls unavailable: " << published.error().message << "\n";
    return {};
}

void Application::refresh_player() {
    // The tray's own guess after a click stands while a page answers for it; never without one.
    if (m_tray && !m_playback.may_claim() && m_tray->runtime().playing) m_tray->on_ui_playing("false");
    if (m_player) m_player->refresh();
}

void Application::claim_again() {
    bool claimed = m_playback.claims_playing();
    if (m_tray && m_tray->runtime().playing != claimed) m_tray->on_ui_playing(claimed ? "true" : "false");
    refresh_player();
}

void Application::page_listened(std::string_view event) {
    if (event == protocol::tray_set_playing) {
        // A page loaded after a lost one plays again if the lost one played.
        if (m_playback.page_ready()) m_events.emit(protocol::tray_set_playing, true);
        claim_again();
    } else if (event == protocol::app_audio_output) {
        m_events.emit(protocol::app_audio_output, m_playback.output_available());
    }
}

void Application::page_lost() {
    m_playback.page_lost();
    claim_again();
}

void Application::output_changed(bool available) {
    m_playback.set_output(available);
    m_events.emit(protocol::app_audio_output, available);
    claim_again();
}

void Application::window_state_changed() {
    if (m_tray) m_tray->refresh_window_label();
}

void Application::reopen() {
    if (!m_platform.window().exists()) return;
    m_platform.window().show();
    if (m_tray) m_tray->mark_window_shown();
}

void Application::request_quit() {
    if (m_quitting) return;
    m_quitting = true;
    if (!m_platform.page_exists()) return finish_quit();
    m_events.emit(protocol::app_save_state, nullptr);
    m_platform.run_after(save_on_quit, [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock()) finish_quit();
    });
}

void Application::finish_quit() {
    if (m_quit_done) return;
    m_quit_done = true;
    m_platform.quit();
}

void Application::shutdown() {
    m_stopping = true;
    stop_store_thread();
}

}  // namespace sonavel
