#pragma once

#include <chrono>
#include <deque>

namespace sonavel {

struct PageWatchPolicy {
    std::chrono::milliseconds ping_every{2000};
    // A loaded machine can keep a healthy page busy for seconds; only a
    // silence this long means its web process hangs.
    std::chrono::milliseconds answer_within{12000};
    // A page that keeps dying is given up rather than reloaded forever.
    int restarts_allowed = 3;
    std::chrono::milliseconds restart_window{60000};
};

enum class PageAction {
    none,
    ping,       // ask the page for a sign of life
    terminate,  // its process hangs: end it (its death then comes as died())
    reload,     // load the page again in a new process
    give_up,    // too many deaths: say so in the window instead
};

// Decides, from the page's answers and deaths alone, when to ping it, when a
// silence means a hang, and whether a lost page is loaded again. Time is
// passed in, so the decisions are plain functions of what happened.
class PageWatch {
public:
    using Clock = std::chrono::steady_clock;

    explicit PageWatch(PageWatchPolicy policy = {}) : m_policy(policy) {}

    // A load started, the first or a reload: the silence is counted from here.
    void loading(Clock::time_point now);
    void answered(Clock::time_point now);
    // The web process ended, whatever the reason (ours included).
    PageAction died(Clock::time_point now);
    // On every timer tick.
    PageAction tick(Clock::time_point now);
    // A page to be replaced on purpose, not for a fault: its end costs
    // nothing of the restart budget.
    PageAction renew();

    bool given_up() const { return m_state == State::given_up; }

private:
    enum class State { idle, running, terminating, given_up };

    PageWatchPolicy m_policy;
    State m_state = State::idle;
    Clock::time_point m_last_answer{};
    Clock::time_point m_last_ping{};
    bool m_renewing = false;
    std::deque<Clock::time_point> m_restarts;
};

}  // namespace sonavel
