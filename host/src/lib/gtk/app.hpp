#pragma once

namespace sonavel {

// Starts the application and runs its event loop; returns the exit status.
int run(int argc, char** argv);

}  // namespace sonavel
