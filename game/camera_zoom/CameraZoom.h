// Two-finger zoom of the room: the detector turns the change of distance between two fingers on
// its surface into a factor each fixed step; the controller applies it to the camera's size.
#pragma once

#include <optional>

#include "engine/Event.h"
#include "engine/Fields.h"
#include "engine/Scene.h"
#include "engine/Widgets.h"

namespace Velmora::CameraZoom {

class UserZoomInputDetector : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "UserZoomInputDetector";
    enum class States { Enter = 0, Exit = 1, Continue = 2, Incative = 3 };

    // The new finger distance over the previous one, at each step of a gesture.
    Engine::Event<float> OnZooming;
    // A gesture is over: the step after the last one with two fingers (or the surface lost them).
    Engine::Event<> OnGestureEnd;

    States State() const { return _state; }
    int TouchesCount() const { return _touchesCount; }

    bool WantsPointerEvents() const override { return true; }
    void OnPointerDown(const Engine::PointerEvent&) override { ++_touchesCount; }
    void OnPointerUp(const Engine::PointerEvent&) override;
    void FixedUpdate() override;
    // Without two fingers and with no gesture to end, a step changes nothing.
    bool CanSkipFrames() const override { return PointersDown() != 2 && _state == States::Incative; }
    // Fingers lifted while the surface was away never report their up: count afresh.
    void OnDisable() override { Forget(); }
    void OnApplicationPause(bool) override { Forget(); }
    void Dump(nlohmann::json& out) const override;

private:
    void Forget();
    // The touch list, read here only. Pointers pressed on this surface; the window's pinch from
    // the mouse wheel or a trackpad presses nothing, so it counts as two while the point between
    // its fingers lies on this surface.
    int PointersDown() const;
    // The distance between the two fingers of the gesture (the synthetic pinch's, or the first
    // two touches of the device's list); none with fewer than two touches.
    std::optional<float> TouchDistance() const;

    States _state = States::Incative;
    int _touchesCount = 0;
    float _previousDistance = 0;
};

class CameraZoomController : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "CameraZoomController";
    struct Size {
        float Min = 0;
        float Max = 0;
    };

    Engine::Ref<UserZoomInputDetector> _touchesDetector;
    Engine::Ref<Engine::Camera> _camera;
    float _sensitivity = 1;
    Size _sizeRange;

    void DeclareFields(Engine::Fields& f) override;
    // A range and a sensitivity that can zoom at all.
    void CheckFields() const override;

    void Awake() override;
    void OnDestroy() override;

private:
    void HandleZoom(float factor);
    // The log has one line a gesture, at its end: the size its last step asked for.
    void HandleGestureEnd();
    float _askedSize = 0;
    bool _zoomed = false;  // a step of the gesture under way has zoomed
};

}  // namespace Velmora::CameraZoom

namespace Engine {
// {"Min": 300, "Max": 600}
template <>
struct FieldCodec<Velmora::CameraZoom::CameraZoomController::Size> {
    static void Read(const nlohmann::json& j, Velmora::CameraZoom::CameraZoomController::Size& v);
    static nlohmann::json Write(const Velmora::CameraZoom::CameraZoomController::Size& v);
    static const char* Name() { return "{Min, Max}"; }
};
}  // namespace Engine
