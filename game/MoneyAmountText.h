// The money counter of the top bar: the amount in the short form with "$", pulsing at every change.
#pragma once

#include "engine/Fields.h"
#include "engine/Widgets.h"
#include "game/ISave.h"

namespace Velmora {

class MoneyAmountText : public Engine::SceneComponent, public ISave {
public:
    static constexpr const char* kType = "MoneyAmountText";
    // The counter's text (the one on the same object).
    Engine::Ref<Engine::Text> _text;

    void DeclareFields(Engine::Fields& f) override { f.Ref("_text", _text).Required(); }
    static constexpr float PULSE_SCALE = 1.25f;
    static constexpr double PULSE_SECONDS = 0.15;

    void Start() override;
    void OnDestroy() override;
    void CollectData() override;
    void InitData() override;

private:
    void Display();
    void Handle();

};

}  // namespace Velmora
