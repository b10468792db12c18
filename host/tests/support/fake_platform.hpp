/*
 * Stands in for the platform in tests without a display. Tasks posted to the main loop wait in a
 * mutex-guarded queue and run only when the test calls run_one or run_pending, so another thread
 * can post while the test thread waits. Timers are stored with their delay and run only when
 * fire_timers is called. Window, tray, scripts, opened URLs and paths, quit count and the
 * published player are public fields a test sets or inspects; fail_tray makes create_tray fail and
 * page sets page_exists.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/platform.hpp"
#include "media/mpris_controller.hpp"

namespace sonavel::testing {

// The application's port without a display: a main loop the test turns by
// hand, timers it fires by hand, and a window, view and tray that only record.
class FakePlatform final : public Platform {
public:
    struct Window final : tray::WindowControl {
        bool present = true, visible = true, minimized = false;
        bool exists() override { return present; }
        std::optional<bool> is_visible() override { return visible; }
        std::optional<bool> is_minimized() override { return minimized; }
        // Showing also clears minimized.
        void show() override { visible = true, minimized = false; }
        void hide() override { visible = false; }
    };

    struct Tray final : tray::TrayView {
        std::map<tray::Slot, std::string> labels;
        std::vector<tray::MenuEntry> menu;
        void set_label(tray::Slot slot, std::string_view label) override { labels[slot] = label; }
        // Replaces the whole menu and always reports success.
        bool install_menu(const std::vector<tray::MenuEntry>& m) override {
            menu = m;
            return true;
        }
        void set_preset_checked(std::size_t, bool) override {}
    };

    // Wakes a run_one waiting on another thread.
    void post_to_main(std::function<void()> task) override {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        m_ready.notify_all();
    }
    // Only recorded; the delay is kept but never waited for.
    void run_after(std::chrono::milliseconds delay, std::function<void()> task) override {
        timers.emplace_back(delay, std::move(task));
    }
    void quit() override { ++quits; }
    bool page_exists() override { return page; }
    void evaluate_script(const std::string& script) override { scripts.push_back(script); }
    tray::WindowControl& window() override { return fake_window; }
    Result<tray::TrayView*> create_tray(std::function<void(std::string_view)> on_item) override {
        // The item callback is kept in click so a test can act as if a menu item were chosen.
        if (fail_tray) return fail("cannot create the tray icon");
        click = std::move(on_item);
        return &fake_tray;
    }
    Result<void> publish_media_player(media::MprisController* p) override {
        player = p;
        return {};
    }
    Result<void> open_url(const std::string& url) override {
        opened.push_back(url);
        return {};
    }
    Result<void> reveal_item(const std::string& path) override {
        // Revealed paths go into the same list as opened URLs.
        opened.push_back(path);
        return {};
    }
    std::string shell_version() override { return "0.0.0"; }

    // Runs one task posted to the main loop, waiting up to five seconds for it.
    bool run_one() {
        std::unique_lock lock(m_mutex);
        if (!m_ready.wait_for(lock, std::chrono::seconds(5), [&] { return !m_tasks.empty(); })) return false;
        auto task = std::move(m_tasks.front());
        m_tasks.pop_front();
        // Unlocked before running, so the task can post further tasks without blocking on the
        // mutex.
        lock.unlock();
        task();
        return true;
    }
    // Runs what is queued now, and what that queues in turn.
    void run_pending() {
        // The queue is checked again after each task, so tasks posted by a task run in the same
        // call; returns at once when empty.
        for (;;) {
            std::unique_lock lock(m_mutex);
            if (m_tasks.empty()) return;
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
        }
    }
    // Fires every timer set so far, as if their time had come.
    void fire_timers() {
        // Moved out first, so timers set by a firing task land in the fresh list and wait for the
        // next call.
        auto due = std::move(timers);
        timers.clear();
        for (auto& [delay, task] : due) task();
    }

    bool page = true;
    bool fail_tray = false;
    int quits = 0;
    std::vector<std::string> scripts;
    std::vector<std::string> opened;
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
    std::function<void(std::string_view)> click;
    media::MprisController* player = nullptr;
    Window fake_window;
    Tray fake_tray;

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_tasks;
};

}  // namespace sonavel::testing
