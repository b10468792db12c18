/*
 * Runs posted closures on a fixed set of worker threads that share one mutex-guarded queue.
 * Workers sleep on m_wake until work arrives or a shutdown flag is set. m_stopping makes them
 * leave at once with the queue cleared, while m_finishing lets them drain the queue first. Each
 * worker counts itself out in m_exited as it leaves, which lets stop_within bound its wait before
 * it joins anything.
 */
#include "task_pool.hpp"

namespace sonavel {

TaskPool::TaskPool(unsigned workers) {
    for (unsigned i = 0; i < workers; ++i) m_threads.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    for (auto& thread : m_threads)
        if (thread.joinable()) thread.join();
}

void TaskPool::finish() {
    {
        std::lock_guard lock(m_mutex);
        m_finishing = true;
    }
    m_wake.notify_all();
    for (auto& thread : m_threads)
        if (thread.joinable()) thread.join();
}

bool TaskPool::stop_within(std::chrono::milliseconds limit) {
    {
        std::unique_lock lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
        m_wake.notify_all();
        // m_exited rises under this same mutex, so no exit can slip between the check and the
        // wait; on timeout no thread is joined.
        if (!m_gone.wait_for(lock, limit, [this] { return m_exited == m_threads.size(); })) return false;
    }
    for (auto& thread : m_threads)
        if (thread.joinable()) thread.join();
    return true;
}

void TaskPool::post(std::function<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        // Once finish has begun, new work is dropped, so nothing lands in a queue whose workers
        // may already be gone.
        if (m_finishing) return;
        m_queue.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void TaskPool::work() {
    struct Exit {
        TaskPool& pool;
        ~Exit() {
            std::lock_guard lock(pool.m_mutex);
            ++pool.m_exited;
            pool.m_gone.notify_all();
        }
    } exit{*this};
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || m_finishing || !m_queue.empty(); });
            // With only m_finishing set, a worker keeps taking tasks until the queue is empty;
            // m_stopping ends it even with work left.
            if (m_stopping || m_queue.empty()) return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        task();
    }
}

}  // namespace sonavel
