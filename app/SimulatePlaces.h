// What velmora simulate's player touches: every object by its path (docs/scenes.md), the kinds
// of action with the screens each needs, and the pieces of periphery.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "game/periphery/CameraComponent.h"
#include "game/periphery/ChairComponent.h"
#include "game/periphery/KeyboardComponent.h"
#include "game/periphery/MonitorComponent.h"

namespace Velmora::App::Simulation {

// Every object the simulated player touches or reads, by its path in docs/scenes.md. "{}" is a
// piece's name (Keyboard, Chair, Monitor, Camera) or a game card's number (1, 2, ...).
enum class Place {
    Stream, StartStream, ControlPanel, TimeBar, Like, Dislike,
    RewardPopup, RewardCollect, RewardDouble,
    Guide,
    Battery, BatteryWindow, BatteryWatch, BatteryLater,
    UpgradesButton, UpgradesPanel, UpgradesClose, PieceBuy, PieceInRoom,
    HousesButton, HouseWindow, HouseNext, HousePrevious, HousePurchase, HouseClose,
    GamesButton, GamesWindow, GamesClose, GameCard, GameCardButton,
    GamePanel, GamePurchase, GameAdvert, GamePanelClose,
    DailyButton, DailyPanel, DailyBox, DailyClose,
    BoostAccept, BoostAcceptYes, BoostAcceptNo,
    OfflineWindow, OfflineCollect, OfflineCollectWithBonus,
};
struct PlaceInfo {
    Place place;
    const char* path;
};
// The object's path, "{}" filled with arg.
std::string PathOf(Place p, std::string_view arg = {});

// The kinds of action, each needing its screen; a kind whose screen the scene lacks is skipped.
struct ActionKind {
    const char* name;
    std::vector<Place> needs;
};
const std::vector<ActionKind>& ActionKinds();

struct Piece {
    const char* key;   // as in a policy
    const char* name;  // as in paths
    const char* type;  // its component
};
inline constexpr Piece kPieces[] = {{"keyboard", "Keyboard", Periphery::KeyboardComponent::kType},
                                    {"chair", "Chair", Periphery::ChairComponent::kType},
                                    {"monitor", "Monitor", Periphery::MonitorComponent::kType},
                                    {"camera", "Camera", Periphery::CameraComponent::kType}};

}  // namespace Velmora::App::Simulation
