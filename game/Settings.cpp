// The switches and the settings screen.
#include "game/Settings.h"

#include <memory>

#include "engine/PlayerPrefs.h"
#include "game/Extensions.h"
#include "engine/StaticResets.h"

namespace Velmora {
namespace {
struct SettingsState {
    std::unique_ptr<SettingsMember> music = std::make_unique<SettingsMember>("settings_music");
    std::unique_ptr<SettingsMember> sounds = std::make_unique<SettingsMember>("settings_sounds");
    std::unique_ptr<SettingsMember> notifications = std::make_unique<SettingsMember>("settings_notifications");
};
SettingsState& State() {
    static SettingsState s;
    return s;
}
}  // namespace

bool SettingsMember::IsChecked() const { return Extensions::ConvertIntToBool(Engine::PlayerPrefs::GetInt(_name, 1)); }

void SettingsMember::SetIsChecked(bool value) {
    Engine::PlayerPrefs::SetInt(_name, Extensions::ConvertBoolToInt(value));
    OnChanged.Raise();
}

SettingsMember& Settings::Music() { return *State().music; }
SettingsMember& Settings::Sounds() { return *State().sounds; }
SettingsMember& Settings::Notifications() { return *State().notifications; }
void Settings::Reset() { State() = SettingsState{}; }

namespace {
const Engine::StaticResets::Registration kStaticReset{"Velmora::Settings", &Settings::Reset};
}  // namespace


void SettingsPanel::Awake() {
    // The members are looked up at each write: Settings::Reset replaces them.
    using Member = SettingsMember& (*)();
    const std::pair<Engine::Toggle*, Member> bindings[] = {
        {_music.Get(), &Settings::Music}, {_sounds.Get(), &Settings::Sounds}, {_notifications.Get(), &Settings::Notifications}};
    for (auto [toggle, member] : bindings) {
        toggle->SetIsOnWithoutNotify(member().IsChecked());
        toggle->OnValueChanged.Subscribe(this, [member](bool on) { member().SetIsChecked(on); });
    }
}

}  // namespace Velmora
