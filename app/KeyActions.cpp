// The key table and its taps through the pointer's routing.
#include "app/KeyActions.h"

#include <string>

#include "engine/Widgets.h"

namespace Velmora::App {
namespace {

// The object under a pointer at the centre of `path`, if that is the object itself.
Engine::SceneObject* Touchable(Engine::Runtime& rt, std::string_view path) {
    Engine::SceneObject* o = rt.FindPath(path);
    if (!o || !o->ActiveInHierarchy()) return nullptr;
    const Engine::Rect r = rt.ScreenRect(*o);
    if (!(r.w > 0 && r.h > 0)) return nullptr;
    return rt.HitTest(r.Center()) == o ? o : nullptr;
}

void TapAt(Engine::Runtime& rt, const Engine::SceneObject& o) {
    const Engine::Vec2 at = rt.ScreenRect(o).Center();
    rt.Input().PointerDown(at, kKeyPointerId);
    rt.Input().PointerUp(at, kKeyPointerId);
}

}  // namespace

const std::vector<KeyActionTargets>& KeyActionTable() {
    static const std::vector<KeyActionTargets> table = {
        {KeyAction::StartStream, "Space", {"Canvas/StartStream"}},
        {KeyAction::Dislike, "Left or A", {"Canvas/StreamScreen/ControlPanel/Dislike"}},
        {KeyAction::Like, "Right or D", {"Canvas/StreamScreen/ControlPanel/Like"}},
        {KeyAction::ToggleMute, "M", {"Canvas/Settings/Panel/Music", "Canvas/Settings/Panel/Sounds"}},
    };
    return table;
}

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
    std::vector<std::pair<Engine::SceneObject*, bool>> switches;
    bool anyOn = false;
    for (std::string_view path : entry->paths) {
        Engine::SceneObject* o = Touchable(rt, path);
        const Engine::Toggle* t = o ? o->GetComponent<Engine::Toggle>() : nullptr;
        if (!t || !t->Interactable()) continue;
        switches.emplace_back(o, t->IsOn());
        anyOn |= t->IsOn();
    }
    int taps = 0;
    for (auto [o, on] : switches)
        if (on == anyOn) TapAt(rt, *o), ++taps;
    return taps;
}

}  // namespace Velmora::App
