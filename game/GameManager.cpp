// The game manager's save cycle.
#include "game/GameManager.h"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "game/ISave.h"
#include "game/Profile.h"
#include "game/Settings.h"
#include "game/adverts/AdMob.h"
#include "game/cloud/CloudStorage.h"
#include "game/games/Game.h"
#include "game/notifications/NotificationsManager.h"
#include "game/periphery/PeripheryComponent.h"

namespace Velmora {
namespace {
using Cloud::CloudStorage;
using Notifications::NotificationsManager;

const char* LevelName(Games::Levels level) {
    switch (level) {
        case Games::Levels::None: return "None";
        case Games::Levels::Low: return "Low";
        case Games::Levels::Middle: return "Middle";
        case Games::Levels::High: return "High";
    }
    return "High";
}

const char* StateName(GameManager::CycleState s) {
    switch (s) {
        case GameManager::CycleState::NotStarted: return "notStarted";
        case GameManager::CycleState::Running: return "running";
        case GameManager::CycleState::Collected: return "collected";
    }
    return "";
}

// Every ISave component that is active, in the order of the scene; the periphery first when
// restoring, since the battery reads the camera's reload time.
std::vector<ISave*> ActiveSavers(const Engine::Runtime& rt, bool peripheryFirst) {
    std::vector<Engine::SceneComponent*> found;
    rt.VisitObjects([&](Engine::SceneObject& o) {
        if (!o.ActiveInHierarchy()) return;
        for (const auto& c : o.Components())
            if (c->IsActiveAndEnabled() && dynamic_cast<ISave*>(c.get())) found.push_back(c.get());
    });
    if (peripheryFirst)
        std::stable_partition(found.begin(), found.end(), [](Engine::SceneComponent* c) {
            return dynamic_cast<Periphery::PeripheryComponent*>(c) != nullptr;
        });
    std::vector<ISave*> out;
    out.reserve(found.size());
    for (auto* c : found) out.push_back(dynamic_cast<ISave*>(c));
    return out;
}
}  // namespace

Engine::TimeSpan GameManager::GetAbsenceTime() {
    const Engine::DateTime saved = CloudStorage::Variables().SaveTime;
    if (saved == Engine::DateTime::MinValue()) return Engine::TimeSpan::Zero();
    const Engine::TimeSpan away = Engine::Runtime::Current().Clock().Now() - saved;
    return Engine::TimeSpan::FromTicks(away.Ticks() / Engine::TimeSpan::TicksPerSecond * Engine::TimeSpan::TicksPerSecond);
}

void GameManager::Awake() {
    // The advertising wrapper comes from the loading scene; a main scene started on its own
    // (--scene 1) has none and simply never hears of a reward.
    if (auto* adMob = Find<AdMob::AdMob>(true)) {
        _adMob = adMob;
        adMob->AfterUserEarnedRewardedAdReward.Subscribe(this, [this] { AfterAdMobRewardedAdRewardEarned(); });
    }
}

void GameManager::OnDestroy() {
    if (auto* adMob = _adMob.Get()) adMob->AfterUserEarnedRewardedAdReward.UnsubscribeAll(this);
}

void GameManager::Start() { ResumeStep(); }

void GameManager::OnApplicationPause(bool paused) {
    if (paused) {
        // Nothing to collect before the first restore has built the amounts, and a second
        // pause must not restamp the save time over timers that are already stopped.
        if (_state == CycleState::Running) PauseStep();
    } else if (_state == CycleState::Collected) {
        ResumeStep();
    }
}

void GameManager::OnApplicationQuit() {
    // A quit while paused (a minimised window closed) finds everything collected and saved at
    // the pause: collecting again would lose the time away from every countdown.
    if (_state == CycleState::Running) PauseStep();
}

void GameManager::FixedUpdate() {
    if (Rt().InternetReachability() == Engine::NetworkReachability::NotReachable && !_errorWindow->IsOppened())
        _errorWindow->OutputMessage("Lost internet connection!");
}

bool GameManager::CanSkipFrames() const {
    return Rt().InternetReachability() != Engine::NetworkReachability::NotReachable || _errorWindow->IsOppened();
}

void GameManager::PauseStep() {
    _collectTime = Rt().WentToBackgroundAt();
    CollectAllData();
    _state = CycleState::Collected;
    Save();
    if (Settings::Notifications().IsChecked()) CreateNotifications();
    Engine::Log::Write("COLLECT");
}

void GameManager::ResumeStep() {
    NotificationsManager::ClearStatusBar();
    NotificationsManager::CancelAll();
    InitializeAllData();
    _state = CycleState::Running;
    Engine::Log::Write("INITIALIZE");
}

void GameManager::CollectAllData() {
    auto& record = CloudStorage::Variables();
    record.SaveTime = _collectTime;
    record.Money = Profile::Money().Amount();
    record.Experience = Profile::Experience().Amount();
    record.Battery = Profile::Energy().Amount();
    for (ISave* saver : ActiveSavers(Rt(), false)) saver->CollectData();
}

void GameManager::InitializeAllData() {
    const auto& record = CloudStorage::Variables();
    Profile::SetMoney(std::make_shared<AmountValue>(record.Money));
    Profile::SetExperience(std::make_shared<AmountValue>(record.Experience));
    Profile::SetEnergy(std::make_shared<AmountValue>(record.Battery));
    for (ISave* saver : ActiveSavers(Rt(), true)) saver->InitData();
}

void GameManager::CreateNotifications() {
    const Engine::DateTime now = Rt().Clock().Now();
    NotificationsManager::CreateNew("Are you still here?",
                                    "Hello! You haven't logged into the game for a long time! Come back and play again, "
                                    "you still have something to strive for. Waiting for you! :)",
                                    now.AddDays(3), Engine::TimeSpan::FromDays(1));
    if (const Games::Game* game = Profile::CurrentUpgradingGame()) {
        const auto next = static_cast<Games::Levels>(static_cast<int>(game->Level()) + 1);
        NotificationsManager::CreateNew("Game upgrade is finished!",
                                        game->Data().Title + " is completed upgrade to " + LevelName(next) + " level.",
                                        now.Add(game->TimeLeft()), Engine::TimeSpan::Zero());
    }
}

void GameManager::AfterAdMobRewardedAdRewardEarned() {
    if (_state == CycleState::NotStarted) return;
    if (_state == CycleState::Collected) {
        // Between the advert's pause and its resume: the record gets the reward, and the
        // absence of the coming resume is still measured from the pause.
        const Engine::DateTime saveTime = CloudStorage::Variables().SaveTime;
        _collectTime = saveTime;
        CollectAllData();
        CloudStorage::Variables().SaveTime = saveTime;
        Save();
        return;
    }
    // A reward handled while the game runs: collect as of now and restore at once, so that no
    // component is left with stopped timers or detached displays.
    _collectTime = Rt().Clock().Now();
    CollectAllData();
    Save();
    ResumeStep();
}

void GameManager::Save() {
    // A record that was never loaded is not the player's: writing it would replace their game.
    if (!CloudStorage::Loaded()) {
        Engine::Log::Write("Saved game not written: no saved game has been loaded in this run");
        return;
    }
    CloudStorage::Save();
}

void GameManager::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["state"] = StateName(_state);
    out["absenceSeconds"] = GetAbsenceTime().TotalSeconds();
}

}  // namespace Velmora
