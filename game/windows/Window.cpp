// Window: open and close animations on the engine's tweens, on real time: a window opens and
// closes while the game stands still at time scale 0 (the mentor's guide grows over a still game).
#include "game/windows/Window.h"

#include <nlohmann/json.hpp>

#include "engine/Runtime.h"

namespace Velmora {

void Window::Open() {
    _isOppened = true;
    OnOpen.Raise(*this);
    Rt().Tweens().ScaleTo(Object(), {1, 1}, ANIMATION_SECONDS).SetUnscaledTime();
}

void Window::Close() {
    _isOppened = false;
    OnClose.Raise(*this);
    Rt().Tweens().ScaleTo(Object(), {0, 0}, ANIMATION_SECONDS).SetUnscaledTime();
}

void Window::Normalize() {
    _isOppened = false;
    // A grow still under way would undo the hiding.
    Rt().Tweens().KillTweensOf(&Object());
    Object().transform.scale = {0, 0};
}

void Window::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["isOppened"] = _isOppened;
}

}  // namespace Velmora
