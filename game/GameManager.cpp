// The game manager's save cycle and the autosave while the game runs.
#include "game/GameManager.h"

#include <algorithm>
#include <exception>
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
#include "game/cloud/GPGSManager.h"
#include "game/games/Game.h"
#include "game/notifications/NotificationsManager.h"
#include "game/offline/OfflineEarning.h"
#include "game/periphery/PeripheryComponent.h"

namespace Velmora {
namespace {
using Cloud::CloudStorage;
using Notifications::NotificationsManager;

const char* StateName(GameManager::CycleState s) {
    switch (s) {
        case GameManager::CycleState::NotStarted: return "notStarted";
        case GameManager::CycleState::Running: return "running";
        case GameManager::CycleState::Collected: return "collected";
    }
    return "";
}

}  // namespace

Engine::TimeSpan GameManager::GetAbsenceTime() {
    const Engine::DateTime saved = CloudStorage::Variables().SaveTime;
    if (saved == Engine::DateTime::MinValue()) return Engine::TimeSpan::Zero();
    const Engine::TimeSpan away = Engine::Runtime::Current().Clock().Now() - saved;
    return Engine::TimeSpan::FromTicks(away.Ticks() / Engine::TimeSpan::TicksPerSecond * Engine::TimeSpan::TicksPerSecond);
}

// Every ISave component that is active, in the order of the scene; the periphery first when
// restoring, since the battery reads the camera's reload time. Whether a component is active and
// enabled changes only with the structure, so the lists hold until it changes.
const GameManager::Savers& GameManager::ActiveSavers() {
    const uint64_t structure = Rt().Structure();
    if (_savers.known && _savers.structure == structure) return _savers;
    _savers.sceneOrder.clear();
    Rt().VisitObjects([&](Engine::SceneObject& o) {
        if (!o.ActiveInHierarchy()) return;
        for (const auto& c : o.Components())
            if (c->IsActiveAndEnabled())
                if (auto* save = dynamic_cast<ISave*>(c.get())) _savers.sceneOrder.push_back({c.get(), save});
    });
    _savers.peripheryFirst = _savers.sceneOrder;
    std::stable_partition(_savers.peripheryFirst.begin(), _savers.peripheryFirst.end(), [](const Saver& s) {
        return dynamic_cast<Periphery::PeripheryComponent*>(s.component) != nullptr;
    });
    _savers.known = true;
    _savers.structure = structure;
    return _savers;
}

// Runs one step of the cycle on every saver. A saver that throws (a date past the calendar's
// end, a fault of its own) costs only what it writes or restores; the others go on, so the
// record is still saved. The snapshot is taken first: a step may switch objects on or off.
void GameManager::EachSaver(bool peripheryFirst, const char* step, void (ISave::*call)()) {
    const Savers& all = ActiveSavers();
    const std::vector<Saver> snapshot = peripheryFirst ? all.peripheryFirst : all.sceneOrder;
    for (const Saver& s : snapshot) {
        try {
            (s.save->*call)();
        } catch (const std::exception& e) {
            Engine::Log::Write(std::string(step) + " of " + s.component->TypeName() + " at " + s.component->Object().Path() + " failed: " + e.what());
        }
    }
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
    UnfollowAmounts();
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
    StopAutosaves();  // this save is the one that counts
    _collectTime = Rt().WentToBackgroundAt();
    CollectAllData();
    _state = CycleState::Collected;
    Save();
    if (Settings::Notifications().IsChecked()) {
        try {
            CreateNotifications();
        } catch (const std::exception& e) {
            Engine::Log::Write(std::string("Reminders not scheduled: ") + e.what());
        }
    }
    Engine::Log::Write("COLLECT");
}

void GameManager::ResumeStep() {
    NotificationsManager::ClearStatusBar();
    NotificationsManager::CancelAll();
    InitializeAllData();
    _state = CycleState::Running;
    FollowAmounts();
    StopAutosaves();
    // The half minute counts from the restore. A game that has loaded no saved game writes none.
    if (CloudStorage::Loaded()) _autosaveTicking = StartTask(AutosaveTicking());
    Engine::Log::Write("INITIALIZE");
}

void GameManager::CollectAllData() { CopyIntoRecord("CollectData", &ISave::CollectData); }
void GameManager::WriteAllData() { CopyIntoRecord("WriteData", &ISave::WriteData); }

void GameManager::CopyIntoRecord(const char* step, void (ISave::*call)()) {
    auto& record = CloudStorage::Variables();
    record.SaveTime = _collectTime;
    record.Money = Profile::Money().Amount();
    record.Experience = Profile::Experience().Amount();
    record.Battery = Profile::Energy().Amount();
    EachSaver(false, step, call);
}

void GameManager::InitializeAllData() {
    const auto& record = CloudStorage::Variables();
    Profile::SetMoney(std::make_shared<AmountValue>(record.Money));
    Profile::SetExperience(std::make_shared<AmountValue>(record.Experience));
    Profile::SetEnergy(std::make_shared<AmountValue>(record.Battery));
    EachSaver(true, "InitData", &ISave::InitData);
}

// ---------------------------------------------------------------- autosave

void GameManager::RequestSave() {
    if (_state != CycleState::Running || !CloudStorage::Loaded()) return;
    _saveWanted = true;
    if (!IsTaskRunning(_savingSoon)) _savingSoon = StartTask(SavingSoon());
}

Engine::Task GameManager::SavingSoon() {
    // The rest of this frame first: a purchase's own steps, and every other request of the frame.
    co_await Engine::NextFrame{};
    while (_saveWanted && _state == CycleState::Running) {
        const double early = _nextSaveAllowed - Rt().RealTime();
        if (early > 0) {
            co_await Engine::WaitForSecondsRealtime(early);
        } else if (Cloud::GPGSManager::WritesUnanswered() > 0) {
            // The service has not taken the last one yet: no queue of saves behind it.
            co_await Engine::WaitForSecondsRealtime(AUTOSAVE_SPACING_SECONDS);
        } else {
            Autosave();
        }
    }
    _savingSoon = 0;
}

Engine::Task GameManager::AutosaveTicking() {
    for (;;) {
        // Real time: a mentor's guide that holds game time still is play all the same.
        co_await Engine::WaitForSecondsRealtime(AUTOSAVE_SECONDS);
        // At once when the service is free (no frame more to wait for), else as soon as it is.
        if (Cloud::GPGSManager::WritesUnanswered() == 0 && Rt().RealTime() >= _nextSaveAllowed) Autosave();
        else RequestSave();
    }
}

void GameManager::Autosave() {
    _saveWanted = false;
    if (_state != CycleState::Running || !CloudStorage::Loaded() || AutosaveHeld()) return;
    _nextSaveAllowed = Rt().RealTime() + AUTOSAVE_SPACING_SECONDS;
    _collectTime = Rt().Clock().Now();
    WriteAllData();
    if (CloudStorage::Save()) ++_autosaves;
}

bool GameManager::AutosaveHeld() const {
    for (const auto* window : FindAll<OfflineEarning::OfflineEarningWindow>(true))
        if (window->OwesReward()) return true;
    return false;
}

void GameManager::StopAutosaves() {
    StopTask(_autosaveTicking);
    StopTask(_savingSoon);
    _autosaveTicking = _savingSoon = 0;
    _saveWanted = false;
}

void GameManager::FollowAmounts() {
    UnfollowAmounts();
    // Money and experience change only by what a player keeps: a purchase, a collected reward,
    // a bonus.
    Profile::Money().OnAmountChanged.Subscribe(this, [this] { RequestSave(); });
    Profile::Experience().OnAmountChanged.Subscribe(this, [this] { RequestSave(); });
}

void GameManager::UnfollowAmounts() {
    Profile::Money().OnAmountChanged.UnsubscribeAll(this);
    Profile::Experience().OnAmountChanged.UnsubscribeAll(this);
}

void GameManager::CreateNotifications() {
    const Engine::DateTime now = Rt().Clock().Now();
    NotificationsManager::CreateNew("Are you still here?",
                                    "Hello! You haven't logged into the game for a long time! Come back and play again, "
                                    "you still have something to strive for. Waiting for you! :)",
                                    now.AddDays(3), Engine::TimeSpan::FromDays(1));
    if (const Games::Game* game = Profile::CurrentUpgradingGame()) {
        const auto next = static_cast<Games::Levels>(std::min(static_cast<int>(game->Level()) + 1, static_cast<int>(Games::Levels::High)));
        NotificationsManager::CreateNew("Game upgrade is finished!",
                                        game->Data().Title + " is completed upgrade to " + Games::Game::LevelName(next) + " level.",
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
    out["autosaves"] = _autosaves;
    out["autosaveHeld"] = AutosaveHeld();
}

}  // namespace Velmora
