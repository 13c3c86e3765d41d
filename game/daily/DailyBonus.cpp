// The daily bonus's cycle and countdown, its save-record entry, the box, the panel and the icon.
#include "game/daily/DailyBonus.h"

#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "game/GameManager.h"
#include "game/Profile.h"
#include "game/audio/SoundPlayer.h"
#include "game/boost/Boost.h"
#include "game/cloud/CloudStorage.h"
#include "game/notifications/NotificationsManager.h"

namespace Velmora::Daily {
namespace {
// Runs the cycle of daily rewards and shows its state in the scene. InitData works out from the
// saved start of the wait whether to count down, offer the reward or begin again at day 1. The
// countdown is a task that ticks once a second and ends by marking the reward ready; taking the
// reward advances the day and starts the next wait. The box, panel and icon follow through the
// timer events, and each also reads the current state once in Start. The codec at the end reads
// and writes the rewards.
const Engine::TimeSpan kWait = Engine::TimeSpan::FromHours(24);

// The integer division drops the part below a second, so 90.7 seconds become 90. The countdown,
// which takes off one second at a time, then lands exactly on zero.
Engine::TimeSpan WholeSeconds(Engine::TimeSpan t) {
    return Engine::TimeSpan::FromTicks(t.Ticks() / Engine::TimeSpan::TicksPerSecond * Engine::TimeSpan::TicksPerSecond);
}

// When a wait begun at `point` ends. A wait begun in the calendar's last day ends with the
// calendar: a clock set to 31 December 9999 has no day after it.
Engine::DateTime DueAfter(Engine::DateTime point) {
    // The comparison subtracts from the last date instead of adding to the point, because the sum
    // itself could pass the end of the calendar.
    const Engine::DateTime last = Engine::DateTime::MaxValue();
    return point > last - kWait ? last : point + kWait;
}
}  // namespace

// Reward() indexes the list by day minus 1, so each of the days 1 to 7 needs its entry.
void DailyBonus::CheckFields() const {
    if (_rewards.size() != static_cast<size_t>(DAYS))
        throw Engine::FieldError("_rewards needs " + std::to_string(DAYS) + " rewards, one per day, got " +
                                 std::to_string(_rewards.size()));
}

// The action holds its own copy of the reward but reaches the boost through this, so the item must
// not outlive the component.
DailyBonusItem DailyBonus::GetBonus() const {
    const DailyReward r = Reward();
    return DailyBonusItem(r.text, [this, r] {
        if (r.money > 0) Profile::Money().Add(r.money);
        if (r.experience > 0) Profile::Experience().Add(r.experience);
        if (r.boost > 0) _boost->CreateBoost(r.boost, Velmora::Time(Engine::TimeSpan::FromHours(r.hours)));
    });
}

void DailyBonus::OnBonusTaked() {
    if (!_isReady) return;
    // The reward is given before the day moves on, since GetBonus looks it up by _day.
    GetBonus().Use();
    // Day 3 is followed by 4, and day 7 by 1.
    _day = static_cast<int16_t>(_day + 1 > DAYS ? 1 : _day + 1);
    // Set before StartTimer, whose event makes the panel show the time left and whose task counts
    // it down.
    _leftTime = kWait;
    auto& record = Cloud::CloudStorage::Variables().DailyBonus;
    record.Point = Rt().Clock().Now();
    record.Day = _day;
    StartTimer();
    // A boost gives no money to hear of, and a taken bonus must stay taken.
    if (auto* manager = Find<GameManager>()) manager->RequestSave();
}

void DailyBonus::StartTimer() {
    // Ends a countdown still running, so that two tasks do not both take seconds off _leftTime.
    StopTimer();
    _isReady = false;
    OnTimerStart.Raise();
    _timer = StartTask(TimerTicking());
}

void DailyBonus::StopTimer() {
    if (_timer) StopTask(_timer);
    _timer = 0;
}

Engine::Task DailyBonus::TimerTicking() {
    // With 2 seconds left there are two ticks, after which listeners see 1 and then 0, and then
    // the finish event.
    while (_leftTime > Engine::TimeSpan::Zero()) {
        co_await Engine::WaitForSeconds(1);
        _leftTime -= Engine::TimeSpan::FromSeconds(1);
        OnTimerTick.Raise();
    }
    // Cleared before Finish, so that a listener which takes the reward at once starts a new timer
    // without trying to stop this task, which is still running.
    _timer = 0;
    Finish();
}

void DailyBonus::Finish() {
    // Set before the event, so a listener that asks IsReady gets the new state.
    _isReady = true;
    OnTimerFinish.Raise();
}

// Writes the day alone; the start of the wait goes into the record when a wait begins, in
// OnBonusTaked and Restart.
void DailyBonus::WriteData() { Cloud::CloudStorage::Variables().DailyBonus.Day = _day; }

void DailyBonus::CollectData() {
    // The countdown stays stopped until InitData works out the time left anew from the record's
    // Point.
    StopTimer();
    WriteData();
    // NotificationsManager leaves it out while the player has switched notifications off.
    if (!_isReady)
        Notifications::NotificationsManager::CreateNew("You daily bonus is ready!", "Come back to the game and claim your daily bonus.",
                                                       DueAfter(Cloud::CloudStorage::Variables().DailyBonus.Point),
                                                       Engine::TimeSpan::Zero());
}

void DailyBonus::Restart(Engine::DateTime now) {
    _day = 1;
    Cloud::CloudStorage::Variables().DailyBonus.Point = now;
    _leftTime = kWait;
    StartTimer();
}

void DailyBonus::InitData() {
    StopTimer();
    const auto& record = Cloud::CloudStorage::Variables().DailyBonus;
    const Engine::DateTime now = Rt().Clock().Now();
    // The earliest date marks a record in which no wait has begun.
    if (record.Point == Engine::DateTime::MinValue()) {
        Restart(now);  // a new game: the first reward is ready 24 hours after the first start
        return;
    }
    // Only a damaged record holds another day: the cycle starts again.
    if (record.Day < 1 || record.Day > DAYS) {
        Restart(now);
        return;
    }
    _day = static_cast<int16_t>(record.Day);
    const Engine::DateTime due = DueAfter(record.Point);
    _leftTime = WholeSeconds(due - now);
    if (_leftTime > Engine::TimeSpan::Zero()) {
        StartTimer();
    } else if (due.Date() == now.Date()) {
        // The reward can be taken until the end of the day on which it falls due. If the last one
        // was taken on Monday at 20:00, opening the game on Tuesday at 21:00 finds it ready, while
        // opening it on Wednesday at 09:00 starts again at day 1.
        Finish();
    } else {
        Restart(now);  // ready on an earlier day and not taken that day
    }
}

void DailyBonus::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["day"] = _day;
    out["isReady"] = _isReady;
    out["leftTime"] = _leftTime.ToString();
}

