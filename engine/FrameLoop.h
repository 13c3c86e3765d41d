// The frame loop: the frame and its phases, game and real time, the leaps over idle frames, the
// device clock and the gaps in it, and the application's run state (paused, quitting).
//
// One frame runs, in order: a pending scene load; callbacks posted from other threads; the Start
// pass; input routing (pointer down/up/click, back key); fixed steps; Update; the task pass
// (waits that are over resume); the tween pass; deferred destruction; a quit asked for during it.
// While the application is paused no frame runs and game time stands still, except that a frame
// of a paused application with something in front of it (SetWhilePaused) routes input to it.
//
// A frame that finds more than SleepGapSeconds() of the device's monotonic time since the one
// before (the machine slept, the process was stopped) first sends the application to the
// background and brings it back, as a phone does when it locks, so that the game's save cycle
// makes the timers catch up on the time asleep.
//
// Every loop (the window, the headless driver, a browser's animation frames) drives it through
// Tick, with the pace that says how its real time is cut into frames.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/ApplicationPhase.h"
#include "engine/DeviceClock.h"

namespace Engine {

class InputRouter;
class MainThreadQueue;
class SceneComponent;
class SceneManager;
class Scheduler;
class TweenManager;

// How a loop's real time becomes frames.
struct FramePace {
    enum class Kind {
        Single,     // one frame of all of it (a window's frame right after the last one)
        AfterRest,  // steps of `step`, idle ones leapt over, the last a frame (a window after a sleep)
        Stepped,    // whole frames of 1/fps, idle ones leapt over, the device clock moved with them (headless)
    };
    Kind kind = Kind::Single;
    double step = 1.0 / 60;
    int fps = 60;

    static constexpr FramePace Single() { return {Kind::Single, 1.0 / 60, 60}; }
    static constexpr FramePace AfterRest(double step = 1.0 / 60) { return {Kind::AfterRest, step, 60}; }
    static constexpr FramePace Stepped(int fps = 60) { return {Kind::Stepped, 1.0 / fps, fps}; }
};

class FrameLoop {
public:
    FrameLoop(std::unique_ptr<DeviceClock> clock, SceneManager& scenes, InputRouter& router, MainThreadQueue& posted,
              Scheduler& scheduler, TweenManager& tweens);
    FrameLoop(const FrameLoop&) = delete;
    FrameLoop& operator=(const FrameLoop&) = delete;

    // The one entry point of every loop: `realSeconds` of real time pass, cut into frames by `pace`.
    void Tick(double realSeconds, FramePace pace = FramePace::Single());
    // One frame of realDelta seconds.
    void Frame(double realDelta);
    // Frames of 1/fps seconds for that much real time, the device clock moving with them. Frames
    // in which nothing can happen (no task, tween, input or per-frame work due) are leapt over
    // with the same clock arithmetic, so the result is that of stepping every frame.
    void RunFor(double seconds, int fps = 60);
    // `realDelta` seconds pass in steps of `step`, idle ones leapt over as RunFor does (one in
    // which a task falls due runs), the last step a frame, so game time keeps up with real time
    // as if every frame had run (the device clock runs by itself).
    void FrameAfterRest(double realDelta, double step = 1.0 / 60);
    void SetLeaping(bool leap) { _leaping = leap; }
    bool Leaping() const { return _leaping; }
    // 0 when the next frame has work (input, a tween, per-frame work, something posted, an
    // animation playing), else the real seconds until the first waiting task is due (infinity
    // when none waits).
    double SecondsUntilWork();
    // The real seconds until the first waiting task is due (0: one waits for the next frame;
    // infinity: none waits), whatever else moves.
    double SecondsUntilTask() const;

    uint64_t FrameCount() const { return _frame; }
    double GameTime() const { return _gameTime; }
    double RealTime() const { return _realTime; }
    double DeltaTime() const { return _deltaTime; }
    double UnscaledDeltaTime() const { return _unscaledDelta; }
    double TimeScale() const { return _timeScale; }
    void SetTimeScale(double scale) { _timeScale = scale < 0 ? 0 : scale; }
    double FixedDeltaTime() const { return _fixedDelta; }
    void SetFixedDeltaTime(double dt) { _fixedDelta = dt; }
    static constexpr double kMaxDeltaTime = 1.0 / 3.0;
    double SleepGapSeconds() const { return _sleepGap; }
    void SetSleepGapSeconds(double seconds) { _sleepGap = seconds; }

    DeviceClock& Clock() { return *_clock; }
    void SetClock(std::unique_ptr<DeviceClock> clock) { _clock = std::move(clock); }

    // --- run state ---
    void Quit();
    bool QuitRequested() const { return _quitRequested; }
    bool Paused() const { return _paused; }
    void SetPaused(bool paused);
    DateTime WentToBackgroundAt() const;
    void SetWhilePaused(std::function<void()> fn) { _whilePaused = std::move(fn); }
    // Who runs a pause, a resume and the quit, once the loop has taken it: by default the
    // scenes' components alone (SceneManager::DispatchApplicationPhase); the app's session sets
    // its lists, in which the scenes are one step among the platform's (app/Session.h). Empty:
    // the default again.
    void SetPhaseRunner(std::function<void(ApplicationPhase)> runner) { _phaseRunner = std::move(runner); }

private:
    // Fast-forward: a frame in which nothing is due is accounted for without running it.
    bool Idle();
    // Leaps over up to maxFrames frames of realDelta in which nothing is due, with the clock
    // arithmetic of Frame, frame by frame; the components and tweens that move by themselves
    // are then moved over all of them at once. When a task falls due within maxFrames, that
    // frame runs too, without the per-frame components (moved with the leap). Returns how many
    // frames it accounted for (0: none, run one). moveClock: a manual device clock moves with
    // the frames (RunFor; a window's clock runs by itself).
    int64_t LeapIdleFrames(double realDelta, int64_t maxFrames, bool moveClock);
    void CheckSleepGap();
    void RunPhase(ApplicationPhase phase);

    std::unique_ptr<DeviceClock> _clock;
    SceneManager& _scenes;
    InputRouter& _router;
    MainThreadQueue& _posted;
    Scheduler& _scheduler;
    TweenManager& _tweens;

    struct IdleState {
        bool known = false, idle = false;
        double gameDeadline = 0, realDeadline = 0;
        std::vector<SceneComponent*> skippers;  // per-frame components that move while leapt over
    } _idle;
    bool _leaping = true;
    bool _endsLeap = false;  // the frame running ends a leap (see LeapIdleFrames)

    uint64_t _frame = 0;
    double _gameTime = 0, _realTime = 0, _deltaTime = 0, _unscaledDelta = 0;
    double _timeScale = 1, _fixedDelta = 0.02, _fixedAccumulator = 0;
    double _sleepGap = 5;
    bool _haveLastFrame = false;
    double _lastFrameMonotonic = 0;
    DateTime _lastFrameLocal;
    std::optional<DateTime> _asleepSince;

    bool _quitRequested = false, _quitDispatched = false, _paused = false;
    std::function<void()> _whilePaused;
    std::function<void(ApplicationPhase)> _phaseRunner;
};

}  // namespace Engine
