// The authored records of a piece of periphery: how its price and value grow per step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Velmora::Periphery {

enum class IncreaseMethod : int32_t { Adding = 0, Multipling = 1 };

struct UpgradeDataMember {
    Periphery::IncreaseMethod IncreaseMethod = Periphery::IncreaseMethod::Adding;
    double Start = 0;
    double K = 0;
};

struct PeripheryUpgradeData {
    std::vector<std::string> Sprites;  // pictures per visible level, under data/
    UpgradeDataMember Price;
    UpgradeDataMember Value;
    int32_t MaxUpgrades = 0;
};

}  // namespace Velmora::Periphery
