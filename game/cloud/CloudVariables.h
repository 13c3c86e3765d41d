// The save record: all of a player's progress in memory, with its entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/Time.h"
#include "game/Profile.h"
#include "game/games/GameData.h"

namespace Velmora::Cloud {

// One game's entry; Title is the key by which a game finds it.
struct GameData {
    std::string Title;
    ::Velmora::Games::Levels Level = ::Velmora::Games::Levels::None;
    Engine::TimeSpan LeftTime;
    bool operator==(const GameData&) const = default;
};

struct BoostData {
    double Value = 0;
    // A zero Duration means that no boost is running. May be absent (then stored as zeros).
    std::optional<::Velmora::Time> Time = ::Velmora::Time(Engine::TimeSpan::Zero());

    bool operator==(const BoostData& o) const {
        if (Value != o.Value || Time.has_value() != o.Time.has_value()) return false;
        return !Time || (Time->Duration() == o.Time->Duration() && Time->Current() == o.Time->Current());
    }
};

struct DailyBonusData {
    Engine::DateTime Point;  // the earliest value: the cycle has never started
    int32_t Day = 0;
    bool operator==(const DailyBonusData&) const = default;
};

class CloudVariables {
public:
    Engine::DateTime SaveTime;  // the earliest value: never saved
    int32_t Monitor = 0;
    int32_t Chair = 0;
    int32_t Camera = 0;
    int32_t Keyboard = 0;
    int32_t HouseIndex = 0;
    std::vector<GameData> Games;
    double Money = 0;
    double Experience = 0;
    double Battery = 5.0;
    Engine::TimeSpan BatteryLeftTime;
    BoostData Boost;
    DailyBonusData DailyBonus;

    bool operator==(const CloudVariables&) const = default;
};

}  // namespace Velmora::Cloud
