// The simulated player's paths and kinds of action.
#include "app/SimulatePlaces.h"

#include <algorithm>
#include <stdexcept>

namespace Velmora::App::Simulation {
namespace {
// Ties the simulated player to the game: where each thing it looks at or taps stands in the scene,
// which places make up one kind of action, and in what order it takes the room's pieces. PathOf
// looks a place up in this table, where "{}" marks the gap for a piece or a game. ActionKinds and
// Pieces build their lists at the first call and hand out the same list afterwards. A disagreement
// between the player's order and the game's pieces ends in a logic_error.
constexpr PlaceInfo kPlaces[] = {
    {Place::Stream, "World/Stream"},
    {Place::StartStream, "Canvas/StartStream"},
    {Place::ControlPanel, "Canvas/StreamScreen/ControlPanel"},
    {Place::TimeBar, "Canvas/StreamScreen/ControlPanel/TimeBar"},
    {Place::Like, "Canvas/StreamScreen/ControlPanel/Like"},
    {Place::Dislike, "Canvas/StreamScreen/ControlPanel/Dislike"},
    {Place::RewardPopup, "Canvas/RewardPopup"},
    {Place::RewardCollect, "Canvas/RewardPopup/Panel/Collect"},
    {Place::RewardDouble, "Canvas/RewardPopup/Panel/Double"},
    {Place::Guide, "Canvas/Guide/Panel"},
    {Place::Battery, "Canvas/TopBar/Battery"},
    {Place::BatteryWindow, "Canvas/BatteryAdWindow"},
    {Place::BatteryWatch, "Canvas/BatteryAdWindow/Panel/Watch"},
    {Place::BatteryLater, "Canvas/BatteryAdWindow/Panel/Later"},
    {Place::UpgradesButton, "Canvas/ShopButtons/Upgrades"},
    {Place::UpgradesPanel, "Canvas/UpgradesPanel"},
    {Place::UpgradesClose, "Canvas/UpgradesPanel/Panel/Close"},
    {Place::PieceBuy, "Canvas/UpgradesPanel/Panel/Rows/{}/Buy"},
    {Place::PieceInRoom, "World/Room/{}"},
    {Place::HousesButton, "Canvas/ShopButtons/Houses"},
    {Place::HouseWindow, "Canvas/HouseWindow"},
    {Place::HouseNext, "Canvas/HouseWindow/Panel/Next"},
    {Place::HousePrevious, "Canvas/HouseWindow/Panel/Previous"},
    {Place::HousePurchase, "Canvas/HouseWindow/Panel/Purchase"},
    {Place::HouseClose, "Canvas/HouseWindow/Panel/Close"},
    {Place::GamesButton, "Canvas/ShopButtons/Games"},
    {Place::GamesWindow, "Canvas/GamesWindow"},
    {Place::GamesClose, "Canvas/GamesWindow/Panel/Close"},
    {Place::GameCard, "Canvas/GamesWindow/Panel/Cards/Game{}"},
    {Place::GameCardButton, "Canvas/GamesWindow/Panel/Cards/Game{}/Button"},
    {Place::GamePanel, "Canvas/GamePurchasePanel"},
    {Place::GamePurchase, "Canvas/GamePurchasePanel/Panel/Purchase"},
    {Place::GameAdvert, "Canvas/GamePurchasePanel/Panel/Advert"},
    {Place::GamePanelClose, "Canvas/GamePurchasePanel/Panel/Close"},
    {Place::DailyButton, "Canvas/SideColumn/Daily"},
    {Place::DailyPanel, "Canvas/DailyBonusPanel"},
    {Place::DailyBox, "Canvas/DailyBonusPanel/Panel/Box"},
    {Place::DailyClose, "Canvas/DailyBonusPanel/Panel/Close"},
    {Place::BoostAccept, "Canvas/BoostAcceptWindow"},
    {Place::BoostAcceptYes, "Canvas/BoostAcceptWindow/Panel/Accept"},
    {Place::BoostAcceptNo, "Canvas/BoostAcceptWindow/Panel/Decline"},
    {Place::OfflineWindow, "Canvas/OfflineEarningWindow"},
    {Place::OfflineCollect, "Canvas/OfflineEarningWindow/Panel/Collect"},
    {Place::OfflineCollectWithBonus, "Canvas/OfflineEarningWindow/Panel/CollectWithBonus"},
};
}  // namespace

// The argument fills the gap: GameCard with "3" gives "Canvas/GamesWindow/Panel/Cards/Game3". For
// a path without a gap it is ignored, and for one with a gap an empty argument leaves the path
// incomplete.
std::string PathOf(Place p, std::string_view arg) {
    for (const auto& info : kPlaces) {
        if (info.place != p) continue;
        std::string path = info.path;
        // The 2 is the length of "{}". Only the first gap is filled, so a path in the table can
        // have no more than one.
        if (const auto at = path.find("{}"); at != std::string::npos) path.replace(at, 2, arg);
        return path;
    }
    // Reached when a Place has no row in the table: a new Place needs its row there before it can
    // be used.
    throw std::logic_error("a place without a path");
}

// The places with a gap in their path (PieceBuy, PieceInRoom, GameCard, GameCardButton) are in
// none of the kinds, as they have no complete path without an argument. A new place joins a kind
// only when it is written in here.
const std::vector<ActionKind>& ActionKinds() {
    // Built once, so the returned reference stays good for later calls.
    static const std::vector<ActionKind> kinds = {
        {"streams", {Place::Stream, Place::StartStream, Place::ControlPanel, Place::TimeBar, Place::Like, Place::Dislike}},
        {"reward popup", {Place::RewardPopup, Place::RewardCollect, Place::RewardDouble}},
        {"periphery", {Place::UpgradesButton, Place::UpgradesPanel, Place::UpgradesClose}},
        {"houses", {Place::HousesButton, Place::HouseWindow, Place::HouseNext, Place::HousePrevious, Place::HousePurchase, Place::HouseClose}},
        {"games", {Place::GamesButton, Place::GamesWindow, Place::GamesClose, Place::GamePanel, Place::GamePurchase,
                   Place::GamePanelClose}},
        {"daily bonus", {Place::DailyButton, Place::DailyPanel, Place::DailyBox, Place::DailyClose}},
        {"energy adverts", {Place::Battery, Place::BatteryWindow, Place::BatteryWatch, Place::BatteryLater}},
        {"offline earnings", {Place::OfflineWindow, Place::OfflineCollect, Place::OfflineCollectWithBonus}},
        {"boost window", {Place::BoostAccept, Place::BoostAcceptYes, Place::BoostAcceptNo}},
    };
    return kinds;
}

// Returns the pieces in the player's order, with key and name from the game and the type from the
// order. The three checks together make the lists match one to one. For game pieces A, B and C,
// the order C, A, B is returned as it stands; C, A fails because B is left out, and C, C fails at
// the second C.
std::vector<Piece> OrderPieces(std::span<const PieceOrder> order, std::span<const Assets::PeripheryPiece> pieces) {
    std::vector<Piece> ordered;
    for (const PieceOrder& o : order) {
        // Compared as string_view so that the text counts; two plain char pointers would be
        // compared by address.
        const auto piece = std::find_if(pieces.begin(), pieces.end(), [&](const auto& p) { return std::string_view(p.key) == o.key; });
        // Must come before the piece is used below, since the end iterator points at nothing.
        if (piece == pieces.end()) throw std::logic_error(std::string("the simulated player's order names a piece the game lacks: ") + o.key);
        // Looks only at what has been added so far, so the first mention passes and the second
        // throws. The last check would not notice a repeat, because it asks only whether each
        // piece is present.
        if (std::any_of(ordered.begin(), ordered.end(), [&](const Piece& p) { return std::string_view(p.key) == o.key; }))
            throw std::logic_error(std::string("the simulated player's order names a piece twice: ") + o.key);
        ordered.push_back({piece->key, piece->name, o.type});
    }
    // The other direction: a piece added to the game but not to the player's order is caught here,
    // where otherwise the player would silently never buy it.
    for (const auto& p : pieces)
        if (std::none_of(ordered.begin(), ordered.end(), [&](const Piece& o) { return std::string_view(o.key) == p.key; }))
            throw std::logic_error(std::string("the simulated player's order leaves out a piece of the game: ") + p.key);
    return ordered;
}

const std::vector<Piece>& Pieces() {
    // The lists are compared when this is first called, not when the program is built. If
    // OrderPieces throws, the static stays unset and the next call tries again.
    static const std::vector<Piece> pieces = OrderPieces(kPieceOrder, Assets::kPeripheryPieces);
    return pieces;
}

}  // namespace Velmora::App::Simulation
