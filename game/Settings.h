// The player's three switches (music, sounds, notifications), kept in the preference store.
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

class Settings {
public:
    static SettingsMember& Music();
    static SettingsMember& Sounds();
    static SettingsMember& Notifications();
    // Drops every subscriber (the stored values stay).
    static void Reset();
};

// Binds the settings screen's three toggles to the switches.
class SettingsPanel : public Engine::SceneComponent {
public:
    Engine::Ref<Engine::Toggle> _music;
    Engine::Ref<Engine::Toggle> _sounds;
    Engine::Ref<Engine::Toggle> _notifications;

    void DeclareFields(Engine::Fields& f) override {
        f.Ref("_music", _music).Required();
        f.Ref("_sounds", _sounds).Required();
        f.Ref("_notifications", _notifications).Required();
    }

    // When created: show the stored values, and only then listen to the toggles.
    void Awake() override;
};

}  // namespace Velmora
