// The authored records of a game and the enumerations that classify them.
#pragma once

#include <cstdint>
#include <string>

namespace Velmora::Games {

enum class Levels : int32_t { None = 0, Low = 1, Middle = 2, High = 3 };

enum class BonusTypes : int32_t {
    PercentToStreamReward = 0,
    AddingViewersEverySecond = 1,
    ExperienceReward = 2,
    OfflineMoneyEearning = 3,
};

// One level of a game.
struct UpgradeData {
    int32_t Time = 0;   // minutes the upgrade to this level takes
    double Price = 0;   // experience the upgrade costs
    double Value = 0;   // the bonus once reached, in the unit of the bonus type
    bool operator==(const UpgradeData&) const = default;
};

struct GameData {
    std::string Title;
    std::string Image;  // picture under data/
    BonusTypes BonusType = BonusTypes::PercentToStreamReward;
    UpgradeData Low, Middle, High;
};

}  // namespace Velmora::Games
