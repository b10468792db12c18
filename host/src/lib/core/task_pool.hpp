#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sonavel {

// Worker threads for the page's commands, so that no command runs on the
// main thread. Work still queued when the pool is destroyed is dropped;
// `finish` runs it first.
class TaskPool {
public:
    explicit TaskPool(unsigned workers);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void post(std::function<void()> task);
    // Runs what is queued, then stops the workers; later work is dropped.
    void finish();
    // Drops what is queued and waits at most `limit` for the running tasks.
    // False when one is still running (blocked in a system call, say): the
    // pool must then outlive it, and its owner lets it go without destroying it.
    bool stop_within(std::chrono::milliseconds limit);

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    bool m_finishing = false;
    std::vector<std::thread> m_threads;
    unsigned m_exited = 0;
    std::condition_variable m_gone;
};

}  // namespace sonavel
