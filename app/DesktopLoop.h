// The desktop window mode.
#pragma once

#include <string>

#include "app/Session.h"

namespace Velmora::App {

// Plays the session in a window until the player quits; returns the exit code.
int RunDesktopLoop(Session& session, const Options& options);

// A fatal error (a damaged data file at start, no window): to standard error and the log, and in
// window mode also in a message box, for a player who started the game from a menu.
void ReportFatalError(const std::string& message, const Options& options);

}  // namespace Velmora::App
