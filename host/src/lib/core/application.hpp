#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/bridge.hpp"
#include "core/commands.hpp"
#include "core/events.hpp"
#include "core/instance_lock.hpp"
#include "core/platform.hpp"
#include "core/playback_mirror.hpp"
#include "core/store.hpp"
#include "core/task_pool.hpp"
#include "library/download.hpp"
#include "media/mpris_controller.hpp"
#include "tray/tray_controller.hpp"

namespace sonavel {

struct ApplicationOptions {
    std::optional<std::filesystem::path> app_data;
    std::string page_origin;  // the origin whose page the bridge trusts
    DownloadSettings pack;    // where "install_sounds" downloads from
};

// The application without its desktop: the bridge and its commands, the
// store, the worker pool, the tray's behaviour and the quit handshake. It
// drives the desktop through the Platform port and lives on the main thread.
class Application {
public:
    // How long a quit waits for the page to write its pending record.
    static constexpr std::chrono::milliseconds save_on_quit{1000};

    Application(Platform& platform, ApplicationOptions options);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // This launch's secret, handed to the application's own page only.
    const std::string& token() const { return m_token; }
    // A call from the page.
    void handle_call(PageCall call);

    // For a process that no running one took over: takes the data directory
    // (one process writes its records) and clears what killed processes left
    // there. Fails, changing nothing, while another process holds it.
    Result<void> claim_data_dir();

    // Completes start-up once the window exists: the tray and its menu.
    Result<void> setup();
    // After window events that can change the tray's window label.
    void window_state_changed();
    // A second launch brings the window back instead of a second process.
    void reopen();
    // A quit first lets the page write a change it has not saved yet, for at most `save_on_quit`.
    void request_quit();
    // The exit step: a running install stops and every open store reaches its file.
    void shutdown();

    // The page died or stopped answering; another one is being loaded.
    void page_lost();
    // Whether the sound server is there; at the first reading and each change.
    void output_changed(bool available);

    EventHub& events() { return m_events; }

private:
    std::function<void(std::function<void()>)> guarded_post();
    void stop_store_thread();
    void finish_quit();
    // After every page report and tray action: the tray claims what the mirror
    // allows and the media controls announce what changed.
    void refresh_player();
    // After the page or the output came or went: the claim follows the page's last report.
    void claim_again();
    void page_listened(std::string_view event);

    Platform& m_platform;
    ApplicationOptions m_options;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::atomic<bool> m_stopping{false};
    std::string m_token;
    EventHub m_events;
    StoreService m_stores;
    CommandContext m_context;
    std::unique_ptr<TaskPool> m_workers;
    // The store's commands and writes, in order and off the main thread.
    std::unique_ptr<TaskPool> m_store_thread;
    std::unique_ptr<Bridge> m_bridge;
    std::unique_ptr<tray::TrayController> m_tray;
    // The media controls: another controller of the tray's mirror.
    std::unique_ptr<media::MprisController> m_player;
    PlaybackMirror m_playback;
    bool m_quitting = false;
    bool m_quit_done = false;
    std::optional<InstanceLock> m_lock;
};

}  // namespace sonavel
