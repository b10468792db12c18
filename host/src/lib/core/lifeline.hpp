#pragma once

#include <mutex>

namespace sonavel {

// Lets a worker that may outlive its owner reach back only while the owner
// lives: the owner closes it before going, and a closing waits for a reach
// already under way. Shared by the owner and every worker.
class Lifeline {
public:
    // Runs `fn` if the owner still lives; false once it has gone.
    template <typename F>
    bool run(F&& fn) {
        std::lock_guard lock(m_mutex);
        if (!m_open) return false;
        fn();
        return true;
    }
    bool open() {
        std::lock_guard lock(m_mutex);
        return m_open;
    }
    void close() {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }

private:
    std::mutex m_mutex;
    bool m_open = true;
};

}  // namespace sonavel
