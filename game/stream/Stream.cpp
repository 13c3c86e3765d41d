// The stream's lifecycle and reward arithmetic.
#include "game/stream/Stream.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "engine/Runtime.h"
#include "game/Extensions.h"
#include "game/boost/Boost.h"
#include "game/games/Game.h"
#include "game/house/House.h"
#include "game/periphery/ChairComponent.h"
#include "game/periphery/KeyboardComponent.h"

namespace Velmora::Stream {
namespace {
// A missing figure holder is a fault of the scene: say which one instead of dereferencing null.
template <class T>
T& Require(const Engine::SceneComponent& self, const char* what) {
    T* found = self.Find<T>(true);
    if (!found) throw std::logic_error(std::string("the scene has no ") + what + " for the stream");
    return *found;
}

// Every game card counts, also one on a hidden screen: owning a game does not depend on its card.
// Adds one by one onto the running figure, so the rounding follows the order of the cards.
double AddGames(const Engine::SceneComponent& self, Games::BonusTypes type, double sum, double (*term)(double)) {
    for (const Games::Game* game : self.FindAll<Games::Game>(true))
        if (game->Data().BonusType == type) sum += term(game->CurrentUpgradeData().Value);
    return sum;
}
}  // namespace

void Stream::SetValues() {
    _viewersIncrease = std::floor(Require<Periphery::KeyboardComponent>(*this, "keyboard").GetValue());
    _time = Velmora::Time(Engine::TimeSpan::FromSeconds(DURATION_SECONDS));
    _rewardForSingleViewer = Require<Periphery::ChairComponent>(*this, "chair").GetValue();
    _viewersCountAddingEverySecond =
        AddGames(*this, Games::BonusTypes::AddingViewersEverySecond, 0, [](double v) { return v; });
}

void Stream::StartStream() {
    SetValues();
    _viewersCount = 0;
    Profile::Energy().Take(1);
    _isStarted = true;
    StartTask(Ticking());  // its first pass raises the first OnTick before OnStart
    OnStart.Raise();
}

Engine::Task Stream::Ticking() {
    OnTick.Raise();
    for (int pass = 0; pass < _time->Duration().TotalSeconds();) {
        co_await Engine::WaitForSeconds(1);
        _time->SetCurrent(_time->Current() + Engine::TimeSpan::FromSeconds(1));
        SetViewersCount(_viewersCount + _viewersCountAddingEverySecond);
        OnTick.Raise();
        ++pass;
    }
    StopStream();
}

void Stream::StopStream() { OnStop.Raise(); }

double Stream::FailedVerdictLoss(double viewersIncrease, float factor) {
    // nearbyint follows the default rounding mode, which sends halves to the even neighbour.
    return std::nearbyint(viewersIncrease * static_cast<double>(factor));
}

void Stream::HandleControlPanelChoice(ControlChoice choice) {
    switch (choice) {
        case ControlChoice::Correct: SetViewersCount(_viewersCount + _viewersIncrease); break;
        case ControlChoice::Failed: {
            const float factor = Rt().Random().Range(0.95f, 1.0f);
            SetViewersCount(_viewersCount - FailedVerdictLoss(_viewersIncrease, factor));
            break;
        }
        case ControlChoice::Ignore: break;
    }
}

StreamRewardData Stream::GetRewardData() const {
    const auto& boostHolder = Require<BoostSystem::Boost>(*this, "boost");
    const double boost = boostHolder.IsWork() ? boostHolder.Value() : 1;
    const double factor = AddGames(*this, Games::BonusTypes::PercentToStreamReward,
                                   Require<House::House>(*this, "house").GetValue() / 100 + 1,
                                   [](double v) { return v / 100; });

    StreamRewardData reward;
    reward.Money = Extensions::RoundMoney(boost * (factor * (_viewersCount * _rewardForSingleViewer)));
    reward.Experience = AddGames(*this, Games::BonusTypes::ExperienceReward, START_EXPERIENCE, Extensions::RoundMoney);
    return reward;
}

void Stream::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["viewersCount"] = _viewersCount;
    out["isStarted"] = _isStarted;
    out["viewersIncrease"] = _viewersIncrease;
    out["rewardForSingleViewer"] = _rewardForSingleViewer;
    out["viewersCountAddingEverySecond"] = _viewersCountAddingEverySecond;
    if (_time) out["time"] = {{"current", _time->Current().TotalSeconds()}, {"duration", _time->Duration().TotalSeconds()}};
}

}  // namespace Velmora::Stream
