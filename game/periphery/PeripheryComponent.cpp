// A piece of periphery: buying steps, the level, progress and picture that follow from them.
#include "game/periphery/PeripheryComponent.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "game/Extensions.h"
#include "game/Profile.h"

namespace Velmora::Periphery {

// The number of steps bought, _upgrades, is the only progress kept here; value, price, level, bar
// and picture are all worked out from it and the upgrade data. A derived piece restores the count
// with RestoreUpgrades and then calls FollowMoney, so later money changes run Display. Start draws
// the text and the pictures, and Upgrade pays, raises the count and draws both again.
void PeripheryComponent::DeclareFields(Engine::Fields& f) {
    f.Asset("_upgradeData", _upgradeData).Required();
    f.Ref("_progressBar", _progressBar).Required();
    f.Ref("_levelText", _levelText).Required();
    f.Ref("_infoText", _infoText).Required();
    f.Ref("_button", _button).Required();
    f.Ref("_target", _target).Required();
    f.Ref("_icon", _icon).Required();
    f.Operation("Upgrade", [this] { Upgrade(); });
}

// Missing data is passed over here, as the field is already Required. A maximum of 0 is accepted
// and makes the piece complete from the start.
void PeripheryComponent::CheckFields() const {
    if (_upgradeData && _upgradeData->MaxUpgrades < 0) throw Engine::FieldError("MaxUpgrades below 0");
}

const PeripheryUpgradeData& PeripheryComponent::Data() const {
    if (!_upgradeData) throw std::logic_error("periphery piece without upgrade data: " + Object().Path());
    return *_upgradeData;
}

double PeripheryComponent::GetValue() const { return Extensions::GetPeripheryMemberValue(Data().Value, _upgrades); }

double PeripheryComponent::GetPrice() const { return Extensions::GetPeripheryMemberValue(Data().Price, _upgrades); }

std::string PeripheryComponent::GetInfoText() const { return "Value = " + Extensions::FormatGeneral(GetValue()); }

void PeripheryComponent::Start() {
    Display();
    SetTargetSprite();
}

void PeripheryComponent::Upgrade() {
    // The button is disabled at the maximum; a stray click there buys nothing.
    if (_upgrades >= Data().MaxUpgrades) return;
    // The price depends on _upgrades, so it has to be taken before the count goes up; afterwards
    // GetPrice would give the following step's price.
    Profile::Money().Take(Extensions::PriceTaken(Profile::Money().Amount(), GetPrice(), Extensions::Shown::Short));
    ++_upgrades;
    Display();
    SetTargetSprite();
}

void PeripheryComponent::Display() {
    const bool complete = _upgrades >= Data().MaxUpgrades;
    // With 23 steps the level is 23 / 10 + 1 = 3 and the bar stands at 3 / 10. The complete case
    // is set apart because 20 of 20 steps would leave a remainder of 0 and an empty bar.
    _levelText->text = complete ? "MAX" : std::to_string(GetLevelsCount()) + "LVL";
    _infoText->text = GetInfoText();
    _progressBar->SetValue(complete ? 1.0f
                                    : static_cast<float>(_upgrades % UPGRADES_FOR_LEVEL_CHANGING) /
                                          static_cast<float>(UPGRADES_FOR_LEVEL_CHANGING));
    // A complete piece counts as affordable so that its button isn't marked as short of money,
    // though it stays disabled.
    const bool affordable = complete || Extensions::Covers(Profile::Money().Amount(), GetPrice(), Extensions::Shown::Short);
    _button->SetInteractable(!complete && affordable);
    _button->SetAffordable(affordable);
    _button->SetText(complete ? "Max" : Extensions::ConvertValue(GetPrice()) + "$");
}

void PeripheryComponent::SetTargetSprite() {
    const auto& sprites = Data().Sprites;
    if (sprites.empty()) return;
    // The last picture serves all higher levels: with three pictures, 23 steps give index 2, and
    // 45 steps give 4, held at 2. The empty list must be ruled out first, because size() - 1 would
    // wrap round.
    const size_t at = std::min(static_cast<size_t>(_upgrades / UPGRADES_FOR_LEVEL_CHANGING), sprites.size() - 1);
    _target->sprite = sprites[at];
    _icon->sprite = sprites[at];
}

// Sets the count without drawing. The inner max keeps the upper bound from falling below 0, which
// std::clamp requires.
void PeripheryComponent::RestoreUpgrades(int32_t stored) {
    // A damaged or edited record must not skip past "complete" or count below nothing.
    _upgrades = std::clamp<int32_t>(stored, 0, std::max<int32_t>(Data().MaxUpgrades, 0));
}

void PeripheryComponent::FollowMoney() {
    Profile::Money().OnAmountChanged.UnsubscribeAll(this);
    Profile::Money().OnAmountChanged.Subscribe(this, [this] { Display(); });
}

void PeripheryComponent::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["upgrades"] = _upgrades;
    // GetValue, GetPrice and GetInfoText reach Data(), which throws without upgrade data.
    if (_upgradeData) {
        out["value"] = GetValue();
        out["price"] = GetPrice();
        out["maxUpgrades"] = _upgradeData->MaxUpgrades;
        out["info"] = GetInfoText();
    }
}

}  // namespace Velmora::Periphery
