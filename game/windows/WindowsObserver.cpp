// WindowsObserver: registers every window on its first frame and answers the back key.
#include "game/windows/WindowsObserver.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/Runtime.h"
#include "game/audio/SoundPlayer.h"

namespace Velmora {

void WindowsObserver::Start() {
    // Windows are never switched off, but a panel under a hidden parent still belongs to the stack.
    for (Window* window : FindAll<Window>(true)) {
        if (window->CloseOnStart) window->Normalize();
        _observed.emplace_back(window);
        window->OnOpen.Subscribe(this, [this](Window& w) {
            Audio::SoundPlayer::Instance().PlaySound(_openCloseSound);
            _windowsStack.emplace_back(&w);
        });
        window->OnClose.Subscribe(this, [this](Window& w) {
            Audio::SoundPlayer::Instance().PlaySound(_openCloseSound);
            // Pops the top entry, whichever window that is: a window closed from below the top
            // stays in the stack, and the back key later spends a press on it.
            if (Contains(w)) Pop();
        });
    }
}

void WindowsObserver::Update() {
    if (!Rt().Input().BackKeyDown()) return;
    // A window destroyed with its scene cannot be closed any more.
    while (!_windowsStack.empty() && !_windowsStack.back()) _windowsStack.pop_back();
    if (_windowsStack.empty()) {
        _quitGameWindow->Open();
        return;
    }
    Window* top = _windowsStack.back().Get();
    if (!top->Closable) return;
    Pop();
    top->Close();
}

void WindowsObserver::OnDestroy() {
    for (auto& ref : _observed)
        if (Window* w = ref.Get()) {
            w->OnOpen.UnsubscribeAll(this);
            w->OnClose.UnsubscribeAll(this);
        }
    _observed.clear();
    _windowsStack.clear();
}

std::vector<Window*> WindowsObserver::WindowsStack() const {
    std::vector<Window*> out;
    for (const auto& ref : _windowsStack)
        if (Window* w = ref.Get()) out.push_back(w);
    return out;
}

bool WindowsObserver::Contains(const Window& window) const {
    return std::any_of(_windowsStack.begin(), _windowsStack.end(),
                       [&](const Engine::Ref<Window>& r) { return r.Get() == &window; });
}

void WindowsObserver::Pop() {
    if (!_windowsStack.empty()) _windowsStack.pop_back();
}

void WindowsObserver::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    nlohmann::json stack = nlohmann::json::array();
    for (Window* w : WindowsStack()) stack.push_back(w->Object().Path());
    out["windowsStack"] = std::move(stack);
}

}  // namespace Velmora
