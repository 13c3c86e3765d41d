// The keyboard focus: which control of the top window (or of the screen, when no window is open)
// the navigation keys and the gamepad act on, and whether its ring shows.
//
// The controls are worked out from what is on screen each time, never listed by hand: every
// object with a component that TakesFocus (an interactable Button, Toggle or Slider, the mentor's
// panel) whose rectangle's centre lies on the canvas and whose centre the hit test gives to the
// object itself. So a control under an open window, hidden at scale 0 or switched off is not one,
// and a new control is reachable as soon as a pointer could tap it.
//
// Order: Next and Previous go in reading order (rows from the top, each from the left: controls
// whose heights overlap by half the smaller one's share a row), round at the ends; Up, Down, Left and Right go
// to the nearest control that way (none there: the focus stays). Left and Right on a slider move
// its value by a twentieth of its range instead.
//
// The ring shows only after a move: a mouse or touch player never sees it, and their next press
// hides it again. While it is hidden a move shows it where the focus is without moving it, and a
// press presses only a lone control (the mentor's "tap to continue", an error's only button);
// with several it shows the ring first, so a press never lands on a control the player cannot see.
// Each window keeps its focused control: closing the top window brings the focus back to the one
// that had it beneath.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "engine/Input.h"
#include "engine/Math.h"

namespace Engine {

class InputRouter;
class SceneManager;
class SceneObject;

class KeyboardFocus {
public:
    KeyboardFocus(const InputRouter& router, const SceneManager& scenes) : _router(router), _scenes(scenes) {}

    struct Control {
        SceneObject* object;
        Rect rect;  // canvas units
    };
    // The controls the focus can be on now, in reading order.
    std::vector<Control> Controls() const;
    // The focused control (kept, the one its window last had, or the first), or null when there is none.
    SceneObject* Focused();
    bool RingShown() const { return _shown; }

    // A navigation key; for a press, the canvas point to tap (the focused control's centre).
    std::optional<Vec2> Navigate(Navigation what);
    // A mouse or a finger went down.
    void PointerUsed() { _shown = false; }
    // An object is going: no focus stays on it.
    void Forget(const SceneObject& object);

private:
    // The controls now and the window they are in (null: the screen).
    std::vector<Control> Collect(const SceneObject** window) const;
    const Control* Resolve(const std::vector<Control>& controls, const SceneObject* window);

    const InputRouter& _router;
    const SceneManager& _scenes;
    SceneObject* _focused = nullptr;
    std::map<const SceneObject*, SceneObject*> _byWindow;
    bool _shown = false;
};

}  // namespace Engine
