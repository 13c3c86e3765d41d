// The money counter of the top bar: the amount in the short form with "$", pulsing at every change.
#pragma once

#include "engine/Widgets.h"
#include "game/ISave.h"

namespace Velmora {

class MoneyAmountText : public Engine::SceneComponent, public ISave {
public:
    static constexpr float PULSE_SCALE = 1.25f;
    static constexpr double PULSE_SECONDS = 0.15;

    void Start() override;
    void OnDestroy() override;
    void CollectData() override;
    void InitData() override;

private:
    void Display();
    void Handle();

    Engine::Text* _text = nullptr;  // the text on the same object, taken on the first frame
};

}  // namespace Velmora