// ---------------------------------------------------------------- box

void Box::Start() {
    _daily->OnTimerStart.Subscribe(this, [this] { _animator->SetBool("isReady", false); });
    _daily->OnTimerFinish.Subscribe(this, [this] { _animator->SetBool("isReady", true); });
    // The events report changes only, so a state reached before this subscription has to be read
    // directly.
    _animator->SetBool("isReady", _daily->IsReady());
}

void Box::OnDestroy() {
    // The handlers capture this, so they are removed before the box is gone; when Get gives null
    // there is nothing to remove them from.
    if (DailyBonus* daily = _daily.Get()) {
        daily->OnTimerStart.UnsubscribeAll(this);
        daily->OnTimerFinish.UnsubscribeAll(this);
    }
}

void Box::HandleClick() {
    if (!_daily->IsReady()) Audio::SoundPlayer::Instance().PlaySound(_closableSound);
    _animator->SetTrigger("click");
}

void Box::PlayOpenSound() { Audio::SoundPlayer::Instance().PlaySound(_openningSound); }

// Has to run before Reset: taking the reward advances the day, and the message would then be that
// of the next one.
void Box::OutputMessageText() { _message->text = _daily->GetBonusMessage(); }

void Box::Reset() {
    Engine::Log::Write("R");
    // No reward ready any more (the cycle was reset while the box opened): the message must not
    // promise what was not given.
    if (!_daily->IsReady()) _message->text.clear();
    _daily->OnBonusTaked();
}

// ---------------------------------------------------------------- panel

void DailyBonusPanel::Open() {
    SetIsOppened(true);
    OnOpen.Raise(*this);
    // A tween still running on the object could overwrite the scale set below.
    Rt().Tweens().KillTweensOf(&Object());
    Object().transform.scale = {1, 1};
}

