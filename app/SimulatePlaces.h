// What velmora simulate's player touches: every object by its path (docs/scenes.md), the kinds
// of action with the screens each needs, and the order in which it weighs the pieces of periphery.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/assets/GameAssets.h"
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

// The order the simulated player weighs the pieces of periphery in (of two steps at one price it
// buys the first; it notes its milestones in this order), each with the component its object in
// the room carries. The keys are those of the game's list, Assets::kPeripheryPieces.
struct PieceOrder {
    const char* key;
    const char* type;
};
inline constexpr PieceOrder kPieceOrder[] = {{"keyboard", Periphery::KeyboardComponent::kType},
                                             {"chair", Periphery::ChairComponent::kType},
                                             {"monitor", Periphery::MonitorComponent::kType},
                                             {"camera", Periphery::CameraComponent::kType}};

struct Piece {
    const char* key;   // as in a policy and in the periphery file
    const char* name;  // as in paths
    const char* type;  // its component
};
// The pieces of `pieces` in the order of `order`. Throws std::logic_error, naming the key, when
// the two do not name the same pieces, each once.
std::vector<Piece> OrderPieces(std::span<const PieceOrder> order, std::span<const Assets::PeripheryPiece> pieces);
// The game's pieces in the player's order (kPieceOrder over Assets::kPeripheryPieces), made and
// checked on first use.
const std::vector<Piece>& Pieces();

}  // namespace Velmora::App::Simulation
