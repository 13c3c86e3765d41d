// Starting a desktop program detached from the game: no shell, no inherited descriptors, its
// standard streams on /dev/null, in its own session, reaped in the background.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace Velmora::Platform::Desktop {

// Starts argv[0] (looked up in PATH when it holds no "/") with the arguments as given: each one
// reaches the program as one argument, whatever it contains. Returns the process id, or 0 when
// it could not be started. Nothing it writes reaches the game's output (the driver's answers).
pid_t SpawnDetached(const std::vector<std::string>& argv);

}  // namespace Velmora::Platform::Desktop
