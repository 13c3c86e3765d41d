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

// One volume, 0 to 100 (a missing key reads 100). Like a switch, it lives only in the store.
class SettingsVolume {
public:
    explicit SettingsVolume(std::string name) : _name(std::move(name)) {}
    SettingsVolume(const SettingsVolume&) = delete;
    SettingsVolume& operator=(const SettingsVolume&) = delete;

    Engine::Event<> OnChanged;
    // The stored value, clamped to 0..100 (a hand-edited file may hold anything).
    int Value() const;
    // 0 to 1, for an audio source's volume.
    float Scale() const { return static_cast<float>(Value()) / 100.0f; }
    // Stores the value clamped to 0..100; runs OnChanged when it changes.
    void SetValue(int value);
    const std::string& Name() const { return _name; }

private:
    std::string _name;
};

class Settings {
public:
    static SettingsVolume& MusicVolume();
    static SettingsVolume& SoundsVolume();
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

    void DeclareFields(Engine::Fields& f) override {
        f.Ref("_music", _music).Required();
        f.Ref("_sounds", _sounds).Required();
        f.Ref("_notifications", _notifications).Required();
        f.Ref("_musicVolume", _musicVolume).Required();
        f.Ref("_soundsVolume", _soundsVolume).Required();
    }

    // When created: show the stored values, and only then listen to the toggles.
    void Awake() override;
};

}  // namespace Velmora
