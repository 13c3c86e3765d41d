// Keys for the game's main actions, pressed as taps on the screen objects they stand for, and
// the keyboard's and the gamepad's keys as a whole: what each does (an action, a move of the
// keyboard focus, a press, back), one mapping for the window and the driver's `key` and `button`.
//
// The window maps keys to actions; each action names the objects it taps in one table, so rebuilt
// screens change only the table. A key taps an object as the mouse would: through the runtime's
// hit test at the object's centre, so it reaches only what a pointer could touch there (nothing
// switched off, hidden at scale 0 or covered by a popup).
#pragma once

#include <optional>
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
inline constexpr int kKeyPointerId = Engine::Input::kKeyPointer;

// Presses the action's key: queues the taps (routed in the next frame) and returns how many.
// Buttons: the first of the paths that can be touched. Toggles (mute): every switch that is on
// is turned off, or, when all are off, every switch is turned on.
int PressKeyAction(Engine::Runtime& rt, KeyAction action);

// The keys the game takes (the window's own, F11 and F12, aside).
// - Tab, Shift+Tab, Up, Down: move the keyboard focus (engine/KeyboardFocus.h).
// - Left, Right: dislike and like while moderating, else move the focus (or step a focused slider).
// - A, D: dislike and like; M: mute or unmute.
// - Space: starts a stream where its button can be touched, else presses the focused control.
// - Enter: presses the focused control. Escape: back.
enum class Key { Tab, ShiftTab, Up, Down, Left, Right, Enter, Space, Escape, A, D, M };
// The gamepad's buttons (SDL's GameController names): the D-pad (and the left stick) moves the
// focus, A presses, B is back, Start starts a stream, the shoulders dislike and like.
enum class PadButton { A, B, Start, DpadUp, DpadDown, DpadLeft, DpadRight, LeftShoulder, RightShoulder };

// By name, any case: "Tab", "Shift+Tab", "Up", ..., "Enter" (or "Return"), "Space", "Escape"; and
// "a", "b", "start", "dpup", "dpdown", "dpleft", "dpright", "leftshoulder", "rightshoulder".
std::optional<Key> KeyNamed(std::string_view name);
std::optional<PadButton> PadButtonNamed(std::string_view name);
// The names, for the help text.
std::string_view KeyNames();
std::string_view PadButtonNames();

// Queues what the key or button does (routed in the next frame); false when it does nothing now
// (a paused game takes no key but back).
bool PressKey(Engine::Runtime& rt, Key key);
bool PressPadButton(Engine::Runtime& rt, PadButton button);

}  // namespace Velmora::App
