/*
 * Runs the page's watchdog: idle until a load starts, running while answers come, terminating
 * after a hang or a renewal, and given up after too many deaths. Answers, ticks and deaths move it
 * between states, and each returns the PageAction the caller must carry out. After a reload,
 * loading() must be called before ticks resume pinging.
 */
#include "page_watch.hpp"

#include <utility>

namespace sonavel {

void PageWatch::loading(Clock::time_point now) {
    // Nothing leaves given_up, so no later load restarts the watch.
    if (m_state == State::given_up) return;
    m_state = State::running;
    m_last_answer = now;
    m_last_ping = now;
}

void PageWatch::answered(Clock::time_point now) {
    // Answers that arrive late or while terminating never move the mark.
    if (m_state == State::running && now > m_last_answer) m_last_answer = now;
}

PageAction PageWatch::died(Clock::time_point now) {
    if (m_state == State::given_up || m_state == State::idle) return PageAction::none;
    // A death caused by renew() reloads without using the restart budget.
    if (std::exchange(m_renewing, false)) {
        m_state = State::idle;
        return PageAction::reload;
    }
    while (!m_restarts.empty() && now - m_restarts.front() >= m_policy.restart_window) m_restarts.pop_front();
    if (static_cast<int>(m_restarts.size()) >= m_policy.restarts_allowed) {
        m_state = State::given_up;
        return PageAction::give_up;
    }
    m_restarts.push_back(now);
    // Running again once the caller has started the load.
    m_state = State::idle;
    return PageAction::reload;
}

PageAction PageWatch::renew() {
    if (m_state != State::running) return PageAction::none;
    m_state = State::terminating;
    m_renewing = true;
    return PageAction::terminate;
}

PageAction PageWatch::tick(Clock::time_point now) {
    switch (m_state) {
    case State::idle:
    case State::given_up:
        return PageAction::none;
    case State::terminating:
        // The end of a process we ended is reported by died(); should that
        // report never come, the page counts as dead all the same.
        if (now - m_last_answer >= 2 * m_policy.answer_within) return died(now);
        return PageAction::none;
    case State::running:
        break;
    }
    if (now - m_last_answer >= m_policy.answer_within) {
        m_state = State::terminating;
        return PageAction::terminate;
    }
    if (now - m_last_ping >= m_policy.ping_every) {
        m_last_ping = now;
        return PageAction::ping;
    }
    return PageAction::none;
}

}  // namespace sonavel
