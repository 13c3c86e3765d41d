// Stand-ins until the save cycle exists: the loading scene opens the main scene on its first
// frame, and the main scene starts as a first run does, with a full battery.
#pragma once

#include <memory>

#include "engine/Runtime.h"
#include "engine/Scene.h"
#include "game/Profile.h"

namespace Velmora::Scenes {

class OpenMainScene final : public Engine::SceneComponent {
public:
    void Start() override { Rt().LoadSceneAsync(1); }
};

class FirstRunAmounts final : public Engine::SceneComponent {
public:
    void Awake() override { Profile::SetEnergy(std::make_shared<AmountValue>(Profile::ENERGY_MAX_AMOUNT)); }
};

}  // namespace Velmora::Scenes
