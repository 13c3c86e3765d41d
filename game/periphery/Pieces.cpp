// The four pieces of periphery: what their values mean, and their fields of the save record.
#include "game/Extensions.h"
#include "game/cloud/CloudStorage.h"
#include "game/periphery/CameraComponent.h"
#include "game/periphery/ChairComponent.h"
#include "game/periphery/KeyboardComponent.h"
#include "game/periphery/MonitorComponent.h"

namespace Velmora::Periphery {
namespace {
// Binds each piece to its own field of the shared save record and words its value for the info
// line that the base class's Display fills in. Only the step count is stored, so values and prices
// come from the upgrade data after a restore. InitData sets the count before following the money,
// so that a redraw on a money change shows the restored steps.
Cloud::CloudVariables& Record() { return Cloud::CloudStorage::Variables(); }
}  // namespace

std::string MonitorComponent::GetInfoText() const { return Extensions::ConvertValue(GetValue()) + "$/hour in offline"; }
// Writes the count as clamped on restore: a stored 70 with a maximum of 50 goes back as 50.
void MonitorComponent::WriteData() { Record().Monitor = _upgrades; }
void MonitorComponent::InitData() {
    RestoreUpgrades(Record().Monitor);
    FollowMoney();
}

std::string ChairComponent::GetInfoText() const {
    return Extensions::ConvertValue(GetValue()) + "$ reward for every single viewer";
}
void ChairComponent::WriteData() { Record().Chair = _upgrades; }
void ChairComponent::InitData() {
    RestoreUpgrades(Record().Chair);
    FollowMoney();
}

std::string KeyboardComponent::GetInfoText() const {
    return "Viewers increase for " + Extensions::ConvertValue(GetValue()) + " with success message choice";
}
void KeyboardComponent::WriteData() { Record().Keyboard = _upgrades; }
void KeyboardComponent::InitData() {
    RestoreUpgrades(Record().Keyboard);
    FollowMoney();
}

std::string CameraComponent::GetInfoText() const {
    // The value is in seconds, so it is turned into a time span first: 90 becomes a minute and a
    // half.
    return Extensions::GetTimeSmartText(Engine::TimeSpan::FromSeconds(GetValue()), true) + " battery single charge time";
}
void CameraComponent::WriteData() { Record().Camera = _upgrades; }
void CameraComponent::InitData() {
    RestoreUpgrades(Record().Camera);
    FollowMoney();
}

}  // namespace Velmora::Periphery
