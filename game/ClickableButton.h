// Gives a button a little press: it shrinks while held and grows back when let go.
#pragma once

#include "engine/Fields.h"
#include "engine/Widgets.h"

namespace Velmora {

class ClickableButton : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "ClickableButton";
    static constexpr float PRESSED_SCALE = 0.9f;
    static constexpr double SECONDS = 0.1;

    // The button whose press this shows (the one on the same object).
    Engine::Ref<Engine::Button> _button;

    void DeclareFields(Engine::Fields& f) override { f.Ref("_button", _button).Required(); }
    void OnPointerDown(const Engine::PointerEvent&) override;
    void OnPointerUp(const Engine::PointerEvent&) override;
};

}  // namespace Velmora
