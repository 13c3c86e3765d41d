// SDL's mouse, finger, wheel and trackpad-gesture events as the engine's pointers and touches.
//
// The left mouse button is finger 0; a touchscreen's fingers are fingers 1, 2, ... (the lowest
// free number). The mouse wheel and a trackpad's two-finger pinch have no fingers on the canvas,
// so they make the engine's synthetic pinch (Engine::Input::SyntheticPinch) about the mouse
// pointer: two fingers that part as the wheel turns up (or the trackpad's fingers part) and lift
// once the wheel has been still for kPinchIdleSeconds. The game reads both from one touch list.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "engine/Input.h"
#include "platform/sdl/Letterbox.h"

union SDL_Event;

namespace Velmora::Platform::Sdl {

class PointerInput {
public:
    static constexpr double kPinchIdleSeconds = 0.15;
    static constexpr float kWheelStepFactor = 1.1f;  // spread per notch of the wheel
    static constexpr float kTrackpadPinchGain = 2;   // spread per unit of the trackpad's distance change

    // Whether a touch device's fingers lie on the screen (a touchscreen) rather than on a
    // trackpad; SDL's device type by default.
    using OnScreen = std::function<bool(int64_t touchDevice)>;
    PointerInput() : PointerInput(OnScreen{}) {}
    explicit PointerInput(OnScreen onScreen);

    // Feeds one event to the input; windowW and windowH are the window's size in the units of
    // its mouse coordinates, `now` a monotonic time in seconds, `canvas` the size of the canvas
    // shown in it. Other events are left alone.
    void Handle(const SDL_Event& e, Engine::Input& input, int windowW, int windowH, double now,
                Engine::Vec2 canvas = Engine::kCanvasSize);
    // Lifts the synthetic pinch once it has been still long enough; called every frame.
    void Update(Engine::Input& input, double now);

private:
    int FingerId(int64_t sdlFinger);
    OnScreen _onScreen;
    std::map<int64_t, int> _fingers;  // SDL's finger ids to the engine's
    double _lastPinch = 0;
    float _mouseX = 0, _mouseY = 0;   // the mouse's last position, window units
};

}  // namespace Velmora::Platform::Sdl
