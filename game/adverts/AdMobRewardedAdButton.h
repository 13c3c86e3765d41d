// Keeps an advert button enabled exactly while an advert is ready to show.
#pragma once

#include "engine/Scene.h"
#include "engine/Widgets.h"
#include "game/adverts/AdMob.h"

namespace Velmora::AdMob {

class AdMobRewardedAdButton : public Engine::SceneComponent {
public:
    void Awake() override;
    void Update() override;
    bool CanSkipFrames() const override;

private:
    Engine::Ref<AdMob> _adMob;
    Engine::Button* _button = nullptr;
};

}  // namespace Velmora::AdMob
