// Input as the frame sees it: queued pointer events, the touch list and the back key.
#pragma once

#include <vector>

#include "engine/Math.h"

namespace Engine {

class SceneObject;

enum class TouchPhase { Began, Moved, Stationary, Ended };
struct Touch {
    int id = 0;
    Vec2 position;  // canvas units
    TouchPhase phase = TouchPhase::Began;
};

class Input {
public:
    // From the platform: pointer positions in canvas units. Events are routed in the next frame.
    void PointerDown(Vec2 position, int pointerId = 0);
    void PointerUp(Vec2 position, int pointerId = 0);
    void PointerMove(Vec2 position, int pointerId = 0);
    // Pointer down, up and click straight onto an object (the automation driver's tap).
    void Tap(SceneObject& target);
    void PressBack() { _backQueued = true; }

    // For the game.
    bool BackKeyDown() const { return _backDown; }
    const std::vector<Touch>& Touches() const { return _touches; }
    int TouchCount() const { return static_cast<int>(_touches.size()); }

private:
    friend class Runtime;
    struct Queued {
        enum Kind { Down, Up, Move, TapObject } kind;
        Vec2 position;
        int pointerId;
        SceneObject* target;
    };
    std::vector<Queued> _queue;
    std::vector<Touch> _touches;
    bool _backQueued = false;
    bool _backDown = false;
};

}  // namespace Engine
