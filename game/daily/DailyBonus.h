// The daily bonus: a cycle of seven rewards, one ready 24 hours after the last was taken; the
// box that opens it, the panel with its countdown and the icon that lights up while one is ready.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/Event.h"
#include "engine/Fields.h"
#include "engine/Scene.h"
#include "engine/Task.h"
#include "engine/Time.h"
#include "engine/Widgets.h"
#include "game/ISave.h"
#include "game/audio/AudioData.h"
#include "game/boost/Boost.h"
#include "game/windows/Window.h"

namespace Velmora::Daily {

// One reward: the text shown when it is taken, and what giving it does.
class DailyBonusItem {
public:
    DailyBonusItem(std::string message, std::function<void()> useAction)
        : _message(std::move(message)), _useAction(std::move(useAction)) {}
    const std::string& Message() const { return _message; }
    void Use() const { _useAction(); }

private:
    std::string _message;
    std::function<void()> _useAction;
};

// One reward as the scene file writes it: its text and what it gives, money, experience or a
// boost of a multiplier for some hours ({"text": "+250XP", "experience": 250}).
struct DailyReward {
    std::string text;
    double money = 0;
    double experience = 0;
    double boost = 0;  // the boost's multiplier; 0: no boost
    double hours = 0;  // the boost's length
};

// Exactly one in the main scene.
class DailyBonus : public Engine::SceneComponent, public ISave {
public:
    static constexpr const char* kType = "DailyBonus";
    static constexpr int DAYS = 7;

    Engine::Event<> OnTimerStart;   // a wait begins
    Engine::Event<> OnTimerTick;    // after each second of the wait
    Engine::Event<> OnTimerFinish;  // the reward is ready

    // Where the boost rewards go.
    Engine::Ref<BoostSystem::Boost> _boost;
    // The rewards of the days, one per day of the cycle.
    std::vector<DailyReward> _rewards;

    Engine::TimeSpan LeftTime() const { return _leftTime; }
    int16_t Day() const { return _day; }
    bool IsReady() const { return _isReady; }

    // Gives the reward of Day and starts the next wait; does nothing while no reward is ready
    // (an opening clip played again, or one that ends after a resume has reset the cycle).
    void OnBonusTaked();
    const std::string& GetBonusMessage() const { return Reward().text; }

    void CollectData() override;
    void InitData() override;
    void WriteData() override;

    void DeclareFields(Engine::Fields& f) override {
        f.Ref("_boost", _boost).Required();
        f.Value("_rewards", _rewards).Required();
    }
    void CheckFields() const override;
    void Dump(nlohmann::json& out) const override;

private:
    const DailyReward& Reward() const { return _rewards.at(static_cast<size_t>(_day - 1)); }
    DailyBonusItem GetBonus() const;
    void StartTimer();
    Engine::Task TimerTicking();
    void Finish();
    void StopTimer();
    void Restart(Engine::DateTime now);

    Engine::TimeSpan _leftTime = Engine::TimeSpan::FromHours(24);
    int16_t _day = 1;
    bool _isReady = false;
    Engine::TaskId _timer = 0;
};

// The clickable box. Its animation set plays the opening clip on "click" while "isReady", whose
// events call PlayOpenSound, OutputMessageText and then Reset, which takes the reward.
class Box : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "Box";
    Audio::AudioData _closableSound;
    Audio::AudioData _openningSound;
    Engine::Ref<DailyBonus> _daily;
    Engine::Ref<Engine::Animator> _animator;
    // The text the reward's message is written to.
    Engine::Ref<Engine::Text> _message;

    void DeclareFields(Engine::Fields& f) override {
        f.Asset("_closableSound", _closableSound).Required();
        f.Asset("_openningSound", _openningSound).Required();
        f.Ref("_daily", _daily).Required();
        f.Ref("_animator", _animator).Required();
        f.Ref("_message", _message).Required();
        f.Operation("PlayOpenSound", [this] { PlayOpenSound(); });
        f.Operation("OutputMessageText", [this] { OutputMessageText(); });
        f.Operation("Reset", [this] { Reset(); });
    }
    void Start() override;
    void OnDestroy() override;
    bool WantsPointerEvents() const override { return true; }
    bool TakesFocus() const override { return true; }
    void OnPointerClick(const Engine::PointerEvent&) override { HandleClick(); }

    void HandleClick();
    void PlayOpenSound();
    void OutputMessageText();
    void Reset();
};

// The window with the countdown and the day; it opens and closes at once, without animation.
class DailyBonusPanel : public Window {
public:
    static constexpr const char* kType = "DailyBonusPanel";
    Engine::Ref<DailyBonus> _daily;
    Engine::Ref<Engine::Text> _text;

    void DeclareFields(Engine::Fields& f) override {
        Window::DeclareFields(f);
        f.Ref("_daily", _daily).Required();
        f.Ref("_text", _text).Required();
    }

    void Open() override;
    void Close() override;
    void Start() override;
    void OnDestroy() override;

private:
    void HandleTimerStart();
    void HandleTick() { HandleTimerStart(); }
    void HandleTimerFinish();
};

// The icon that is shown exactly while a reward is ready: the view's first child.
class DailyBonusView : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "DailyBonusView";
    Engine::Ref<DailyBonus> _daily;
    // The icon shown while a reward is ready.
    Engine::ObjectRef _icon;

    void DeclareFields(Engine::Fields& f) override {
        f.Ref("_daily", _daily).Required();
        f.Object("_icon", _icon).Required();
    }
    void Start() override;
    void OnDestroy() override;
};

}  // namespace Velmora::Daily

template <>
struct Engine::FieldCodec<Velmora::Daily::DailyReward> {
    static void Read(const nlohmann::json& j, Velmora::Daily::DailyReward& v);
    static nlohmann::json Write(const Velmora::Daily::DailyReward& v);
    static const char* Name() { return "reward"; }
};

