#pragma once

#include <chrono>
#include <functional>

namespace sonavel {

// Runs `task` on the main loop; safe from any thread.
void post_to_main(std::function<void()> task);

// Runs `task` once on the main loop after `delay`.
void run_after(std::chrono::milliseconds delay, std::function<void()> task);

}  // namespace sonavel
