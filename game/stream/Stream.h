// The live stream: its figures, its once-a-second tick, its verdict arithmetic and its reward.
#pragma once

#include <optional>

#include "engine/Event.h"
#include "engine/Scene.h"
#include "engine/Task.h"
#include "game/Profile.h"
#include "game/stream/ControlChoice.h"
#include "game/stream/StreamRewardData.h"

namespace Velmora::Stream {

class Stream : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "Stream";
    Engine::Event<> OnStart;  // once, when a stream has started
    Engine::Event<> OnStop;   // once, when it has ended
    Engine::Event<> OnTick;   // at the start and after every second of a stream

    static constexpr double DURATION_SECONDS = 60;
    static constexpr double START_EXPERIENCE = 25;

    // Called by the stream screen after its energy test; it does not refuse a second start.
    void StartStream();
    void HandleControlPanelChoice(ControlChoice choice);
    // Computed from the current figures; pays nothing itself.
    StreamRewardData GetRewardData() const;

    double ViewersCount() const { return _viewersCount; }
    bool IsStarted() const { return _isStarted; }
    // The countdown of the current (or last) stream; none before the first start.
    const std::optional<Velmora::Time>& Time() const { return _time; }
    double ViewersIncrease() const { return _viewersIncrease; }
    double RewardForSingleViewer() const { return _rewardForSingleViewer; }
    double ViewersCountAddingEverySecond() const { return _viewersCountAddingEverySecond; }

    // The viewers a failed verdict costs: the increase scaled by the random factor, rounded to
    // the nearest whole number with halves to even.
    static double FailedVerdictLoss(double viewersIncrease, float factor);

    void Dump(nlohmann::json& out) const override;

private:
    void SetViewersCount(double value) { _viewersCount = value > 0 ? value : 0; }
    void SetValues();
    Engine::Task Ticking();
    void StopStream();

    double _viewersCount = 0;
    bool _isStarted = false;
    std::optional<Velmora::Time> _time;
    double _viewersIncrease = 0;
    double _rewardForSingleViewer = 0;
    double _viewersCountAddingEverySecond = 0;
};

}  // namespace Velmora::Stream
