// A piece of periphery: its formulas and the steps bought, and the figures that follow from them.
#pragma once

#include "engine/Fields.h"
#include <memory>

#include "engine/Scene.h"
#include "game/periphery/PeripheryUpgradeData.h"

namespace Velmora::Periphery {

// The base of the four pieces. Buying a step, the displays and saving build on these members.
class PeripheryComponent : public Engine::SceneComponent {
public:
    std::shared_ptr<const PeripheryUpgradeData> _upgradeData;  // set in the scene

    // The piece's value after the steps bought.
    double GetValue() const;
    // What the next step costs.
    double GetPrice() const;

    void DeclareFields(Engine::Fields& f) override { f.Asset("_upgradeData", _upgradeData).Required(); }
    void Dump(nlohmann::json& out) const override;

protected:
    const PeripheryUpgradeData& Data() const;
    int _upgrades = 0;  // n, the steps bought

private:
    // The visible level: every ten steps make one.
    int GetLevelsCount() const { return _upgrades / 10 + 1; }
};

}  // namespace Velmora::Periphery
