// Input queued by the platform or the driver, routed by the runtime at the next frame.
#include "engine/Input.h"

#include <algorithm>

namespace Engine {
namespace {
// Where a synthetic pinch starts: two fingers this far either side of the point.
constexpr float kPinchStartHalfSpread = 80;
constexpr float kPinchMinHalfSpread = 4, kPinchMaxHalfSpread = 4000;
}  // namespace

void Input::PointerDown(Vec2 p, int id) { _queue.push_back({Queued::Down, p, id, true}); }
void Input::PointerUp(Vec2 p, int id) { _queue.push_back({Queued::Up, p, id, true}); }
void Input::PointerMove(Vec2 p, int id) { _queue.push_back({Queued::Move, p, id, true}); }

void Input::Tap(Vec2 p, int id) {
    PointerDown(p, id);
    PointerUp(p, id);
}

void Input::SyntheticPinch(Vec2 at, float factor) {
    if (!(factor > 0)) return;
    if (!_pinchActive) {
        _pinchActive = true;
        _pinchCentre = at;
        _pinchHalfSpread = kPinchStartHalfSpread;
        _queue.push_back({Queued::Down, at - Vec2{_pinchHalfSpread, 0}, kPinchFingerA, false});
        _queue.push_back({Queued::Down, at + Vec2{_pinchHalfSpread, 0}, kPinchFingerB, false});
    }
    _pinchHalfSpread = std::clamp(_pinchHalfSpread * factor, kPinchMinHalfSpread, kPinchMaxHalfSpread);
    _queue.push_back({Queued::Move, _pinchCentre - Vec2{_pinchHalfSpread, 0}, kPinchFingerA, false});
    _queue.push_back({Queued::Move, _pinchCentre + Vec2{_pinchHalfSpread, 0}, kPinchFingerB, false});
}

void Input::EndSyntheticPinch() {
    if (!_pinchActive) return;
    _pinchActive = false;
    _queue.push_back({Queued::Up, _pinchCentre - Vec2{_pinchHalfSpread, 0}, kPinchFingerA, false});
    _queue.push_back({Queued::Up, _pinchCentre + Vec2{_pinchHalfSpread, 0}, kPinchFingerB, false});
}

}  // namespace Engine
