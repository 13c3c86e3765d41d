// A button whose caption the game writes: prices, countdowns and states on purchase buttons.
#pragma once

#include <string>

#include "engine/Fields.h"
#include "engine/Widgets.h"

namespace Velmora {

class ButtonComponent : public Engine::Button {
public:
    // The caption; when the scene leaves it unset, the first text found among the button's
    // children is taken on first use and kept.
    Engine::Ref<Engine::Text> text;

    std::string Text() const;
    void SetText(const std::string& value);

    void DeclareFields(Engine::Fields& f) override {
        Engine::Button::DeclareFields(f);
        f.Ref("text", text);
    }
    void CheckFields() const override;

private:
    Engine::Text& Caption() const;
};

}  // namespace Velmora
