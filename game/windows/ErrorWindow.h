// The fatal error window: shows why the game cannot go on; its only button quits.
#pragma once

#include "engine/Fields.h"
#include <string>

#include "engine/Widgets.h"
#include "game/windows/Window.h"

namespace Velmora {

class ErrorWindow : public Window {
public:
    static constexpr const char* kType = "ErrorWindow";
    Engine::Ref<Engine::Text> _text;

    void DeclareFields(Engine::Fields& f) override {
        Window::DeclareFields(f);
        f.Ref("_text", _text).Required();
        f.Operation("HandleClick", [this] { HandleClick(); });
    }

    // Starts hidden in either scene, with or without a windows observer.
    void Awake() override { Normalize(); }

    void OutputMessage(const std::string& message);
    // There is no way to dismiss the window and go on.
    void HandleClick();
};

}  // namespace Velmora
