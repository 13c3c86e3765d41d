// Stand-ins until the save cycle exists: the loading scene starts loading adverts and opens the
// main scene on its first frame, and the main scene starts as a first run does, with a full
// battery, restoring every saving component once on its first frame.
#pragma once

#include <memory>

#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "game/ISave.h"
#include "game/Profile.h"
#include "game/adverts/AdMob.h"

namespace Velmora::Scenes {

class OpenMainScene final : public Engine::SceneComponent {
public:
    void Start() override {
        if (auto* adMob = Find<AdMob::AdMob>(true)) adMob->CreateAds(true);
        Rt().LoadSceneAsync(1);
    }
};

class FirstRunAmounts final : public Engine::SceneComponent {
public:
    void Awake() override { Profile::SetEnergy(std::make_shared<AmountValue>(Profile::ENERGY_MAX_AMOUNT)); }
    // Where the game manager's restore will run.
    int StartOrder() const override { return -100; }
    void Start() override {
        for (auto* component : FindAll<Engine::SceneComponent>())
            if (auto* saving = dynamic_cast<ISave*>(component)) saving->InitData();
    }
};

}  // namespace Velmora::Scenes
