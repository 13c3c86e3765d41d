// Rings the coin sound at every change of the player's money, spending included.
#pragma once

#include "engine/Fields.h"
#include "game/ISave.h"
#include "game/audio/AudioData.h"

namespace Velmora {

class ProfileEventsListener : public Engine::SceneComponent, public ISave {
public:
    static constexpr const char* kType = "ProfileEventsListener";
    Audio::AudioData _moneyEarnedSound;

    void DeclareFields(Engine::Fields& f) override { f.Asset("_moneyEarnedSound", _moneyEarnedSound).Required(); }

    void OnDestroy() override;
    void CollectData() override;
    void InitData() override;

private:
    void HandleMoneyEarned();
};

}  // namespace Velmora
