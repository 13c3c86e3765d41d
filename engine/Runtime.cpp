// The runtime: its parts put together, and the few links to the platform it keeps itself.
#include "engine/Runtime.h"

#include <stdexcept>

#include "engine/Log.h"

namespace Engine {
namespace {
Runtime* g_current = nullptr;
}  // namespace

Runtime::Runtime(std::unique_ptr<DeviceClock> clock)
    : _scenes(*this, _scheduler, _tweens),
      _router(_input, _scenes),
      _loop(std::move(clock), _scenes, _router, _posted, _scheduler, _tweens) {
    _scenes.SetObjectGone([this](const SceneObject& o) { _router.Forget(o); });
    g_current = this;
}

Runtime::~Runtime() {
    _scenes.UnloadAll();
    if (g_current == this) g_current = nullptr;
}

Runtime& Runtime::Current() {
    if (!g_current) throw std::logic_error("no engine runtime exists");
    return *g_current;
}

bool Runtime::HasCurrent() { return g_current != nullptr; }

void Runtime::ReloadScene() {
    Scene* active = _scenes.ActiveScene();
    if (!active || active->BuildIndex() < 0) return;
    const int index = active->BuildIndex();
    const bool wasPaused = Paused();
    // The pause collects the game's state into its record; the new scene restores from it.
    SetPaused(true);
    try {
        _scenes.LoadScene(index);
    } catch (...) {
        SetPaused(wasPaused);
        throw;
    }
    SetPaused(wasPaused);
}

bool Runtime::OpenURL(const std::string& url) {
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) {
        Log::Write("Refused to open address: " + url);
        return false;
    }
    if (_urlOpener) return _urlOpener(url);
    Log::Write("No address opener installed; not opened: " + url);
    return false;
}

NetworkReachability Runtime::InternetReachability() const {
    return _reachability ? _reachability() : NetworkReachability::ReachableViaLocalAreaNetwork;
}

}  // namespace Engine
