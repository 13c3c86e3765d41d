// The main scene's game manager: the save cycle's restore and collect steps, the reminders it
// schedules, the save after an earned advert and the connection check.
#pragma once

#include "engine/Fields.h"
#include "engine/Scene.h"
#include "engine/Time.h"
#include "game/windows/ErrorWindow.h"

namespace Velmora {

namespace AdMob {
class AdMob;
}

class GameManager : public Engine::SceneComponent {
public:
    // Its restore builds the amounts that every other first frame reads.
    static constexpr int START_ORDER = -100;
    // Everything else in the scene hears a pause (and pays what it pays) before the collection;
    // the services that act on what was collected hear it after.
    static constexpr int PAUSE_ORDER = 100;

    Engine::Ref<ErrorWindow> _errorWindow;

    void DeclareFields(Engine::Fields& f) override { f.Ref("_errorWindow", _errorWindow).Required(); }

    // The time since the record was last saved, truncated to whole seconds; zero for a record
    // that was never saved; negative when the clock has been set back since.
    static Engine::TimeSpan GetAbsenceTime();

    // Where the cycle stands: nothing restored yet, restored and running, or collected (paused).
    enum class CycleState { NotStarted, Running, Collected };
    CycleState State() const { return _state; }

    int StartOrder() const override { return START_ORDER; }
    int PauseOrder() const override { return PAUSE_ORDER; }
    void Awake() override;
    void Start() override;
    void FixedUpdate() override;
    // The connection check finds nothing while the network is there or the error window is open.
    bool CanSkipFrames() const override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;
    void OnDestroy() override;
    void Dump(nlohmann::json& out) const override;

private:
    void PauseStep();
    void ResumeStep();
    void CollectAllData();
    void InitializeAllData();
    void CreateNotifications();
    void AfterAdMobRewardedAdRewardEarned();
    // Hands the record to the cloud unless no load has succeeded in this run.
    void Save();

    Engine::Ref<AdMob::AdMob> _adMob;
    CycleState _state = CycleState::NotStarted;
    Engine::DateTime _collectTime;  // the save time that the collection stamps
};

}  // namespace Velmora
