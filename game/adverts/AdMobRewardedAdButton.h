// Keeps an advert button enabled exactly while an advert is ready to show.
#pragma once

#include "engine/Fields.h"
#include "engine/Scene.h"
#include "engine/Widgets.h"
#include "game/adverts/AdMob.h"

namespace Velmora::AdMob {

class AdMobRewardedAdButton : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "AdMobRewardedAdButton";
    // The advert button this switches (the one on the same object).
    Engine::Ref<Engine::Button> _button;

    void DeclareFields(Engine::Fields& f) override { f.Ref("_button", _button).Required(); }
    void Awake() override;
    void Update() override;
    bool CanSkipFrames() const override;

private:
    Engine::Ref<AdMob> _adMob;
};

}  // namespace Velmora::AdMob
