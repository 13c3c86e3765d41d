// The boost: a multiplier of the stream's money with a countdown that keeps counting while the
// game is closed; its badge, the badge's controller and the window that asks to replace it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/Event.h"
#include "engine/Fields.h"
#include "engine/Scene.h"
#include "engine/Task.h"
#include "engine/Widgets.h"
#include "game/ISave.h"
#include "game/Profile.h"
#include "game/windows/Window.h"

namespace Velmora::BoostSystem {

class BoostAcceptWindow;

// Exactly one in the main scene.
class Boost : public Engine::SceneComponent, public ISave {
public:
    static constexpr const char* kType = "Boost";
    Engine::Event<> OnStart;   // the countdown starts: a new boost, or one restored at initialisation
    Engine::Event<> OnTick;    // after each second of the countdown
    Engine::Event<> OnFinish;  // the boost has run out

    Engine::Ref<BoostAcceptWindow> _acceptWindow;

    // The multiplier; it keeps its last value after the boost has ended. 0 at first.
    double Value() const { return _value; }
    // The running boost's countdown; none while no boost works.
    const std::optional<Velmora::Time>& Time() const { return _time; }
    bool IsWork() const { return _time.has_value(); }

    // Starts a boost whose countdown is `time` (the boost keeps and advances it). With showWindow
    // and a boost already working, the player is asked first; an offer not accepted is dropped.
    void CreateBoost(double value, Velmora::Time time, bool showWindow = false);
    // The boost's own object: scaled to one while a boost works, to zero otherwise.
    void Show();
    void Hide();

    void CollectData() override;
    void InitData() override;
    void WriteData() override;

    void DeclareFields(Engine::Fields& f) override { f.Ref("_acceptWindow", _acceptWindow).Required(); }
    void Dump(nlohmann::json& out) const override;

protected:
    void SetValue(double value) { _value = value; }
    void SetTime(std::optional<Velmora::Time> time) { _time = std::move(time); }

private:
    void Create(double value, Velmora::Time time);
    Engine::Task TimerTicking();
    void Finish();
    void StopTimer();

    double _value = 0;
    std::optional<Velmora::Time> _time;
    Engine::TaskId _timer = 0;
};

// The on-screen badge: the multiplier, the time left and a ring that drains over the boost.
class BoostView : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "BoostView";
    Engine::Ref<Engine::Image> _image;
    Engine::Ref<Engine::Text> _text;
    Engine::Ref<Engine::Text> _timeText;

    void DeclareFields(Engine::Fields& f) override {
        f.Ref("_image", _image).Required();
        f.Ref("_text", _text).Required();
        f.Ref("_timeText", _timeText).Required();
    }

    // The ring's fill, kept within 0 to 1 (a clock set back can push the boost's progress below 0).
    void SetProgress(float value);
    void SetText(const std::string& value) { _text->text = value; }
    void SetTimeText(const std::string& value) { _timeText->text = value; }
    void Show() { Object().SetActive(true); }
    void Hide() { Object().SetActive(false); }
};

// Keeps the badge in step with the boost's events.
class BoostViewController : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "BoostViewController";
    Engine::Ref<Boost> _boost;
    Engine::Ref<BoostView> _view;

    void DeclareFields(Engine::Fields& f) override {
        f.Ref("_boost", _boost).Required();
        f.Ref("_view", _view).Required();
    }

    void Start() override;
    void OnDestroy() override;

private:
    void HandleBoostTimerStart();
    void HandleBoostTimerTick();
    void HandleBoostTimerFinish();
};

// Asks the player to take a new boost in place of the running one. The back key cannot close
// it, and its buttons act only while it is open.
class BoostAcceptWindow : public Window {
public:
    static constexpr const char* kType = "BoostAcceptWindow";
    BoostAcceptWindow() { Closable = false; }

    void Show(std::function<void()> acceptCallback);
    // The accept button: closes the window, then creates the offered boost.
    void Accept();
    // The decline button: closes the window; the offer is dropped and the running boost goes on.
    void Decline();

    void DeclareFields(Engine::Fields& f) override {
        Window::DeclareFields(f);
        f.Operation("Accept", [this] { Accept(); });
        f.Operation("Decline", [this] { Decline(); });
    }
    void Dump(nlohmann::json& out) const override;

private:
    friend class Boost;
    std::function<void()> _acceptCallback;
};

}  // namespace Velmora::BoostSystem
