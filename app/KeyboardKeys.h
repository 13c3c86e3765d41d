// The window's keyboard: SDL's keys as the game's keys (app/KeyActions.h).
#pragma once

#include <SDL.h>

#include <optional>

#include "app/KeyActions.h"

namespace Velmora::App {

// The game's key for an SDL key, if it is one: Escape (and a phone's back key) always; the others
// without Ctrl, Alt or the system key, so that shortcuts of the desktop pass by, and Shift only as
// Shift+Tab. The verdicts and the arrows go by position, M by the letter the layout gives.
std::optional<Key> KeyOf(const SDL_Keysym& key);
// A key held down that presses again at the keyboard's repeat: Tab and Up/Down walk on through the
// controls; the others count once per press (a held arrow judges one message, not a dozen).
bool Repeats(Key key);

}  // namespace Velmora::App
