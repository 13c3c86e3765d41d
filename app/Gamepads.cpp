// Gamepads plugged in and out, their buttons and sticks.
#include "app/Gamepads.h"

#include <cstdlib>
#include <string>

#include "engine/Log.h"

namespace Velmora::App {
namespace {

// Turns SDL controller events into the game's pad buttons, from a map of open controllers keyed by
// joystick instance id. Handle sends plug events to Added and Removed, which fill and empty that
// map, and answers buttons and stick moves only for pads found in it. Each entry also remembers
// which way its left stick is held, so a run of axis events gives one press per push.
std::optional<PadButton> PadButtonOf(Uint8 button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_A: return PadButton::A;
        case SDL_CONTROLLER_BUTTON_B: return PadButton::B;
        case SDL_CONTROLLER_BUTTON_START: return PadButton::Start;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: return PadButton::DpadUp;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return PadButton::DpadDown;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return PadButton::DpadLeft;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return PadButton::DpadRight;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return PadButton::LeftShoulder;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return PadButton::RightShoulder;
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<PadButton> Gamepads::Handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED: Added(e.cdevice.which); break;
        case SDL_CONTROLLERDEVICEREMOVED: Removed(e.cdevice.which); break;
        case SDL_CONTROLLERBUTTONDOWN:
            if (_pads.count(e.cbutton.which)) return PadButtonOf(e.cbutton.button);
            break;
        case SDL_CONTROLLERAXISMOTION: return Stick(e.caxis);
        default: break;
    }
    return std::nullopt;
}

// SDL numbers an added device by its index but later events by instance id, so the id is looked up
// here before it can serve as the map key.
void Gamepads::Added(int deviceIndex) {
    SDL_GameController* c = SDL_GameControllerOpen(deviceIndex);
    if (!c) {
        Engine::Log::Write(std::string("Gamepad not opened: ") + SDL_GetError());
        return;
    }
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
    if (_pads.count(id)) {
        SDL_GameControllerClose(c);  // open already: the second reference goes
        return;
    }
    _pads[id].controller = c;
    const char* name = SDL_GameControllerName(c);
    Engine::Log::Write(std::string("Gamepad connected: ") + (name ? name : "unnamed"));
}

void Gamepads::Removed(SDL_JoystickID id) {
    auto it = _pads.find(id);
    if (it == _pads.end()) return;
    SDL_GameControllerClose(it->second.controller);
    _pads.erase(it);
    Engine::Log::Write("Gamepad disconnected");
}

// Each axis latches on its own. With x at 20000, held becomes 1 and DpadRight is returned; 12000
// stays latched; 10000 frees it without a press. A jump from 20000 to -20000 frees and presses
// DpadLeft in one event.
std::optional<PadButton> Gamepads::Stick(const SDL_ControllerAxisEvent& e) {
    auto it = _pads.find(e.which);
    if (it == _pads.end()) return std::nullopt;
    const bool across = e.axis == SDL_CONTROLLER_AXIS_LEFTX;
    if (!across && e.axis != SDL_CONTROLLER_AXIS_LEFTY) return std::nullopt;
    int& held = across ? it->second.x : it->second.y;
    const int v = e.value;
    // Back near the middle, or flung over to the other side: free to press again.
    if (held != 0 && (std::abs(v) < kRelease || (v > 0) != (held > 0))) held = 0;
    if (held != 0 || std::abs(v) < kPush) return std::nullopt;
    held = v > 0 ? 1 : -1;
    if (across) return held > 0 ? PadButton::DpadRight : PadButton::DpadLeft;
    return held > 0 ? PadButton::DpadDown : PadButton::DpadUp;
}

void Gamepads::CloseAll() {
    // The map must be cleared after closing, or a second call, such as the destructor's, would
    // close the same controllers again.
    for (auto& [id, pad] : _pads) SDL_GameControllerClose(pad.controller);
    _pads.clear();
}

}  // namespace Velmora::App
