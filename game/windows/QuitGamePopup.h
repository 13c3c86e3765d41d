// The question "quit the game?" that the back key asks when no window is open.
#pragma once

#include "engine/Fields.h"
#include "game/windows/Window.h"

namespace Velmora {

class QuitGamePopup : public Window {
public:
    static constexpr const char* kType = "QuitGamePopup";
    // Bound to the popup's two buttons in the scene; they act only while the popup is open.
    void Accept();
    void Cancel();

    void DeclareFields(Engine::Fields& f) override {
        Window::DeclareFields(f);
        f.Operation("Accept", [this] { Accept(); });
        f.Operation("Cancel", [this] { Cancel(); });
    }
};

}  // namespace Velmora
