// The figures of a game card.
#include "game/games/Game.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace Velmora::Games {
namespace {
[[noreturn]] void BadLevel(Levels level) {
    throw std::out_of_range("game level out of range: " + std::to_string(static_cast<int>(level)));
}
}  // namespace

const GameData& Game::Data() const {
    if (!_data) throw std::logic_error("game card without game data: " + Object().Path());
    return *_data;
}

Games::UpgradeData Game::CurrentUpgradeData() const {
    switch (_level) {
        case Levels::None: return {};
        case Levels::Low: return Data().Low;
        case Levels::Middle: return Data().Middle;
        case Levels::High: return Data().High;
    }
    BadLevel(_level);
}

std::optional<Games::UpgradeData> Game::UpgradeData() const {
    switch (_level) {
        case Levels::None: return Data().Low;
        case Levels::Low: return Data().Middle;
        case Levels::Middle: return Data().High;
        case Levels::High: return std::nullopt;
    }
    BadLevel(_level);
}

void Game::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["title"] = _data ? _data->Title : "";
    out["level"] = static_cast<int>(_level);
    out["timeLeft"] = _timeLeft.ToString();
}

}  // namespace Velmora::Games
