// Pointer events from SDL into the engine's input queue.
#include "platform/sdl/PointerInput.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace Velmora::Platform::Sdl {

// Translates SDL events into calls on the engine's input, with positions turned from window units
// to canvas units. Handle sends mouse and touchscreen contacts on as numbered pointers, and turns
// the wheel and trackpad gestures into a synthetic pinch about the last known mouse position.
// Update ends that pinch after a quiet spell, so both must be given times from the same clock.
// Without a test of its own from the caller, the constructor asks SDL for the device's type.
PointerInput::PointerInput(OnScreen onScreen) : _onScreen(std::move(onScreen)) {
    if (!_onScreen)
        _onScreen = [](int64_t device) { return SDL_GetTouchDeviceType(device) == SDL_TOUCH_DEVICE_DIRECT; };
}

// Returns the number a finger already has, or gives it the lowest free one from 1 up, as 0 is the
// mouse. With 1, 2 and 3 down and 2 lifted, the next finger gets 2.
int PointerInput::FingerId(int64_t sdlFinger) {
    if (auto it = _fingers.find(sdlFinger); it != _fingers.end()) return it->second;
    int next = 1;
    while (std::any_of(_fingers.begin(), _fingers.end(), [&](const auto& f) { return f.second == next; })) ++next;
    return _fingers[sdlFinger] = next;
}

void PointerInput::Handle(const SDL_Event& e, Engine::Input& input, int windowW, int windowH, double now, Engine::Vec2 canvas) {
    const Letterbox box = Letterbox::Fit(static_cast<float>(windowW), static_cast<float>(windowH), canvas);
    // SDL gives finger positions as fractions of the window, hence the multiplication before the
    // canvas conversion.
    const auto finger = [&](const SDL_TouchFingerEvent& f) { return box.ToCanvas(f.x * windowW, f.y * windowH); };
    const auto pinch = [&](float factor) {
        input.SyntheticPinch(box.ToCanvas(_mouseX, _mouseY), factor);
        _lastPinch = now;
    };
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // SDL also reports touches as mouse events; letting those through would enter one
            // finger twice, as itself and as pointer 0.
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
            _mouseX = static_cast<float>(e.button.x), _mouseY = static_cast<float>(e.button.y);
            const Engine::Vec2 at = box.ToCanvas(_mouseX, _mouseY);
            if (e.type == SDL_MOUSEBUTTONDOWN) input.PointerDown(at, 0);
            else input.PointerUp(at, 0);
            break;
        }
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) break;
            // Kept even with no button down, since the next pinch is centred here.
            _mouseX = static_cast<float>(e.motion.x), _mouseY = static_cast<float>(e.motion.y);
            if (e.motion.state & SDL_BUTTON_LMASK) input.PointerMove(box.ToCanvas(_mouseX, _mouseY), 0);
            break;
        case SDL_FINGERDOWN:
            if (_onScreen(e.tfinger.touchId)) input.PointerDown(finger(e.tfinger), FingerId(e.tfinger.fingerId));
            break;
        case SDL_FINGERMOTION:
            // A finger whose press was not seen has no number; without this check FingerId would
            // hand it one and move a pointer that never went down.
            if (_onScreen(e.tfinger.touchId) && _fingers.count(e.tfinger.fingerId))
                input.PointerMove(finger(e.tfinger), FingerId(e.tfinger.fingerId));
            break;
        case SDL_FINGERUP:
            if (!_onScreen(e.tfinger.touchId) || !_fingers.count(e.tfinger.fingerId)) break;
            // The number is still needed for the release, so the finger is forgotten afterwards,
            // which frees its number.
            input.PointerUp(finger(e.tfinger), FingerId(e.tfinger.fingerId));
            _fingers.erase(e.tfinger.fingerId);
            break;
        case SDL_MOUSEWHEEL: {
            if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
            _mouseX = static_cast<float>(e.wheel.mouseX), _mouseY = static_cast<float>(e.wheel.mouseY);
            float notches = e.wheel.preciseY;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
            // A power makes equal turns cancel: two notches up give 1.21, two down 1/1.21.
            // Fractional notches from smooth wheels work the same way.
            if (notches != 0) pinch(std::pow(kWheelStepFactor, notches));
            break;
        }
        case SDL_MULTIGESTURE:
            // A touchscreen's two fingers are in the touch list already.
            if (e.mgesture.numFingers == 2 && !_onScreen(e.mgesture.touchId) && e.mgesture.dDist != 0)
                pinch(std::max(0.2f, 1 + kTrackpadPinchGain * e.mgesture.dDist));
            break;
        default: break;
    }
}

void PointerInput::Update(Engine::Input& input, double now) {
    if (input.SyntheticPinchActive() && now - _lastPinch >= kPinchIdleSeconds) input.EndSyntheticPinch();
}

}  // namespace Velmora::Platform::Sdl
