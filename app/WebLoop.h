// The browser's frame loop: the page's canvas as the window, requestAnimationFrame as the clock
// of the loop, the hidden page as the pause.
#pragma once

#include "app/Session.h"

namespace Velmora::App {

// Starts the loop on the page's animation frames and returns at once (the page then runs it);
// returns 1 when no canvas can be drawn on.
int RunWebLoop(Session& session);

}  // namespace Velmora::App
