// The battery: recharge countdown, catch-up at initialisation, notification, and its advert window.
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/Assets.h"
#include "engine/Runtime.h"
#include "game/Extensions.h"
#include "game/GameManager.h"
#include "game/Settings.h"
#include "game/battery/BatteryAdWindow.h"
#include "game/battery/BatteryView.h"
#include "game/cloud/CloudStorage.h"
#include "game/notifications/NotificationsManager.h"

namespace Velmora::Battery {
namespace {
constexpr double kFull = Profile::ENERGY_MAX_AMOUNT;
const Engine::TimeSpan kSecond = Engine::TimeSpan::FromSeconds(1);

// Whole seconds of an interval that is always kept whole.
long long WholeSeconds(Engine::TimeSpan t) { return t.Ticks() / Engine::TimeSpan::TicksPerSecond; }
}  // namespace

void BatteryView::CheckFields() const {
    if (_sprites.size() != kFull + 1)
        throw Engine::FieldError("_sprites needs one picture per charge level from 0 to 5, got " +
                                 std::to_string(_sprites.size()));
    for (const auto& sprite : _sprites)
        if (!Engine::Assets::Resolve(sprite)) throw Engine::FieldError("_sprites: no picture file " + sprite + " under data/");
}

// A record may hold more than five; everything at five or more counts as full.
bool BatteryView::IsFull() { return std::floor(Profile::Energy().Amount()) >= kFull; }

void BatteryView::HandleClick() {
    if (Profile::Energy().Amount() < kFull && !_addWindow->IsOppened()) _addWindow->Open();
}

void BatteryView::StartTimer() { _timer = StartTask(TimerTicking()); }

Engine::TimeSpan BatteryView::GetReloadTime() const {
    // Whole seconds and at least one: the catch-up divides by it and the countdown counts it down.
    const double seconds = std::ceil(_camera->GetValue());
    return Engine::TimeSpan::FromSeconds(std::isfinite(seconds) ? std::max(1.0, seconds) : 1.0);
}

Engine::Task BatteryView::TimerTicking() {
    _timerWork = true;
    // Also ends on a left time below zero (a saved value from elsewhere), never counting on.
    while (_leftTime > Engine::TimeSpan::Zero()) {
        co_await Engine::WaitForSeconds(1);
        _leftTime -= kSecond;
        Display();
    }
    // Stopped first: the change below must see no countdown, to start the next one.
    _timerWork = false;
    Profile::Energy().Add(1);
}

void BatteryView::HandleBatteryChargeChanged() {
    if (IsFull()) {
        StopTask(_timer);
        _timerWork = false;
    } else if (!_timerWork) {
        _leftTime = GetReloadTime();
        StartTimer();
    }
    Display();
}

void BatteryView::Display() {
    const int n = std::clamp(static_cast<int>(std::floor(Profile::Energy().Amount())), 0, Profile::ENERGY_MAX_AMOUNT);
    _image->sprite = _sprites[static_cast<size_t>(n)];
    _text->Object().SetActive(_timerWork);
    std::string text;
    Extensions::AppendTwoDigits(text, std::abs(_leftTime.Minutes()));
    text += ':';
    Extensions::AppendTwoDigits(text, std::abs(_leftTime.Seconds()));
    _text->text = std::move(text);
}

void BatteryView::Subscribe() {
    Unsubscribe();  // attached once, however often the game is restored
    Profile::Energy().OnAmountChanged.Subscribe(this, [this] { HandleBatteryChargeChanged(); });
}

void BatteryView::Unsubscribe() { Profile::Energy().OnAmountChanged.UnsubscribeAll(this); }

void BatteryView::InitData() {
    StopTask(_timer);  // a restore without a collection before must not leave two countdowns
    _timerWork = false;
    const double energy = Profile::Energy().Amount();
    if (IsFull()) {
        _leftTime = Engine::TimeSpan::Zero();
        Subscribe();
        Display();
        return;
    }
    const Engine::TimeSpan reload = GetReloadTime();
    const Engine::TimeSpan away = GameManager::GetAbsenceTime();
    const auto& record = Cloud::CloudStorage::Variables();
    // No time away and no countdown to go on with (a record never saved, or one that stored
    // none): a fresh reload. A return within the second keeps the time that was left.
    if (away == Engine::TimeSpan::Zero() &&
        (record.SaveTime == Engine::DateTime::MinValue() || record.BatteryLeftTime <= Engine::TimeSpan::Zero())) {
        _leftTime = reload;
        Subscribe();
        StartTimer();
        Display();
        return;
    }
    _leftTime = record.BatteryLeftTime;
    if (away >= _leftTime) {
        const long long d = WholeSeconds(away - _leftTime);
        const long long r = WholeSeconds(reload);
        const long long n = d / r;
        _leftTime = Engine::TimeSpan::FromSeconds(static_cast<double>(r - (d - n * r)));
        const double gained = static_cast<double>(n) + 1;
        if (energy + gained >= kFull) {
            Profile::Energy().Add(kFull - energy);
            _timerWork = false;
            _leftTime = Engine::TimeSpan::Zero();
            Subscribe();
            Display();
            return;
        }
        Profile::Energy().Add(gained);
        Subscribe();
        // Drawn once the countdown runs, so that its text shows.
        StartTimer();
        Display();
        return;
    }
    _leftTime -= away;
    Subscribe();
    StartTimer();
    Display();
}

void BatteryView::WriteData() { Cloud::CloudStorage::Variables().BatteryLeftTime = _leftTime; }

void BatteryView::CollectData() {
    StopTask(_timer);
    Unsubscribe();
    WriteData();
    const double energy = Profile::Energy().Amount();
    if (energy < kFull && Settings::Notifications().IsChecked()) {
        const double rest = GetReloadTime().TotalSeconds() * (kFull - std::floor(energy) - 1);
        const Engine::DateTime when = Rt().Clock().Now() + _leftTime + Engine::TimeSpan::FromSeconds(rest);
        Notifications::NotificationsManager::CreateNew(NOTIFICATION_TITLE, NOTIFICATION_TEXT, when, Engine::TimeSpan::Zero());
    }
}

void BatteryView::OnDestroy() { Unsubscribe(); }

void BatteryView::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["timerWork"] = _timerWork;
    out["leftTime"] = _leftTime.TotalSeconds();
}

