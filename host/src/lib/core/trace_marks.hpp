#pragma once

#include <string_view>

namespace sonavel {

// Marks along the start-up and a sound's way, for the benchmark. With
// SONAVEL_TRACE set, each goes to stderr as "sonavel-trace <what> <ms>" in
// CLOCK_MONOTONIC, a clock the benchmark shares; without it a mark costs one branch.
void trace_mark(std::string_view phase);
bool tracing();

}  // namespace sonavel
