// The player's three switches (music, sounds, notifications) and two volumes, kept in the preference store.
#pragma once

#include "engine/Fields.h"
#include <string>

#include "engine/Event.h"
#include "engine/Scene.h"
#include "engine/Widgets.h"

namespace Velmora {

// One switch. It is not held in memory: every read and write goes to the preference store.
class SettingsMember {
public:
    explicit SettingsMember(std::string name) : _name(std::move(name)) {}
    SettingsMember(const SettingsMember&) = delete;
    SettingsMember& operator=(const SettingsMember&) = delete;

    Engine::Event<> OnChanged;
    // A missing key, and any value but 0, read as on.
    bool IsChecked() const;
    // Stores 1 or 0, then runs OnChanged (also when the value stays the same).
    void SetIsChecked(bool value);
    const std::string& Name() const { return _name; }

private:
    std::string _name;
};

// One volume, 0 to 100 (a missing key reads 100), or another whole number within its own range.
// Like a switch, it lives only in the store.
class SettingsVolume {
public:
    explicit SettingsVolume(std::string name, int min = 0, int max = 100, int fallback = 100)
        : _name(std::move(name)), _min(min), _max(max), _fallback(fallback) {}
    SettingsVolume(const SettingsVolume&) = delete;
    SettingsVolume& operator=(const SettingsVolume&) = delete;

    Engine::Event<> OnChanged;
    // The stored value, clamped to the range (a hand-edited file may hold anything).
    int Value() const;
    // Value / 100: 0 to 1 for an audio source's volume.
    float Scale() const { return static_cast<float>(Value()) / 100.0f; }
    // Stores the value clamped to the range; runs OnChanged when it changes.
    void SetValue(int value);
    const std::string& Name() const { return _name; }
    int Min() const { return _min; }
    int Max() const { return _max; }

private:
    std::string _name;
    int _min, _max, _fallback;
};

class Settings {
public:
    static SettingsVolume& MusicVolume();
    static SettingsVolume& SoundsVolume();
    // How large texts are drawn, in percent of their design: 90 to 150 (a missing key reads 100).
    static SettingsVolume& TextScale();
    static SettingsMember& Music();
    static SettingsMember& Sounds();
    static SettingsMember& Notifications();
    // Drops every subscriber (the stored values stay).
    static void Reset();
};

// Binds the settings screen's three toggles to the switches and its two sliders to the volumes.
class SettingsPanel : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "SettingsPanel";
    Engine::Ref<Engine::Toggle> _music;
    Engine::Ref<Engine::Toggle> _sounds;
    Engine::Ref<Engine::Toggle> _notifications;
    Engine::Ref<Engine::Slider> _musicVolume;  // 0 to 100
    Engine::Ref<Engine::Slider> _soundsVolume;
    Engine::Ref<Engine::Slider> _textScale;      // percent, in steps of kTextScaleStep
    Engine::Ref<Engine::Text> _textScaleValue;   // the percent, as the player reads it
    static constexpr int kTextScaleStep = 5;

    void DeclareFields(Engine::Fields& f) override {
        f.Ref("_music", _music).Required();
        f.Ref("_sounds", _sounds).Required();
        f.Ref("_notifications", _notifications).Required();
        f.Ref("_musicVolume", _musicVolume).Required();
        f.Ref("_soundsVolume", _soundsVolume).Required();
        f.Ref("_textScale", _textScale);
        f.Ref("_textScaleValue", _textScaleValue);
    }

    // When created: show the stored values (and draw texts at the stored scale), and only then
    // listen to the toggles and sliders.
    void Awake() override;

private:
    void ShowTextScale(int percent);
};

}  // namespace Velmora