void BatteryAdWindow::Start() {
    // The wrapper lives in the scene that survives scene changes; a main scene started on its
    // own has none, and then no advert is ever ready.
    _adMob = Find<AdMob::AdMob>(true);
    Follow();
    Normalize();
}

void BatteryAdWindow::OnDestroy() { Unfollow(); }

void BatteryAdWindow::ShowAd() {
    if (!IsOppened() || !_adMob) return;
    Engine::Ref<BatteryAdWindow> self(this);
    _adMob->TryShowRewardedAd([self] {
        BatteryAdWindow* window = self.Get();
        if (!window) return;
        if (Profile::Energy().Amount() < kFull) Profile::Energy().Add(1);
        // Adding the fifth unit has closed it already.
        if (window->IsOppened()) window->Close();
    });
}

void BatteryAdWindow::HandleEnergyChanged() {
    if (IsOppened() && std::floor(Profile::Energy().Amount()) >= kFull) Close();
}

void BatteryAdWindow::Follow() {
    Unfollow();
    Profile::Energy().OnAmountChanged.Subscribe(this, [this] { HandleEnergyChanged(); });
}

void BatteryAdWindow::Unfollow() { Profile::Energy().OnAmountChanged.UnsubscribeAll(this); }

void BatteryAdWindow::CollectData() { Unfollow(); }
void BatteryAdWindow::InitData() { Follow(); }

}  // namespace Velmora::Battery
