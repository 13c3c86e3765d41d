// Input as the frame sees it: queued pointer events, the touch list, the back key and the
// keyboard focus's moves and presses.
//
// Every pointer is a touch: the mouse is finger 0, a touchscreen's fingers are 1, 2, ...; the
// window makes a two-finger pinch from the mouse wheel or a trackpad's pinch (SyntheticPinch).
// A touch lives from the frame its finger went down to the frame after it went up; within a
// frame its phase and its movement since the last frame are those of the events routed then.
#pragma once

#include <string>
#include <vector>

#include "engine/Math.h"

namespace Engine {

class SceneObject;
// What a navigation key asks of the keyboard focus (engine/KeyboardFocus.h): the next or previous
// control in reading order, the nearest one in a direction, or a press of the focused one.
enum class Navigation { Next, Previous, Up, Down, Left, Right, Press };

enum class TouchPhase { Began, Moved, Stationary, Ended };

struct Touch {
    int fingerId = 0;
    Vec2 position;       // canvas units
    Vec2 deltaPosition;  // moved since the last frame, canvas units
    TouchPhase phase = TouchPhase::Began;
};

class Input {
public:
    // The two fingers of a synthetic pinch.
    static constexpr int kPinchFingerA = 1000, kPinchFingerB = 1001;
    // The pointer the keys' taps go through (a press of the focused control among them); the
    // mouse is 0 and fingers count up from 1, so the routing tells a key from a pointer.
    static constexpr int kKeyPointer = -2;

    // From the platform: pointer positions in canvas units. Events are routed in the next frame,
    // down and up through the hit test to the object under the pointer, as a player's would be.
    void PointerDown(Vec2 position, int pointerId = 0);
    void PointerUp(Vec2 position, int pointerId = 0);
    void PointerMove(Vec2 position, int pointerId = 0);
    // Down and up at one point (a tap).
    void Tap(Vec2 position, int pointerId = 0);
    void PressBack() { _backQueued = true; }
    // A navigation key, routed in the next frame in its place among the pointer events.
    void Navigate(Navigation what) { _queue.push_back({Queued::Navigate, {}, kKeyPointer, true, what}); }

    // Typing, for the text field that has the focus (TextField): text as the platform's text
    // input gives it (UTF-8), the erase key (the last character) and Enter. Routed in the next
    // frame; dropped when no field has the focus then.
    void TypeText(std::string utf8) { _typed.push_back({TypedEdit::Text, std::move(utf8)}); }
    void EraseText() { _typed.push_back({TypedEdit::Erase, {}}); }
    void SubmitText() { _typed.push_back({TypedEdit::Submit, {}}); }
    // The object of the text field that takes the typing, or null; a platform with an on-screen
    // keyboard or an input method shows it while there is one.
    SceneObject* TextFocus() const { return _textFocus; }
    void SetTextFocus(SceneObject* field) { _textFocus = field; }

    // Two fingers about `at`, spread apart by `factor` (above 1) or drawn together (below 1):
    // they go down at the first call and move at each further one; EndSyntheticPinch lifts them.
    // They only feed the touch list: they press and click nothing.
    void SyntheticPinch(Vec2 at, float factor);
    void EndSyntheticPinch();
    bool SyntheticPinchActive() const { return _pinchActive; }

    // For the game.
    bool BackKeyDown() const { return _backDown; }
    int TouchCount() const { return static_cast<int>(_touches.size()); }
    // The touch at an index below TouchCount() (throws std::out_of_range otherwise).
    const Touch& GetTouch(int index) const { return _touches.at(static_cast<size_t>(index)); }
    const std::vector<Touch>& Touches() const { return _touches; }

private:
    friend class InputRouter;
    friend void DeliverTypedText(Input& input);
    struct TypedEdit {
        enum Kind { Text, Erase, Submit } kind;
        std::string text;
    };
    std::vector<TypedEdit> _typed;
    SceneObject* _textFocus = nullptr;
    struct Queued {
        enum Kind { Down, Up, Move, Navigate } kind;
        Vec2 position;
        int pointerId;
        bool routed;  // false: the touch list only
        Navigation navigation = Navigation::Press;
    };
    std::vector<Queued> _queue;
    std::vector<Touch> _touches;
    bool _backQueued = false;
    bool _backDown = false;
    bool _pinchActive = false;
    Vec2 _pinchCentre;
    float _pinchHalfSpread = 0;
};

}  // namespace Engine
