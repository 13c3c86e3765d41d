// The static amounts of the player.
#include "game/Profile.h"

#include <stdexcept>

#include "engine/StaticResets.h"

namespace Velmora {
namespace {
// Keeps the player's amounts and the upgrading game in one function-local static, built at first
// use, which the Profile accessors read and replace. Take and Add store the new amount before
// raising the event. The amount setters swap the whole object, so subscribers of the old one hear
// nothing from the new.
struct ProfileState {
    std::shared_ptr<AmountValue> money = std::make_shared<AmountValue>();
    std::shared_ptr<AmountValue> experience = std::make_shared<AmountValue>();
    std::shared_ptr<AmountValue> energy = std::make_shared<AmountValue>();
    // The game component owns itself; a weak token tells when it is gone.
    Games::Game* upgrading = nullptr;
};
ProfileState& State() {
    static ProfileState state;
    return state;
}
}  // namespace

void AmountValue::Take(double amount) {
    // Equality passes: Take(5) from 5 leaves 0, while Take(6) throws before the subtraction.
    if (_amount < amount) throw std::logic_error("Попытка отнять ресурсов больше чем есть!");
    _amount -= amount;
    OnAmountChanged.Raise();
}

void AmountValue::Add(double amount) {
    _amount += amount;
    OnAmountChanged.Raise();
}

AmountValue& Profile::Money() { return *State().money; }
AmountValue& Profile::Experience() { return *State().experience; }
AmountValue& Profile::Energy() { return *State().energy; }
// The old object dies with its last shared_ptr, so a reference from Money() must not be kept
// across this call.
void Profile::SetMoney(std::shared_ptr<AmountValue> v) { State().money = std::move(v); }
void Profile::SetExperience(std::shared_ptr<AmountValue> v) { State().experience = std::move(v); }
void Profile::SetEnergy(std::shared_ptr<AmountValue> v) { State().energy = std::move(v); }
Games::Game* Profile::CurrentUpgradingGame() { return State().upgrading; }
void Profile::SetCurrentUpgradingGame(Games::Game* game) { State().upgrading = game; }
void Profile::Reset() { State() = ProfileState{}; }

namespace {
// Its constructor runs during static initialisation, so Reset is registered without any explicit
// call.
const Engine::StaticResets::Registration kStaticReset{"Velmora::Profile", &Profile::Reset};
}  // namespace

}  // namespace Velmora
