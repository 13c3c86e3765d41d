// The boost's figures: the reward multiplier and the countdown that says whether it works.
#pragma once

#include <optional>

#include "engine/Scene.h"
#include "game/Profile.h"

namespace Velmora::BoostSystem {

// Exactly one in the main scene. Creating a boost, its countdown and saving build on these members.
class Boost : public Engine::SceneComponent {
public:
    // The multiplier; it keeps its last value after the boost has ended. 0 at first.
    double Value() const { return _value; }
    // The running boost's countdown; none while no boost works.
    const std::optional<Velmora::Time>& Time() const { return _time; }
    bool IsWork() const { return _time.has_value(); }

    void Dump(nlohmann::json& out) const override;

protected:
    void SetValue(double value) { _value = value; }
    void SetTime(std::optional<Velmora::Time> time) { _time = std::move(time); }

private:
    double _value = 0;
    std::optional<Velmora::Time> _time;
};

}  // namespace Velmora::BoostSystem
