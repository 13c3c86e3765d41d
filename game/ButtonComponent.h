// A button whose caption the game writes (prices, states).
#pragma once

#include <string>

#include "engine/Widgets.h"

namespace Velmora {

class ButtonComponent : public Engine::Button {
public:
    static constexpr const char* kType = "ButtonComponent";
    // The caption; when the scene leaves it unset, the first text among the button's children.
    Engine::Ref<Engine::Text> text;

    void DeclareFields(Engine::Fields& f) override {
        Button::DeclareFields(f);
        f.Ref("text", text);
    }
    void CheckFields() const override;

    std::string Text();
    void SetText(const std::string& value);

private:
    Engine::Text& Caption();
};

}  // namespace Velmora
