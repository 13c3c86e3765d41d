// The switches and the settings screen.
#include "game/Settings.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/PlayerPrefs.h"
#include "engine/Runtime.h"
#include "game/Extensions.h"
#include "engine/StaticResets.h"

namespace Velmora {
namespace {
// The six settings sit behind unique_ptr because their types forbid copying, which rules out
// moving too. The pointers still let the whole struct be move-assigned, and Settings::Reset
// depends on that.
struct SettingsState {
    std::unique_ptr<SettingsMember> music = std::make_unique<SettingsMember>("settings_music");
    std::unique_ptr<SettingsMember> sounds = std::make_unique<SettingsMember>("settings_sounds");
    std::unique_ptr<SettingsMember> notifications = std::make_unique<SettingsMember>("settings_notifications");
    std::unique_ptr<SettingsVolume> musicVolume = std::make_unique<SettingsVolume>("settings_music_volume");
    std::unique_ptr<SettingsVolume> soundsVolume = std::make_unique<SettingsVolume>("settings_sounds_volume");
    std::unique_ptr<SettingsVolume> textScale = std::make_unique<SettingsVolume>("settings_text_scale", 90, 150, 100);
};
// Built at the first call, so the settings are ready even for code that runs during static
// initialisation, whatever the order of the source files.
SettingsState& State() {
    static SettingsState s;
    return s;
}
}  // namespace

bool SettingsMember::IsChecked() const { return Extensions::ConvertIntToBool(Engine::PlayerPrefs::GetInt(_name, 1)); }

void SettingsMember::SetIsChecked(bool value) {
    Engine::PlayerPrefs::SetInt(_name, Extensions::ConvertBoolToInt(value));
    // Raised after the store is written, so a subscriber that calls IsChecked already reads the
    // new value.
    OnChanged.Raise();
}

int SettingsVolume::Value() const { return std::clamp(Engine::PlayerPrefs::GetInt(_name, _fallback), _min, _max); }

void SettingsVolume::SetValue(int value) {
    value = std::clamp(value, _min, _max);
    // The key test matters on a fresh store: Value() then gives the fallback, so SetValue(100) on
    // a volume looks unchanged, yet it must still write the key. The comparison uses the clamped
    // value: 130 on a volume at a stored 100 does nothing.
    if (value == Value() && Engine::PlayerPrefs::HasKey(_name)) return;
    Engine::PlayerPrefs::SetInt(_name, value);
    OnChanged.Raise();
}

SettingsVolume& Settings::MusicVolume() { return *State().musicVolume; }
SettingsVolume& Settings::SoundsVolume() { return *State().soundsVolume; }
SettingsVolume& Settings::TextScale() { return *State().textScale; }
SettingsMember& Settings::Music() { return *State().music; }
SettingsMember& Settings::Sounds() { return *State().sounds; }
SettingsMember& Settings::Notifications() { return *State().notifications; }
// Move assignment destroys the old objects together with their subscriber lists. A reference taken
// earlier from Music() or its siblings dangles afterwards, so fetch it again at each use.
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
        // The accessor is copied into the lambda under its own name: before C++20 a structured
        // binding cannot be captured directly, and the loop's copy is gone when the toggle fires.
        toggle->OnValueChanged.Subscribe(this, [member = member](bool on) { member().SetIsChecked(on); });
    }
    using Volume = SettingsVolume& (*)();
    const std::pair<Engine::Slider*, Volume> volumes[] = {{_musicVolume.Get(), &Settings::MusicVolume},
                                                          {_soundsVolume.Get(), &Settings::SoundsVolume}};
    for (auto [slider, volume] : volumes) {
        // The range goes in before the value, so the stored volume is placed on the final 0 to 100
        // scale.
        slider->minValue = 0;
        slider->maxValue = 100;
        slider->SetValue(static_cast<float>(volume().Value()));
        // Rounds to the nearest whole number: 49.6 is stored as 50, where a bare cast would give
        // 49.
        slider->OnValueChanged.Subscribe(this, [volume = volume](float v) { volume().SetValue(static_cast<int>(std::lround(v))); });
    }
    // Outside the slider check on purpose of scale: the stored text size applies even on a panel
    // that has no text slider, since that field is not required.
    ShowTextScale(Settings::TextScale().Value());
    if (Engine::Slider* slider = _textScale.Get()) {
        slider->minValue = static_cast<float>(Settings::TextScale().Min());
        slider->maxValue = static_cast<float>(Settings::TextScale().Max());
        slider->SetValue(static_cast<float>(Settings::TextScale().Value()));
        slider->OnValueChanged.Subscribe(this, [this](float v) {
            // Snaps to the nearest step: 112.4 / 5 = 22.48 rounds to 22 and gives 110, while 113 /
            // 5 = 22.6 gives 115.
            const int stepped = static_cast<int>(std::lround(v / kTextScaleStep)) * kTextScaleStep;
            Settings::TextScale().SetValue(stepped);
            // Reads the setting back instead of using the stepped number, so the label and the
            // drawn size show what the clamp let through.
            ShowTextScale(Settings::TextScale().Value());
        });
    }
}

void SettingsPanel::ShowTextScale(int percent) {
    Rt().SetTextScale(static_cast<float>(percent) / 100.0f);
    if (_textScaleValue) _textScaleValue->text = std::to_string(percent) + "%";
}

}  // namespace Velmora
