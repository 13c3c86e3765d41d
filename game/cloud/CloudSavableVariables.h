// The stored form of the save record: flat records of texts, numbers and one array, written to
// JSON with the members in declaration order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Velmora::Cloud {

struct DailySavableData {
    int32_t currentDay = 0;
    std::string pointTime;
    bool operator==(const DailySavableData&) const = default;
};

struct BoostSavableData {
    double value = 0;
    int32_t durationTimeTotalSeconds = 0;
    int32_t currentTimeTotalSeconds = 0;
    bool operator==(const BoostSavableData&) const = default;
};

struct GameSavableData {
    std::string title;
    int32_t level = 0;
    int32_t leftTimeTotalSeconds = 0;
    bool operator==(const GameSavableData&) const = default;
};

struct CloudSavableVariables {
    std::string saveTime;
    int32_t monitor = 0;
    int32_t keyboard = 0;
    int32_t camera = 0;
    int32_t chair = 0;
    int32_t houseIndex = 0;
    DailySavableData dailyBonus;
    BoostSavableData boost;
    std::vector<GameSavableData> games;
    int32_t batteryLeftTimeTotalSeconds = 0;
    double money = 0;
    double experience = 0;
    double battery = 0;
    bool operator==(const CloudSavableVariables&) const = default;
};

}  // namespace Velmora::Cloud
