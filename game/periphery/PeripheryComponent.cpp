// The figures of a piece of periphery.
#include "game/periphery/PeripheryComponent.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "game/Extensions.h"

namespace Velmora::Periphery {

const PeripheryUpgradeData& PeripheryComponent::Data() const {
    if (!_upgradeData) throw std::logic_error("periphery piece without upgrade data: " + Object().Path());
    return *_upgradeData;
}

double PeripheryComponent::GetValue() const { return Extensions::GetPeripheryMemberValue(Data().Value, _upgrades); }

double PeripheryComponent::GetPrice() const { return Extensions::GetPeripheryMemberValue(Data().Price, _upgrades); }

void PeripheryComponent::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["upgrades"] = _upgrades;
    if (_upgradeData) {
        out["value"] = GetValue();
        out["price"] = GetPrice();
        out["maxUpgrades"] = _upgradeData->MaxUpgrades;
    }
}

}  // namespace Velmora::Periphery
