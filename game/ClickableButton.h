// Gives a button a little press: it shrinks while held and grows back when let go.
#pragma once

#include "engine/Widgets.h"

namespace Velmora {

class ClickableButton : public Engine::SceneComponent {
public:
    static constexpr float PRESSED_SCALE = 0.9f;
    static constexpr double SECONDS = 0.1;

    void CheckFields() const override;
    void Start() override;
    void OnPointerDown(const Engine::PointerEvent&) override;
    void OnPointerUp(const Engine::PointerEvent&) override;

private:
    Engine::Button* _button = nullptr;  // the button on the same object, taken on the first frame
};

}  // namespace Velmora
