// Keys for the game's main actions, pressed as taps on the screen objects they stand for.
//
// The window maps keys to actions; each action names the objects it taps in one table, so rebuilt
// screens change only the table. A key taps an object as the mouse would: through the runtime's
// hit test at the object's centre, so it reaches only what a pointer could touch there (nothing
// switched off, hidden at scale 0 or covered by a popup).
#pragma once

#include <string_view>
#include <vector>

#include "engine/Runtime.h"

namespace Velmora::App {

enum class KeyAction { StartStream, Like, Dislike, ToggleMute };

struct KeyActionTargets {
    KeyAction action;
    std::string_view keys;                // for the README and the help text
    std::vector<std::string_view> paths;  // the objects it taps
};

const std::vector<KeyActionTargets>& KeyActionTable();

// The pointer id a key's taps go through (the mouse is 0, fingers count up from 1).
inline constexpr int kKeyPointerId = -2;

// Presses the action's key: queues the taps (routed in the next frame) and returns how many.
// Buttons: the first of the paths that can be touched. Toggles (mute): every switch that is on
// is turned off, or, when all are off, every switch is turned on.
int PressKeyAction(Engine::Runtime& rt, KeyAction action);

}  // namespace Velmora::App
