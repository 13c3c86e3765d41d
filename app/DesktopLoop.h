// The desktop window mode.
#pragma once

#include "app/Session.h"

namespace Velmora::App {

// Plays the session in a window until the player quits; returns the exit code.
int RunDesktopLoop(Session& session, const Options& options);

}  // namespace Velmora::App
