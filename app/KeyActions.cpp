// The key table and its taps through the pointer's routing.
#include "app/KeyActions.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "engine/Widgets.h"

namespace Velmora::App {
namespace {

// The object under a pointer at the centre of `path`, if that is the object itself.
Engine::SceneObject* Touchable(Engine::Runtime& rt, std::string_view path) {
    Engine::SceneObject* o = rt.FindPath(path);
    if (!o || !o->ActiveInHierarchy()) return nullptr;
    const Engine::Rect r = rt.ScreenRect(*o);
    // An object scaled to nothing has no area, so its centre is no place to touch.
    if (!(r.w > 0 && r.h > 0)) return nullptr;
    // The comparison is exact: if the hit test returns another object, even a child of this one,
    // it counts as not touchable.
    return rt.HitTest(r.Center()) == o ? o : nullptr;
}

void TapAt(Engine::Runtime& rt, const Engine::SceneObject& o) {
    // Down and up share one point, so the pair stays a tap and cannot turn into a drag.
    const Engine::Vec2 at = rt.ScreenRect(o).Center();
    rt.Input().PointerDown(at, kKeyPointerId);
    rt.Input().PointerUp(at, kKeyPointerId);
}

}  // namespace

const std::vector<KeyActionTargets>& KeyActionTable() {
    // Built once on the first call and kept, so references and pointers to entries stay valid. For
    // buttons the order of the paths matters, since the first touchable one wins.
    static const std::vector<KeyActionTargets> table = {
        {KeyAction::StartStream, "Space", {"Canvas/StartStream"}},
        {KeyAction::Dislike, "Left or A", {"Canvas/StreamScreen/ControlPanel/Dislike"}},
        {KeyAction::Like, "Right or D", {"Canvas/StreamScreen/ControlPanel/Like"}},
        {KeyAction::ToggleMute, "M", {"Canvas/Settings/Panel/Music", "Canvas/Settings/Panel/Sounds"}},
    };
    return table;
}

// Returns the number of taps, which PressKey and PressPadButton compare with 0 to learn whether
// the action was possible now. It is 0 while paused, without an entry for the action, or when no
// target can be touched.
int PressKeyAction(Engine::Runtime& rt, KeyAction action) {
    if (rt.Paused()) return 0;
    const KeyActionTargets* entry = nullptr;
    for (const auto& e : KeyActionTable())
        if (e.action == action) entry = &e;
    if (!entry) return 0;

    if (action != KeyAction::ToggleMute) {
        for (std::string_view path : entry->paths)
            if (Engine::SceneObject* o = Touchable(rt, path)) {
                TapAt(rt, *o);
                return 1;
            }
        return 0;
    }
    // Two passes: the direction depends on all the switches together, so their states are
    // collected before the first tap.
    std::vector<std::pair<Engine::SceneObject*, bool>> switches;
    bool anyOn = false;
    for (std::string_view path : entry->paths) {
        Engine::SceneObject* o = Touchable(rt, path);
        const Engine::Toggle* t = o ? o->GetComponent<Engine::Toggle>() : nullptr;
        // A switch that cannot be used is left out altogether: it is not tapped, nor does its
        // state sway the others.
        if (!t || !t->Interactable()) continue;
        switches.emplace_back(o, t->IsOn());
        anyOn |= t->IsOn();
    }
    int taps = 0;
    // Only switches matching anyOn are tapped. With Music on and Sounds off, anyOn is true, so
    // Music alone is tapped and 1 returned, leaving both off; the next press finds anyOn false and
    // taps both on.
    for (auto [o, on] : switches)
        if (on == anyOn) TapAt(rt, *o), ++taps;
    return taps;
}

}  // namespace Velmora::App

