// Driver commands of the desktop frontend.
#pragma once

#include "app/Session.h"

namespace Velmora::App {

// screenshot FILE [WIDTH HEIGHT]: the current frame drawn offscreen, written as PNG.
void InstallFrontendCommands(Session& session);

}  // namespace Velmora::App
