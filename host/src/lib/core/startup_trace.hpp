#pragma once

#include <string_view>

namespace sonavel {

// Start-up marks for the benchmark. With SONAVEL_STARTUP_TRACE set, each mark
// goes to stderr as "sonavel-startup <phase> <CLOCK_MONOTONIC ms>", a clock
// the benchmark shares; without it a mark costs one branch.
void startup_mark(std::string_view phase);
bool startup_tracing();

}  // namespace sonavel
