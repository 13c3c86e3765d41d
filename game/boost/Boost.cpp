// The boost's countdown, its save-record entry, its badge and its accept window.
#include "game/boost/Boost.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "game/Extensions.h"
#include "game/GameManager.h"
#include "game/cloud/CloudStorage.h"

namespace Velmora::BoostSystem {

void Boost::CreateBoost(double value, Velmora::Time time, bool showWindow) {
    if (!showWindow || !IsWork()) {
        Create(value, time);
        return;
    }
    _acceptWindow->_acceptCallback = [this, alive = Engine::Ref<Boost>(this), value, time] {
        if (alive) Create(value, time);
    };
    _acceptWindow->Open();
}

void Boost::Create(double value, Velmora::Time time) {
    StopTimer();  // a boost replaced this way raises no OnFinish
    _value = value;
    _time = time;
    Show();
    _timer = StartTask(TimerTicking());
}

void Boost::Show() { Object().transform.scale = {1, 1}; }
void Boost::Hide() { Object().transform.scale = {0, 0}; }

void Boost::StopTimer() {
    if (_timer) StopTask(_timer);
    _timer = 0;
}

Engine::Task Boost::TimerTicking() {
    OnStart.Raise();
    while (_time && _time->Progress() < 1) {
        co_await Engine::WaitForSeconds(1);
        _time->SetCurrent(_time->Current() + Engine::TimeSpan::FromSeconds(1));
        // One line per second of game time, never per frame.
        Engine::Log::Write("Boost: " + Extensions::FormatGeneral(_value) + "(" +
                           (_time->Duration() - _time->Current()).ToString() + ")");
        OnTick.Raise();
    }
    _timer = 0;
    Finish();
}

void Boost::Finish() {
    OnFinish.Raise();
    _time.reset();
    Hide();
}

void Boost::CollectData() {
    StopTimer();
    WriteData();
}

void Boost::WriteData() {
    Cloud::BoostData data;
    data.Value = _value;
    data.Time = _time ? *_time : Velmora::Time(Engine::TimeSpan::Zero());
    Cloud::CloudStorage::Variables().Boost = data;
}

void Boost::InitData() {
    StopTimer();
    const Cloud::BoostData& b = Cloud::CloudStorage::Variables().Boost;
    // No countdown, an empty one, or a multiplier that could only lower the pay: no boost.
    if (!b.Time || b.Time->Duration() <= Engine::TimeSpan::Zero() || !(b.Value > 0)) {
        // A boost still shown from before the record was replaced ends with it.
        if (_time) Finish();
        else Hide();
        return;
    }
    Velmora::Time time = *b.Time;
    // A clock set back gives a negative absence; it must not lengthen the boost.
    time.SetCurrent(time.Current() + std::max(GameManager::GetAbsenceTime(), Engine::TimeSpan::Zero()));
    if (time.Current() < time.Duration()) {
        _value = b.Value;
        _time = time;
        Show();
        _timer = StartTask(TimerTicking());
    } else {
        _time = time;
        Finish();
    }
}

void Boost::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["value"] = _value;
    out["isWork"] = IsWork();
    if (_time) {
        out["duration"] = _time->Duration().ToString();
        out["current"] = _time->Current().ToString();
    }
}

void BoostView::SetProgress(float value) {
    _image->fillAmount = std::clamp(value, 0.0f, 1.0f);
}

void BoostViewController::Start() {
    _boost->OnStart.Subscribe(this, [this] { HandleBoostTimerStart(); });
    _boost->OnTick.Subscribe(this, [this] { HandleBoostTimerTick(); });
    _boost->OnFinish.Subscribe(this, [this] { HandleBoostTimerFinish(); });
    if (_boost->IsWork()) HandleBoostTimerStart();
    else _view->Hide();
}

void BoostViewController::OnDestroy() {
    if (Boost* boost = _boost.Get()) {
        boost->OnStart.UnsubscribeAll(this);
        boost->OnTick.UnsubscribeAll(this);
        boost->OnFinish.UnsubscribeAll(this);
    }
}

void BoostViewController::HandleBoostTimerStart() {
    _view->Show();
    _view->SetText("X" + Extensions::FormatGeneral(_boost->Value()));
    _view->SetTimeText("00:00:00");
    // A full ring from the start, not the last boost's empty one.
    if (_boost->Time()) _view->SetProgress(1 - _boost->Time()->Progress());
}

void BoostViewController::HandleBoostTimerTick() {
    const Velmora::Time& time = *_boost->Time();
    _view->SetProgress(1 - time.Progress());
    _view->SetTimeText((time.Duration() - time.Current()).ToString());
}

void BoostViewController::HandleBoostTimerFinish() { _view->Hide(); }

void BoostAcceptWindow::Show(std::function<void()> acceptCallback) {
    _acceptCallback = std::move(acceptCallback);
    Open();
}

void BoostAcceptWindow::Accept() {
    // A second tap while the window shrinks must not create the boost twice.
    if (!IsOppened()) return;
    Close();
    if (auto callback = std::exchange(_acceptCallback, {})) callback();
}

void BoostAcceptWindow::Decline() {
    if (!IsOppened()) return;
    _acceptCallback = {};
    Close();
}

void BoostAcceptWindow::Dump(nlohmann::json& out) const {
    Window::Dump(out);
    out["hasOffer"] = static_cast<bool>(_acceptCallback);
}

}  // namespace Velmora::BoostSystem