void DailyBonusPanel::Close() {
    SetIsOppened(false);
    OnClose.Raise(*this);
    Rt().Tweens().KillTweensOf(&Object());
    // Only the scale changes, so the panel stays subscribed and its text keeps up with the timer
    // while it is closed.
    Object().transform.scale = {0, 0};
}

void DailyBonusPanel::Start() {
    _daily->OnTimerStart.Subscribe(this, [this] { HandleTimerStart(); });
    _daily->OnTimerTick.Subscribe(this, [this] { HandleTick(); });
    _daily->OnTimerFinish.Subscribe(this, [this] { HandleTimerFinish(); });
    if (_daily->IsReady()) HandleTimerFinish();
    else HandleTimerStart();
}

void DailyBonusPanel::OnDestroy() {
    if (DailyBonus* daily = _daily.Get()) {
        daily->OnTimerStart.UnsubscribeAll(this);
        daily->OnTimerTick.UnsubscribeAll(this);
        daily->OnTimerFinish.UnsubscribeAll(this);
    }
}

void DailyBonusPanel::HandleTimerStart() {
    // The day shown is that of the reward being waited for, since OnBonusTaked advances it before
    // the wait starts.
    _text->text = _daily->LeftTime().ToString() + "\nDAY " + std::to_string(_daily->Day());
}

void DailyBonusPanel::HandleTimerFinish() { _text->text = "Click to take bonus!\nDAY " + std::to_string(_daily->Day()); }

// ---------------------------------------------------------------- icon

void DailyBonusView::Start() {
    _daily->OnTimerStart.Subscribe(this, [this] { _icon->SetActive(false); });
    _daily->OnTimerFinish.Subscribe(this, [this] { _icon->SetActive(true); });
    _icon->SetActive(_daily->IsReady());
}

void DailyBonusView::OnDestroy() {
    if (DailyBonus* daily = _daily.Get()) {
        daily->OnTimerStart.UnsubscribeAll(this);
        daily->OnTimerFinish.UnsubscribeAll(this);
    }
}

}  // namespace Velmora::Daily

// {"text": T, "money": N} | {"text": T, "experience": N} | {"text": T, "boost": X, "hours": H}
void Engine::FieldCodec<Velmora::Daily::DailyReward>::Read(const nlohmann::json& j, Velmora::Daily::DailyReward& v) {
    if (!j.is_object() || !j.contains("text") || !j["text"].is_string())
        throw FieldError("expected {\"text\": ..., and \"money\", \"experience\" or \"boost\" with \"hours\"}, got " + j.dump());
    // Filled separately and moved into v at the end, so a reward that is refused leaves v as it
    // was.
    Velmora::Daily::DailyReward r;
    r.text = j["text"].get<std::string>();
    int gifts = 0;
    for (const auto& [key, value] : j.items()) {
        if (key == "text") continue;
        double* member = key == "money" ? &r.money : key == "experience" ? &r.experience : key == "boost" ? &r.boost
                       : key == "hours" ? &r.hours : nullptr;
        if (!member) throw FieldError("unknown key " + key + " (a reward takes text, money, experience, boost, hours)");
        FieldCodec<double>::Read(value, *member);
        // Written as a negation so that NaN is refused along with zero and negative values. A zero
        // member can therefore stand for "not given" below.
        if (!(*member > 0)) throw FieldError(key + " must be above 0, got " + value.dump());
        if (key != "hours") ++gifts;
    }
    if (gifts != 1) throw FieldError("a reward gives one thing: money, experience or a boost, in " + j.dump());
    // Refuses a boost without hours, and also hours beside money or experience, which the count of
    // gifts lets through.
    if ((r.boost > 0) != (r.hours > 0)) throw FieldError("a boost needs its hours and hours need a boost, in " + j.dump());
    v = std::move(r);
}

nlohmann::json Engine::FieldCodec<Velmora::Daily::DailyReward>::Write(const Velmora::Daily::DailyReward& v) {
    nlohmann::json out = {{"text", v.text}};
    // Zero members are left out, because Read refuses a key whose value is not above 0.
    if (v.money > 0) out["money"] = v.money;
    if (v.experience > 0) out["experience"] = v.experience;
    if (v.boost > 0) {
        out["boost"] = v.boost;
        out["hours"] = v.hours;
    }
    return out;
}

