// The offline reward's arithmetic, and the window that pays it exactly once.
#include "game/offline/OfflineEarning.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "game/Extensions.h"
#include "game/GameManager.h"
#include "game/Profile.h"
#include "game/adverts/AdMob.h"
#include "game/games/Game.h"
#include "game/periphery/MonitorComponent.h"

namespace Velmora::OfflineEarning {

// ---------------------------------------------------------------- window

void OfflineEarningWindow::OutputInfo(double moneyReward) {
    _reward = moneyReward;
    _paidSoFar = 0;
    _text->text = "Your offline reward:\n<color=green>" + Extensions::ConvertValue(_reward) + "$</color>\nfor " +
                  Extensions::GetTimeSmartText(GameManager::GetAbsenceTime(), true);
}

bool OfflineEarningWindow::OwesReward() const { return IsOppened() && !_paid && _paidSoFar < _reward; }

void OfflineEarningWindow::PayOwed() {
    const double owed = _reward - _paidSoFar;
    _paidSoFar = _reward;
    if (owed > 0) Profile::Money().Add(owed);
}

void OfflineEarningWindow::Collect() {
    // A second tap while the window shrinks, or a pause after paying, must not pay again.
    if (!IsOppened() || _paid) return;
    _paid = true;
    PayOwed();
    Close();
}

void OfflineEarningWindow::CollectWithBonus() {
    if (!IsOppened() || _paid) return;
    auto* adMob = Find<AdMob::AdMob>(true);
    if (!adMob || !adMob->IsRewardedAdLoaded()) return;  // no advert to show: the window stays open
    _advertShowing = true;
    adMob->TryShowRewardedAd([self = Engine::Ref<OfflineEarningWindow>(this)] {
        OfflineEarningWindow* window = self.Get();
        if (!window || window->_paid || !window->IsOppened()) return;
        // Twice the reward in all: what the advert's pause paid already counts.
        window->_reward *= 2;
        window->Collect();
    });
}

void OfflineEarningWindow::OnApplicationPause(bool paused) {
    if (!paused) {
        // Back from the background: an advert of ours that paid nothing was left early.
        _advertShowing = false;
        return;
    }
    if (!_advertShowing) {
        Collect();
        return;
    }
    // Our own advert takes the foreground: the plain reward goes into the money now, so that the
    // pause's save keeps it if the game is quit or killed during the advert. The window stays
    // open: the advert's reward pays the other half, and one left early leaves the advert button.
    if (IsOppened() && !_paid) PayOwed();
}

void OfflineEarningWindow::OnApplicationQuit() { Collect(); }

void OfflineEarningWindow::Dump(nlohmann::json& out) const {
    Window::Dump(out);
    out["reward"] = _reward;
    out["paid"] = _paid;
    out["paidSoFar"] = _paidSoFar;
    out["advertShowing"] = _advertShowing;
}

// ---------------------------------------------------------------- checker

std::vector<const Games::Game*> OfflineEarningChecker::GetGames() const {
    std::vector<const Games::Game*> games;
    for (const Games::Game* game : FindAll<Games::Game>(true))
        if (game->Data().BonusType == Games::BonusTypes::OfflineMoneyEearning) games.push_back(game);
    return games;
}

double OfflineEarningChecker::CalculateReward() const {
    const Engine::TimeSpan away = GameManager::GetAbsenceTime();
    const double hours = away.TotalHours();
    double games = 0;
    for (const Games::Game* game : GetGames()) games += hours * game->CurrentUpgradeData().Value;
    const double monitor = _monitor->GetValue();
    const double limited = static_cast<double>(std::clamp(static_cast<float>(hours), 0.0f, 48.0f));
    const double reward = Extensions::RoundMoney(games + monitor * limited);
    Engine::Log::Write("Offline reward: " + Extensions::FormatGeneral(reward) + " for " + Extensions::GetTimeSmartText(away, true));
    return reward;
}

void OfflineEarningChecker::Start() {
    const double reward = CalculateReward();
    if (reward < static_cast<double>(0.01f)) {
        _offlineWindow->Normalize();
        return;
    }
    if (!_offlineWindow->IsOppened()) _offlineWindow->Open();
    _offlineWindow->OutputInfo(reward);
}

}  // namespace Velmora::OfflineEarning
