#pragma once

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

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    bool m_finishing = false;
    std::vector<std::thread> m_threads;
};

}  // namespace sonavel
