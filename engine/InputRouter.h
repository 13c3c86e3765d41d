// Input routing: each frame, the queued pointer events and the back key become the frame's touch
// list and go through the hit test to the objects under the pointer (down, move, up, click).
//
// Two rules of the hit test keep a tap on what the player meant:
// - an open window (a component that TakesEveryPointer) takes every tap, wherever it lands, from
//   the frame it opens, unless something drawn above it takes the tap first;
// - the tap guard: a control that became able to take a tap under the last press ignores
//   presses for kTapGuardSeconds of real time (see below).
#pragma once

#include <map>
#include <optional>

#include "engine/Input.h"
#include "engine/Math.h"
#include "engine/Scene.h"
#include "engine/TapTargets.h"

namespace Engine {

class SceneManager;

class InputRouter {
public:
    InputRouter(Engine::Input& input, const SceneManager& scenes) : _input(input), _scenes(scenes) {}
    InputRouter(const InputRouter&) = delete;
    InputRouter& operator=(const InputRouter&) = delete;

    // Routes what was queued since the last frame; `realTime` is the frame's real time.
    void Route(double realTime) {
        // Most frames have no input at all.
        if (Quiet()) _input._backDown = false;
        else RouteQueued(realTime);
    }
    // The back key counts for one frame.
    void EndFrame() { _input._backDown = false; }
    // Nothing queued and no finger down: a frame would route nothing.
    bool Quiet() const { return _input._queue.empty() && _input._touches.empty() && !_input._backQueued; }

    // The topmost object under a canvas point that takes pointer events, or null.
    SceneObject* HitTest(Vec2 canvasPoint) const;
    // What took the last press of that pointer: the object the hit test put it on, unless every
    // control there (Button, Toggle) was switched off at that moment, so the press did nothing.
    // Null as well when it landed on nothing, the pointer never went down, or the object is gone.
    SceneObject* LastPressTaker(int pointerId) const;
    // The tap guard: a control (Button, Toggle) that became able to take a tap (ReadySince: its
    // object switched on, or made interactable) where the press before went down, after that
    // press and less than this long ago, takes a press and does nothing with it. So the second
    // tap of a double tap never lands on what the first one made appear under the finger (a
    // button that takes the place of the one just tapped). Real time: a finger's pace does not
    // follow the game's time scale, and a guide freezing the game does not stretch the guard.
    static constexpr double kTapGuardSeconds = 0.4;
    // An object is going: no press stays on it.
    void Forget(const SceneObject& object);

private:
    void RouteQueued(double realTime);
    void Deliver(SceneObject* target, const PointerEvent& e);
    // Whether a control on target became ready under the last press, within the tap guard.
    bool AppearedUnderLastPress(const SceneObject& target) const;

    Engine::Input& _input;
    const SceneManager& _scenes;
    double _now = 0;  // the real time of the frame being routed
    std::map<int, SceneObject*> _pressTarget;
    std::map<int, SceneObject*> _lastTaker;
    // Where and when (real time) the last routed press of any pointer that was not held off went down.
    struct Press {
        Vec2 position;
        double time;
    };
    std::optional<Press> _lastPress;
    mutable TapTargets _targets;  // the hit test's index, kept per structure of the scenes
};

}  // namespace Engine