namespace Velmora::App {
namespace {

bool SameName(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads b for the whole length of a. The casts
    // matter since std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

struct KeyName {
    std::string_view name;
    Key key;
};
constexpr KeyName kKeyNames[] = {
    {"Tab", Key::Tab},     {"Shift+Tab", Key::ShiftTab}, {"Up", Key::Up},       {"Down", Key::Down},   {"Left", Key::Left},
    {"Right", Key::Right}, {"Enter", Key::Enter},        {"Return", Key::Enter}, {"Space", Key::Space}, {"Escape", Key::Escape},
    {"A", Key::A},         {"D", Key::D},                {"M", Key::M},
};

struct PadName {
    std::string_view name;
    PadButton button;
};
constexpr PadName kPadNames[] = {
    {"a", PadButton::A},           {"b", PadButton::B},           {"start", PadButton::Start},
    {"dpup", PadButton::DpadUp},   {"dpdown", PadButton::DpadDown}, {"dpleft", PadButton::DpadLeft},
    {"dpright", PadButton::DpadRight}, {"leftshoulder", PadButton::LeftShoulder}, {"rightshoulder", PadButton::RightShoulder},
};

// Returning true lets callers chain it after an action with ||. It means the move was queued, not
// that the focus found somewhere to go.
bool Navigate(Engine::Runtime& rt, Engine::Navigation what) {
    rt.Input().Navigate(what);
    return true;
}

}  // namespace

std::optional<Key> KeyNamed(std::string_view name) {
    for (const auto& k : kKeyNames)
        if (SameName(k.name, name)) return k.key;
    return std::nullopt;
}

std::optional<PadButton> PadButtonNamed(std::string_view name) {
    for (const auto& p : kPadNames)
        if (SameName(p.name, name)) return p.button;
    return std::nullopt;
}

// Written by hand beside kKeyNames, so a new key needs adding in both; "Return" is accepted by
// KeyNamed but not listed here.
std::string_view KeyNames() { return "Tab, Shift+Tab, Up, Down, Left, Right, Enter, Space, Escape, A, D, M"; }
std::string_view PadButtonNames() { return "a, b, start, dpup, dpdown, dpleft, dpright, leftshoulder, rightshoulder"; }

bool PressKey(Engine::Runtime& rt, Key key) {
    using Engine::Navigation;
    // Handled before the pause check, so back still works in a paused game.
    if (key == Key::Escape) {
        rt.Input().PressBack();
        return true;
    }
    if (rt.Paused()) return false;
    switch (key) {
        case Key::Tab: return Navigate(rt, Navigation::Next);
        case Key::ShiftTab: return Navigate(rt, Navigation::Previous);
        case Key::Up: return Navigate(rt, Navigation::Up);
        case Key::Down: return Navigate(rt, Navigation::Down);
        // The verdicts sit left and right: while they can be touched, the arrows give them.
        case Key::Left: return PressKeyAction(rt, KeyAction::Dislike) > 0 || Navigate(rt, Navigation::Left);
        case Key::Right: return PressKeyAction(rt, KeyAction::Like) > 0 || Navigate(rt, Navigation::Right);
        case Key::A: return PressKeyAction(rt, KeyAction::Dislike) > 0;
        case Key::D: return PressKeyAction(rt, KeyAction::Like) > 0;
        case Key::M: return PressKeyAction(rt, KeyAction::ToggleMute) > 0;
        // The || falls through only when no tap was queued, so one press never both starts a
        // stream and presses the focused control.
        case Key::Space: return PressKeyAction(rt, KeyAction::StartStream) > 0 || Navigate(rt, Navigation::Press);
        case Key::Enter: return Navigate(rt, Navigation::Press);
        case Key::Escape: break;
    }
    return false;
}

// Unlike the arrow keys, the D-pad's left and right always move the focus; verdicts come only from
// the shoulders. Start has no fallback, so it returns false where the stream button cannot be
// touched.
bool PressPadButton(Engine::Runtime& rt, PadButton button) {
    using Engine::Navigation;
    if (button == PadButton::B) {
        rt.Input().PressBack();
        return true;
    }
    if (rt.Paused()) return false;
    switch (button) {
        case PadButton::A: return Navigate(rt, Navigation::Press);
        case PadButton::Start: return PressKeyAction(rt, KeyAction::StartStream) > 0;
        case PadButton::DpadUp: return Navigate(rt, Navigation::Up);
        case PadButton::DpadDown: return Navigate(rt, Navigation::Down);
        case PadButton::DpadLeft: return Navigate(rt, Navigation::Left);
        case PadButton::DpadRight: return Navigate(rt, Navigation::Right);
        case PadButton::LeftShoulder: return PressKeyAction(rt, KeyAction::Dislike) > 0;
        case PadButton::RightShoulder: return PressKeyAction(rt, KeyAction::Like) > 0;
        case PadButton::B: break;
    }
    return false;
}

}  // namespace Velmora::App
