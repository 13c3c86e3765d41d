// A game card's figures: which game it stands for, the level reached and the running upgrade.
#pragma once

#include "engine/Fields.h"
#include <memory>
#include <optional>

#include "engine/Scene.h"
#include "engine/Time.h"
#include "game/games/GameData.h"

namespace Velmora::Games {

// One per game card. Buying, the upgrade countdown and saving build on these members.
class Game : public Engine::SceneComponent {
public:
    std::shared_ptr<const GameData> _data;  // set in the scene

    const GameData& Data() const;
    Levels Level() const { return _level; }
    void SetLevel(Levels level) { _level = level; }
    // The remaining time of this game's running upgrade; zero when none runs.
    Engine::TimeSpan TimeLeft() const { return _timeLeft; }

    // The record of the level reached: all zero at None, so a game not owned gives no bonus.
    // Throws std::out_of_range for a level outside None..High.
    Games::UpgradeData CurrentUpgradeData() const;
    // The record of the level that can be bought next; none at High.
    // Throws std::out_of_range for a level outside None..High.
    std::optional<Games::UpgradeData> UpgradeData() const;

    void DeclareFields(Engine::Fields& f) override { f.Asset("_data", _data).Required(); }
    void Dump(nlohmann::json& out) const override;

protected:
    void SetTimeLeft(Engine::TimeSpan left) { _timeLeft = left; }

private:
    Levels _level = Levels::None;
    Engine::TimeSpan _timeLeft;
};

}  // namespace Velmora::Games
