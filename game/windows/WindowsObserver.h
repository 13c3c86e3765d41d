// The stack of open windows, their open/close sound, and the back key.
#pragma once

#include "engine/Fields.h"
#include <vector>

#include "engine/Scene.h"
#include "game/windows/Window.h"
#include "game/audio/AudioData.h"

namespace Velmora {

class WindowsObserver : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "WindowsObserver";
    Engine::Ref<Window> _quitGameWindow;
    Audio::AudioData _openCloseSound;

    void DeclareFields(Engine::Fields& f) override {
        f.Ref("_quitGameWindow", _quitGameWindow).Required();
        f.Asset("_openCloseSound", _openCloseSound);
    }

    // After the game manager's restore, before the displays and the offline-earnings checker (the
    // session's component order), so that hiding the windows at start never hides one the checker
    // has opened.
    void Start() override;
    void Update() override;
    // It only answers the back key.
    bool CanSkipFrames() const override { return true; }
    void OnDestroy() override;
    void Dump(nlohmann::json& out) const override;

    // The open windows, the most recently opened last; a window may stand in it twice.
    std::vector<Window*> WindowsStack() const;

private:
    bool Contains(const Window& window) const;
    void Pop();

    std::vector<Engine::Ref<Window>> _windowsStack;
    std::vector<Engine::Ref<Window>> _observed;
};

}  // namespace Velmora
