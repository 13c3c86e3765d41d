// The house window: browsing the row of houses, buying the next one, the room's backdrop.
#include "game/house/House.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "game/Extensions.h"
#include "game/Profile.h"
#include "game/cloud/CloudStorage.h"
#include "game/windows/Window.h"

namespace Velmora::House {

// Two indices drive the panel: _index is the house lived in and is the one that is saved, while
// _selectedRoomIndex is only the house being looked at. InitData restores _index and ties Display
// to the money. The arrows move the selection, and BuyRoom raises _index when the selection is one
// step ahead of it. Each of these changes to the selection or purchase ends in Display, which
// works out the whole panel afresh from both indices. The backdrop follows _index alone, so
// browsing never alters it.
void House::DeclareFields(Engine::Fields& f) {
    f.Value("_inactiveRoomColor", _inactiveRoomColor);
    f.Asset("_houseDataList", _houseDataList).Required();
    f.Ref("_target", _target).Required();
    f.Ref("_image", _image).Required();
    f.Ref("_lockImage", _lockImage).Required();
    f.Ref("_purchaseButton", _purchaseButton).Required();
    f.Ref("_nextRoomButton", _nextRoomButton).Required();
    f.Ref("_previousRoomButton", _previousRoomButton).Required();
    f.Ref("_infoText", _infoText).Required();
    f.Ref("_window", _window).Required();
    f.Operation("ShowPrevious", [this] { ShowPrevious(); });
    f.Operation("ShowNext", [this] { ShowNext(); });
    f.Operation("BuyRoom", [this] { BuyRoom(); });
}

// With an empty list LastIndex() is -1, so every lookup through At would throw.
void House::CheckFields() const {
    if (_houseDataList.empty()) throw Engine::FieldError("the house list needs at least one house");
}

const HouseData& House::At(int index) const {
    // The list must hold every house bought; anything else is a fault of the data or the save.
    if (index < 0 || index > LastIndex() || !_houseDataList[static_cast<size_t>(index)])
        throw std::out_of_range("no house at index " + std::to_string(index));
    return *_houseDataList[static_cast<size_t>(index)];
}

// Reads the house lived in, not the selected one, so browsing leaves the bonus unchanged.
double House::GetValue() const { return At(_index).Value; }

void House::Start() {
    _window->OnOpen.Subscribe(this, [this](Window&) {
        // Opens on the next house to buy: with four houses and _index 1 that is 2; with _index 3
        // the limit keeps it at 3, the current house.
        _selectedRoomIndex = std::min(_index + 1, LastIndex());
        Display();
    });
    SetTargetSprite();
    Display();
}

void House::WriteData() { Cloud::CloudStorage::Variables().HouseIndex = _index; }

void House::InitData() {
    _index = Cloud::CloudStorage::Variables().HouseIndex;
    // Dropping the earlier subscription first keeps a repeated restore from running Display twice
    // per change.
    Profile::Money().OnAmountChanged.UnsubscribeAll(this);
    Profile::Money().OnAmountChanged.Subscribe(this, [this] { Display(); });
}

void House::BuyRoom() {
    // Acts only while the window is open, and only on the house right after the current one.
    if (!_window->IsOppened() || _selectedRoomIndex != _index + 1) return;
    const double price = At(_selectedRoomIndex).Price;
    Profile::Money().Take(Extensions::PriceTaken(Profile::Money().Amount(), price, Extensions::Shown::Short));
    // Selection and _index are now equal, so a second tap fails the check above: after buying
    // house 2 it compares 2 with 3.
    ++_index;
    Display();
    SetTargetSprite();
}

void House::ShowNext() {
    if (_selectedRoomIndex >= LastIndex()) return;
    ++_selectedRoomIndex;
    Display();
}

void House::ShowPrevious() {
    if (_selectedRoomIndex <= 0) return;
    --_selectedRoomIndex;
    Display();
}

void House::Display() {
    const int s = _selectedRoomIndex, i = _index;
    const HouseData& selected = At(s);
    // Only houses beyond the next one are locked: with _index 1, houses 0 to 2 show in full colour
    // and 3 onwards are tinted under the lock.
    const bool locked = s > i + 1;
    _lockImage->Object().SetActive(locked);
    _image->color = locked ? _inactiveRoomColor : Engine::Color::White();
    _image->sprite = selected.Sprite;
    _infoText->text = "+" + Extensions::FormatGeneral(selected.Value) + "%\nto stream reward";
    _previousRoomButton->SetInteractable(s > 0);
    _nextRoomButton->SetInteractable(s < LastIndex());
    // Houses already reached count as affordable, so their button isn't marked as short of money;
    // it is still disabled, since only s == i + 1 can be bought.
    const bool affordable = s <= i || Extensions::Covers(Profile::Money().Amount(), selected.Price, Extensions::Shown::Short);
    _purchaseButton->SetInteractable(affordable && s == i + 1);
    _purchaseButton->SetAffordable(affordable);
    _purchaseButton->SetText(GetPurchaseButtonText());
}

// Locked houses show their price too, although the button can't be pressed for them.
std::string House::GetPurchaseButtonText() const {
    if (_selectedRoomIndex < _index) return "LEFT";
    if (_selectedRoomIndex == _index) return "CURRENT";
    return Extensions::ConvertValue(At(_selectedRoomIndex).Price) + "$";
}

void House::SetTargetSprite() { _target->sprite = At(_index).Sprite; }

void House::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["index"] = _index;
    out["selectedRoomIndex"] = _selectedRoomIndex;
    out["houses"] = _houseDataList.size();
    // Checks the index itself instead of calling At, which would throw and lose the dump for a bad
    // index.
    if (_index >= 0 && _index <= LastIndex() && _houseDataList[static_cast<size_t>(_index)])
        out["value"] = _houseDataList[static_cast<size_t>(_index)]->Value;
}

}  // namespace Velmora::House
