// The main scene's game manager: the save cycle's restore and collect steps, the reminders it
// schedules, the save after an earned advert, the autosave while playing and the connection check.
#pragma once

#include <vector>

#include "engine/Fields.h"
#include "engine/Scene.h"
#include "engine/Task.h"
#include "engine/Time.h"
#include "game/windows/ErrorWindow.h"

namespace Velmora {

class ISave;

namespace AdMob {
class AdMob;
}

class GameManager : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "GameManager";
    // While the game runs it saves at least this often (seconds of play, real time), so that a
    // killed game loses no more, and its next start pays offline earnings only from then.
    static constexpr double AUTOSAVE_SECONDS = 30;
    // Saves asked for (a purchase, a collected reward, a bonus) are made in the next frame, at
    // most one in this many seconds and never while the previous commit is unanswered.
    static constexpr double AUTOSAVE_SPACING_SECONDS = 1;

    Engine::Ref<ErrorWindow> _errorWindow;

    void DeclareFields(Engine::Fields& f) override { f.Ref("_errorWindow", _errorWindow).Required(); }

    // The time since the record was last saved, truncated to whole seconds; zero for a record
    // that was never saved; negative when the clock has been set back since.
    static Engine::TimeSpan GetAbsenceTime();

    // Where the cycle stands: nothing restored yet, restored and running, or collected (paused).
    enum class CycleState { NotStarted, Running, Collected };
    CycleState State() const { return _state; }

    void Awake() override;
    void Start() override;
    void FixedUpdate() override;
    // The connection check finds nothing while the network is there or the error window is open.
    bool CanSkipFrames() const override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;
    void OnDestroy() override;
    void Dump(nlohmann::json& out) const override;

    // Something worth keeping happened while the game runs: it is saved in the next frame
    // (several requests make one save), through the pause's checked path but without stopping
    // anything or scheduling the reminders. Nothing happens outside the running state.
    void RequestSave();

private:
    void PauseStep();
    void ResumeStep();
    void CollectAllData();
    void InitializeAllData();
    // The autosave's collection: the save time, the amounts and every component's WriteData.
    void WriteAllData();
    // The save time, the amounts, then `call` on every active ISave component.
    void CopyIntoRecord(const char* step, void (ISave::*call)());
    // Runs one step of the cycle on every active ISave component (see Savers).
    void EachSaver(bool peripheryFirst, const char* step, void (ISave::*call)());
    void Autosave();
    // An offline reward on screen and not yet paid: a save now would measure the next start's
    // time away from now, and the reward would be lost with a killed game.
    bool AutosaveHeld() const;
    Engine::Task AutosaveTicking();
    Engine::Task SavingSoon();
    void StopAutosaves();
    void FollowAmounts();
    void UnfollowAmounts();
    void CreateNotifications();
    void AfterAdMobRewardedAdRewardEarned();
    // Hands the record to the cloud unless no load has succeeded in this run.
    void Save();

    Engine::Ref<AdMob::AdMob> _adMob;
    CycleState _state = CycleState::NotStarted;
    Engine::DateTime _collectTime;  // the save time that the collection stamps
    Engine::TaskId _autosaveTicking = 0;
    Engine::TaskId _savingSoon = 0;
    bool _saveWanted = false;
    double _nextSaveAllowed = 0;  // real time before which no asked-for save is made
    uint64_t _autosaves = 0;
    // Every ISave component that is active, in the order of the scene and with the periphery
    // first; looked up again only after the scenes' structure changed (Runtime::Structure).
    struct Saver {
        Engine::SceneComponent* component;
        ISave* save;
    };
    struct Savers {
        bool known = false;
        uint64_t structure = 0;
        std::vector<Saver> sceneOrder, peripheryFirst;
    };
    const Savers& ActiveSavers();
    Savers _savers;
};

}  // namespace Velmora
