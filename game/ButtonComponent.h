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
    // A price out of reach: the button solid in its own colour, the caption in the price's warning
    // colour and the lock shown, rather than faded (a faded caption cannot be read).
    Engine::Color unaffordableColor = Engine::Color::Rgb(31, 25, 48);
    Engine::Color unaffordableTextColor = Engine::Color::Rgb(255, 138, 138);
    Engine::Ref<Engine::Image> lock;

    void DeclareFields(Engine::Fields& f) override {
        Button::DeclareFields(f);
        f.Ref("text", text);
        f.Value("unaffordableColor", unaffordableColor);
        f.Value("unaffordableTextColor", unaffordableTextColor);
        f.Ref("lock", lock);
    }
    void CheckFields() const override;
    void Dump(nlohmann::json& out) const override;

    std::string Text();
    void SetText(const std::string& value);
    // Whether the player can pay the price the caption shows (a caption that is no price counts as
    // affordable).
    void SetAffordable(bool affordable);
    bool Affordable() const { return _affordable; }

private:
    Engine::Text& Caption();

    bool _affordable = true;
    Engine::Color _imageColor, _textColor, _disabledColor;  // the looks an unaffordable price replaced
};

}  // namespace Velmora
