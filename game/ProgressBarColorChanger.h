// Colours a progress bar's fill from one colour when empty to another when full.
#pragma once

#include "engine/Widgets.h"

namespace Velmora {

class ProgressBarColorChanger : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "ProgressBarColorChanger";
    Engine::Color _from = Engine::Color::Rgb(200, 70, 70);
    Engine::Color _to = Engine::Color::Rgb(60, 170, 90);

    // The progress bar whose fill this colours (the one on the same object).
    Engine::Ref<Engine::Slider> _slider;

    void DeclareFields(Engine::Fields& f) override {
        f.Ref("_slider", _slider).Required();
        f.Value("_from", _from);
        f.Value("_to", _to);
    }
    void CheckFields() const override;
    void Start() override;
    void OnDestroy() override;
    void FixedUpdate() override;
    // Nothing to do while the fill already has the colour of the slider's value.
    bool CanSkipFrames() const override;

    // The fill's colour for a value of the slider; an empty range shows the empty colour.
    static Engine::Color Mix(const Engine::Color& from, const Engine::Color& to, float value, float maxValue);

private:
    void Recolour();
};

}  // namespace Velmora
