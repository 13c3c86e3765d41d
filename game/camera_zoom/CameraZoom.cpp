// The pinch gesture's states, the factor of each step and the camera's size within its range.
#include "game/camera_zoom/CameraZoom.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "game/Extensions.h"

namespace Velmora::CameraZoom {

// Pinch zooming in two halves. At each fixed step the detector counts the pointers on its surface,
// moves its gesture state and, from the second step of a gesture on, raises the ratio of the new
// finger distance to the last one. The controller subscribes in Awake, divides the camera's size
// by that ratio and clamps the result to the authored range. The end of a gesture arrives as a
// second event, on which the controller logs. The codec at the bottom reads and writes the range
// as JSON.
void UserZoomInputDetector::OnPointerUp(const Engine::PointerEvent&) {
    if (_touchesCount > 0) --_touchesCount;
}

void UserZoomInputDetector::Forget() {
    // Taken before the state is cleared, because only a gesture in progress is owed an end event;
    // in Exit it has already been raised.
    const bool inGesture = _state == States::Enter || _state == States::Continue;
    _touchesCount = 0;
    _state = States::Incative;
    if (inGesture) OnGestureEnd.Raise();
}

namespace {
const Engine::Touch* Finger(const Engine::Input& input, int fingerId) {
    for (int i = 0; i < input.TouchCount(); ++i)
        if (input.GetTouch(i).fingerId == fingerId && input.GetTouch(i).phase != Engine::TouchPhase::Ended) return &input.GetTouch(i);
    return nullptr;
}

float Distance(Engine::Vec2 a, Engine::Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }
}  // namespace

int UserZoomInputDetector::PointersDown() const {
    const Engine::Input& input = Rt().Input();
    const Engine::Touch* a = Finger(input, Engine::Input::kPinchFingerA);
    const Engine::Touch* b = Finger(input, Engine::Input::kPinchFingerB);
    // The synthetic pinch counts only while no pointer is pressed here, and the hit test at its
    // midpoint decides whether this surface is the one that reacts.
    if (a && b && _touchesCount == 0 && Rt().HitTest((a->position + b->position) * 0.5f) == &Object()) return 2;
    return _touchesCount;
}

std::optional<float> UserZoomInputDetector::TouchDistance() const {
    const Engine::Input& input = Rt().Input();
    const Engine::Touch* a = Finger(input, Engine::Input::kPinchFingerA);
    const Engine::Touch* b = Finger(input, Engine::Input::kPinchFingerB);
    if (a && b && _touchesCount == 0) return Distance(a->position, b->position);
    if (input.TouchCount() < 2) return std::nullopt;
    return Distance(input.GetTouch(0).position, input.GetTouch(1).position);
}

void UserZoomInputDetector::FixedUpdate() {
    const bool two = PointersDown() == 2;
    // Holding two pointers gives Enter, Continue, Continue; releasing one gives Exit for a single
    // step, then Incative. Exit follows only a running gesture here, so its end is raised once.
    if (_state == States::Enter || _state == States::Continue) _state = two ? States::Continue : States::Exit;
    else _state = two ? States::Enter : States::Incative;
    if (!two) {
        if (_state == States::Exit) OnGestureEnd.Raise();
        return;
    }

    const std::optional<float> distance = TouchDistance();
    if (!distance) {
        // Two pointers counted but fewer touches reported: no measurement, and the next one
        // starts the gesture afresh instead of jumping by what moved meanwhile.
        _state = States::Exit;
        OnGestureEnd.Raise();
        return;
    }
    if (_state == States::Enter) {
        _previousDistance = *distance;
        return;
    }
    const float previous = _previousDistance;
    _previousDistance = *distance;
    if (!(previous > 0)) return;  // both fingers on one point: no ratio to take
    // From 100 to 110 the factor is 10 / 100 + 1 = 1.1: spreading fingers give more than 1,
    // closing ones less.
    OnZooming.Raise((*distance - previous) / previous + 1);
}

void UserZoomInputDetector::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    static const char* const names[] = {"Enter", "Exit", "Continue", "Incative"};
    // Indexed by the enum's value, so the names must stay in the order of States.
    out["state"] = names[static_cast<int>(_state)];
    out["touchesCount"] = _touchesCount;
    out["previousDistance"] = _previousDistance;
}

void CameraZoomController::DeclareFields(Engine::Fields& f) {
    f.Ref("_touchesDetector", _touchesDetector).Required();
    f.Ref("_camera", _camera).Required();
    f.Value("_sensitivity", _sensitivity);
    f.Value("_sizeRange", _sizeRange).Required();
}

void CameraZoomController::CheckFields() const {
    // Negated comparisons, here and below, refuse NaN as well.
    if (!(_sensitivity > 0)) throw Engine::FieldError("_sensitivity must be above 0");
    if (!(_sizeRange.Min > 0) || !(_sizeRange.Max >= _sizeRange.Min))
        throw Engine::FieldError("_sizeRange needs 0 < Min <= Max");
}

void CameraZoomController::Awake() {
    _touchesDetector->OnZooming.Subscribe(this, [this](float factor) { HandleZoom(factor); });
    _touchesDetector->OnGestureEnd.Subscribe(this, [this] { HandleGestureEnd(); });
    _camera->orthographicSize = (_sizeRange.Max + _sizeRange.Min) * 0.5f;
}

void CameraZoomController::OnDestroy() {
    // The handlers capture this, so they have to be removed before the controller goes; the
    // detector may be gone by then.
    if (UserZoomInputDetector* detector = _touchesDetector.Get()) {
        detector->OnZooming.UnsubscribeAll(this);
        detector->OnGestureEnd.UnsubscribeAll(this);
    }
}

void CameraZoomController::HandleZoom(float factor) {
    // Dividing makes spreading fingers shrink the visible area: size 450 with sensitivity 1 and
    // factor 1.25 gives 360. The base is the size already clamped, so pinching past a limit builds
    // up no excess to undo.
    const float size = _camera->orthographicSize / (_sensitivity * factor);
    // Logged once, when the gesture ends: fingers resting on the glass zoom fifty steps a second.
    _askedSize = size;
    _zoomed = true;
    // Fingers meeting give a factor of 0: the camera keeps a size it can draw with.
    if (!std::isfinite(size)) return;
    _camera->orthographicSize = std::clamp(size, _sizeRange.Min, _sizeRange.Max);
}

void CameraZoomController::HandleGestureEnd() {
    if (!_zoomed) return;
    _zoomed = false;
    Engine::Log::Write("Zoom: " + Extensions::FormatGeneral(_askedSize));
}

}  // namespace Velmora::CameraZoom

namespace Engine {

void FieldCodec<Velmora::CameraZoom::CameraZoomController::Size>::Read(const nlohmann::json& j,
                                                                     Velmora::CameraZoom::CameraZoomController::Size& v) {
    if (!j.is_object() || !j.contains("Min") || !j.contains("Max") || j.size() != 2)
        throw FieldError("expected {\"Min\": number, \"Max\": number}, got " + j.dump());
    // Filled aside and copied last, so a read that throws leaves v untouched.
    Velmora::CameraZoom::CameraZoomController::Size out;
    FieldCodec<float>::Read(j.at("Min"), out.Min);
    FieldCodec<float>::Read(j.at("Max"), out.Max);
    v = out;
}

nlohmann::json FieldCodec<Velmora::CameraZoom::CameraZoomController::Size>::Write(
    const Velmora::CameraZoom::CameraZoomController::Size& v) {
    return {{"Min", v.Min}, {"Max", v.Max}};
}

}  // namespace Engine
