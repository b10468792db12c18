/*
 * Writes timestamped trace marks to stderr, and only when SONAVEL_TRACE is set.
 */
#include "trace_marks.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace sonavel {

bool tracing() {
    // Read once; later changes to the environment are not seen.
    static const bool enabled = std::getenv("SONAVEL_TRACE") != nullptr;
    return enabled;
}

void trace_mark(std::string_view phase) {
    if (!tracing()) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 5 s plus 250000000 ns gives 5250.000.
    double ms = static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    // One write per line: marks come from several threads.
    std::fprintf(stderr, "sonavel-trace %.*s %.3f\n", static_cast<int>(phase.size()), phase.data(), ms);
}

}  // namespace sonavel
