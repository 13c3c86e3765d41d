// The gamepads through SDL's GameController API: opened as they are plugged in (those already
// there come as events at the start too), closed as they go, and their buttons and left sticks
// as the game's gamepad buttons (app/KeyActions.h).
#pragma once

#include <SDL.h>

#include <map>
#include <optional>

#include "app/KeyActions.h"

namespace Velmora::App {

class Gamepads {
public:
    // A stick pushed past half way is one press of the D-pad that way; it presses again only
    // after it has come back below a third.
    static constexpr int kPush = 16384, kRelease = 10923;

    Gamepads() = default;
    Gamepads(const Gamepads&) = delete;
    Gamepads& operator=(const Gamepads&) = delete;
    ~Gamepads() { CloseAll(); }

    // Takes a controller event (others are left alone): plugged in or out, a button pressed, a
    // stick moved. Returns the game's button it presses, if any.
    std::optional<PadButton> Handle(const SDL_Event& e);
    int Count() const { return static_cast<int>(_pads.size()); }
    void CloseAll();

private:
    struct Pad {
        SDL_GameController* controller = nullptr;
        int x = 0, y = 0;  // -1, 0, 1: the way the left stick is held
    };
    void Added(int deviceIndex);
    void Removed(SDL_JoystickID id);
    std::optional<PadButton> Stick(const SDL_ControllerAxisEvent& e);

    std::map<SDL_JoystickID, Pad> _pads;
};

}  // namespace Velmora::App
