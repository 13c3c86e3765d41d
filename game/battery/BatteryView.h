// The energy indicator: one battery picture per charge level, the countdown to the next unit,
// the recharge itself, its catch-up on the time away and its "battery is full" notification.
#pragma once

#include <string>
#include <vector>

#include "engine/Fields.h"
#include "engine/Time.h"
#include "engine/Widgets.h"
#include "game/ISave.h"
#include "game/Profile.h"
#include "game/periphery/CameraComponent.h"
#include "game/windows/Window.h"

namespace Velmora::Battery {

class BatteryView : public Engine::SceneComponent, public ISave {
public:
    static constexpr const char* kType = "BatteryView";
    static constexpr const char* NOTIFICATION_TITLE = "Battery is full!";
    static constexpr const char* NOTIFICATION_TEXT =
        "Your battery is fully charged. Return to the game and start streaming again.";

    std::vector<std::string> _sprites;  // index n is shown for n units: 0 to 5
    Engine::Ref<Window> _addWindow;
    Engine::Ref<Engine::Image> _image;
    Engine::Ref<Engine::Text> _text;
    // Its value is the seconds one unit takes; read afresh at every start of a countdown.
    Engine::Ref<Periphery::CameraComponent> _camera;

    void DeclareFields(Engine::Fields& f) override {
        f.Value("_sprites", _sprites).Required();
        f.Ref("_addWindow", _addWindow).Required();
        f.Ref("_image", _image).Required();
        f.Ref("_text", _text).Required();
        f.Ref("_camera", _camera).Required();
        f.Operation("HandleClick", [this] { HandleClick(); });
    }
    void CheckFields() const override;

    // Bound to the indicator's button: offers the advert window below full energy.
    void HandleClick();
    // Starts the countdown task, nothing more.
    void StartTimer();

    void CollectData() override;
    void InitData() override;
    void WriteData() override;

    bool TimerWork() const { return _timerWork; }
    Engine::TimeSpan LeftTime() const { return _leftTime; }
    void Dump(nlohmann::json& out) const override;
    void OnDestroy() override;

private:
    void HandleBatteryChargeChanged();
    Engine::TimeSpan GetReloadTime() const;
    Engine::Task TimerTicking();
    void Display();
    void Subscribe();
    void Unsubscribe();
    static bool IsFull();

    bool _timerWork = false;
    Engine::TimeSpan _leftTime;
    Engine::TaskId _timer = 0;
};

}  // namespace Velmora::Battery
