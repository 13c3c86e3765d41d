// Who the window is to the desktop. Docks and task bars match a window to its desktop entry by
// the window's class (X11) or app id (Wayland), which must be the entry's StartupWMClass; and a
// launcher that shows a busy cursor or a "starting" item waits for the game to say it is up
// (X11 startup notification through DESKTOP_STARTUP_ID, Wayland activation through
// XDG_ACTIVATION_TOKEN).
#pragma once

#include <string>

struct SDL_Window;

namespace Velmora::App {

// Before SDL_Init: SDL 2.26 takes the window's class and app id from the environment only
// (SDL_VIDEO_X11_WMCLASS, SDL_VIDEO_WAYLAND_WMCLASS); a value the player set is kept.
void PrepareWindowIdentity(const char* appId);

// The launcher's startup id, taken out of the environment so that programs the game starts (the
// notifier helper) do not claim it; empty when the game was not started by such a launcher.
std::string TakeStartupId();

// "remove: ID=<id>", the startup-notification message that ends the launch of id (values with
// spaces, quotes or backslashes quoted as the protocol asks).
std::string StartupCompleteMessage(const std::string& id);

// Once the window is up: on X11 it names the launch in _NET_STARTUP_ID and tells the launcher the
// start is complete. Wayland's activation token is SDL's own (it reads and clears
// XDG_ACTIVATION_TOKEN when it shows the window); what is left of it is dropped here so that no
// program the game starts inherits it.
void CompleteStartup(SDL_Window* window, const std::string& startupId);

}  // namespace Velmora::App
