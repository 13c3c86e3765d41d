// A piece of periphery: its formulas, the steps bought, buying the next step and showing it.
#pragma once

#include <memory>
#include <string>

#include "engine/Fields.h"
#include "engine/Scene.h"
#include "engine/Widgets.h"
#include "game/ButtonComponent.h"
#include "game/periphery/PeripheryUpgradeData.h"

namespace Velmora::Periphery {

// The base of the four pieces. The piece's picture in the room changes every ten steps.
class PeripheryComponent : public Engine::SceneComponent {
public:
    std::shared_ptr<const PeripheryUpgradeData> _upgradeData;
    Engine::Ref<Engine::Slider> _progressBar;
    Engine::Ref<Engine::Text> _levelText;
    Engine::Ref<Engine::Text> _infoText;
    Engine::Ref<Engine::Image> _target;
    // The piece's picture in its row of the upgrades panel: the same look as in the room.
    Engine::Ref<Engine::Image> _icon;

    // The piece's value after the steps bought.
    double GetValue() const;
    // What the next step costs.
    double GetPrice() const;
    virtual std::string GetInfoText() const;
    int Upgrades() const { return _upgrades; }

    void Start() override;
    void DeclareFields(Engine::Fields& f) override;
    void CheckFields() const override;
    void Dump(nlohmann::json& out) const override;

protected:
    const PeripheryUpgradeData& Data() const;
    void Display();
    void SetTargetSprite();
    // A count read from the save record, held within 0..MaxUpgrades.
    void RestoreUpgrades(int32_t stored);
    // Listens to the money of the current restore, so the button follows it.
    void FollowMoney();

    Engine::Ref<ButtonComponent> _button;
    int _upgrades = 0;  // n, the steps bought

private:
    static constexpr int UPGRADES_FOR_LEVEL_CHANGING = 10;
    int GetLevelsCount() const { return _upgrades / UPGRADES_FOR_LEVEL_CHANGING + 1; }
    void Upgrade();
};

}  // namespace Velmora::Periphery
