// The frame, its phases and the leaps over idle frames.
#include "engine/FrameLoop.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/Guarded.h"
#include "engine/InputRouter.h"
#include "engine/Log.h"
#include "engine/MainThreadQueue.h"
#include "engine/SceneManager.h"
#include "engine/Scheduler.h"
#include "engine/Tween.h"

namespace Engine {

FrameLoop::FrameLoop(std::unique_ptr<DeviceClock> clock, SceneManager& scenes, InputRouter& router,
                     MainThreadQueue& posted, Scheduler& scheduler, TweenManager& tweens)
    : _clock(std::move(clock)), _scenes(scenes), _router(router), _posted(posted), _scheduler(scheduler), _tweens(tweens) {}

void FrameLoop::Tick(double realSeconds, FramePace pace) {
    switch (pace.kind) {
        case FramePace::Kind::Single: Frame(realSeconds); break;
        case FramePace::Kind::AfterRest: FrameAfterRest(realSeconds, pace.step); break;
        case FramePace::Kind::Stepped: RunFor(realSeconds, pace.fps); break;
    }
}

void FrameLoop::Frame(double realDelta) {
    if (_paused && !_quitDispatched && _whilePaused) {
        _router.Route(_realTime);
        _router.EndFrame();
        // A copy: it may clear itself, and a click may already have cleared it.
        if (const auto inFront = _whilePaused) inFront();
        return;
    }
    if (_paused || _quitDispatched) return;
    if (!(realDelta >= 0)) realDelta = 0;
    CheckSleepGap();
    if (_paused || _quitDispatched) return;
    _scenes.BeginFrame();
    ++_frame;
    _realTime += realDelta;
    _unscaledDelta = std::min(realDelta, kMaxDeltaTime);
    _deltaTime = _unscaledDelta * _timeScale;
    _gameTime += _deltaTime;
    // Waits started anywhere in this frame count from this frame's clock.
    _scheduler.SetClock({_gameTime, _realTime, _frame});

    _scenes.RunPendingLoad();
    _posted.Drain();
    _scenes.StartPass();
    _router.Route(_realTime);

    // In a frame that ends a leap, the per-frame components were moved with the leap.
    const bool perFrame = !_endsLeap;
    _endsLeap = false;
    _fixedAccumulator += _deltaTime;
    while (_fixedDelta > 0 && _fixedAccumulator >= _fixedDelta) {
        _fixedAccumulator -= _fixedDelta;
        if (perFrame) _scenes.FixedUpdatePass();
    }
    if (perFrame) _scenes.UpdatePass();
    _scheduler.Resume({_gameTime, _realTime, _frame});
    detail::Guarded(nullptr, "tween pass", [&] { _tweens.Update(_deltaTime, _unscaledDelta); });

    _scenes.EndFrame();
    _router.EndFrame();
    if (_quitRequested && !_quitDispatched) Quit();
}

void FrameLoop::RunFor(double seconds, int fps) {
    const double step = 1.0 / fps;
    // Whole frames; a remainder shorter than half a frame is not run.
    const auto frames = static_cast<int64_t>(std::llround(seconds * fps));
    _idle.known = false;
    for (int64_t i = 0; i < frames && !_quitDispatched;) {
        if (const int64_t leapt = LeapIdleFrames(step, frames - i, true)) {
            i += leapt;
            continue;
        }
        _clock->Advance(step);
        Frame(step);
        _idle.known = false;
        ++i;
    }
}

bool FrameLoop::Idle() {
    if (_paused || _quitRequested || !_scenes.Settled() || _tweens.AnyNonAmbient()) return false;
    if (!_router.Quiet()) return false;
    if (_posted.Pending()) return false;
    // The tasks first: one waiting for the next frame (a stream's progress) settles it soonest.
    if (!_scheduler.NextDeadlines(_idle.gameDeadline, _idle.realDeadline)) return false;
    return _scenes.PerFrameWorkSkippable(_idle.skippers);
}

double FrameLoop::SecondsUntilWork() {
    if (!Idle() || _tweens.Count() > 0) return 0;
    if (_scenes.AnyAnimatesWhileSkipping()) return 0;
    const double game = _timeScale > 0 ? (_idle.gameDeadline - _gameTime) / _timeScale : std::numeric_limits<double>::infinity();
    return std::max(0.0, std::min(game, _idle.realDeadline - _realTime));
}

double FrameLoop::SecondsUntilTask() const {
    double game = 0, real = 0;
    if (!_scheduler.NextDeadlines(game, real)) return 0;
    const double inGame = _timeScale > 0 ? (game - _gameTime) / _timeScale : std::numeric_limits<double>::infinity();
    return std::max(0.0, std::min(inGame, real - _realTime));
}

void FrameLoop::FrameAfterRest(double realDelta, double step) {
    if (!(realDelta >= 0)) realDelta = 0;
    // The frames before the last, and what is left for the last, as a frame-by-frame count has them.
    int64_t frames = 0;
    for (; realDelta > step * 1.5; realDelta -= step) ++frames;
    _idle.known = false;
    for (int64_t i = 0; i < frames && !_quitDispatched;) {
        if (const int64_t leapt = LeapIdleFrames(step, frames - i, false)) {
            i += leapt;
            continue;
        }
        Frame(step);
        _idle.known = false;
        ++i;
    }
    if (!_quitDispatched) Frame(realDelta);
    _idle.known = false;
}

int64_t FrameLoop::LeapIdleFrames(double realDelta, int64_t maxFrames, bool moveClock) {
    if (!_leaping || maxFrames <= 0) return 0;
    if (!_idle.known) {
        _idle.known = true;
        _idle.idle = Idle();
    }
    if (!_idle.idle) return 0;
    // The same arithmetic as Frame, so a leap ends on exactly the frame that stepping would reach.
    const double unscaled = std::min(realDelta, kMaxDeltaTime);
    const double delta = unscaled * _timeScale;
    const double gameEnd = _idle.gameDeadline - 1e-9, realEnd = _idle.realDeadline - 1e-9;
    // Work from another thread waits for no leap: the next frame runs it. (One coming during
    // the leap, which takes a moment, is run at the frame after it, as in a window.)
    if (_posted.Pending()) return 0;
    double game = _gameTime, real = _realTime, fixed = _fixedAccumulator;
    int64_t n = 0;
    const double fixedStep = _fixedDelta;
    if (fixedStep > 0 && delta < fixedStep && fixed < fixedStep) {
        // At most one fixed step a frame: a choice, not a loop (the same arithmetic).
        for (; n < maxFrames && game + delta < gameEnd && real + realDelta < realEnd; ++n) {
            real += realDelta;
            game += delta;
            fixed += delta;
            fixed = fixed >= fixedStep ? fixed - fixedStep : fixed;
        }
    } else {
        for (; n < maxFrames && game + delta < gameEnd && real + realDelta < realEnd; ++n) {
            real += realDelta;
            game += delta;
            fixed += delta;
            while (fixedStep > 0 && fixed >= fixedStep) fixed -= fixedStep;
        }
    }
    // The frame in which a task falls due runs, but its per-frame components would do no more
    // than in a leapt frame: they are moved with the leap, and that frame leaves them out.
    const bool due = n < maxFrames;
    if (n == 0 && !due) return 0;
    if (moveClock) _clock->AdvanceFrames(realDelta, n);
    _frame += static_cast<uint64_t>(n);
    _realTime = real;
    _gameTime = game;
    _fixedAccumulator = fixed;
    _unscaledDelta = unscaled;
    _deltaTime = delta;
    _scheduler.SetClock({_gameTime, _realTime, _frame});
    // What moves by itself moves over all the leapt frames at once: the per-frame components'
    // stand-in for Update, then the tween pass (only ambient tweens run now), as in a frame.
    const int64_t moved = n + (due ? 1 : 0);
    for (SceneComponent* c : _idle.skippers)
        if (c->Started() && c->IsActiveAndEnabled()) detail::Guarded(c, "leapt frames", [&] { c->SkipFrames(moved); });
    // Where a frame follows, its tween pass shows them (in between only its tasks run).
    if (n > 0 && _tweens.Count() > 0)
        detail::Guarded(nullptr, "tween pass", [&] { _tweens.SkipFrames(n, _deltaTime, _unscaledDelta, !due); });
    // A leap moves the clock frame by frame: the next frame run starts a new count for gaps.
    _haveLastFrame = false;
    if (!due) return n;
    if (moveClock) _clock->Advance(realDelta);
    _endsLeap = true;
    Frame(realDelta);
    _endsLeap = false;
    _idle.known = false;
    return n + 1;
}

// ---------------------------------------------------------------- run state

void FrameLoop::Quit() {
    _quitRequested = true;
    if (_scenes.InFrame() || _quitDispatched) return;  // handled at the end of the frame
    _quitDispatched = true;
    RunPhase(ApplicationPhase::Quit);
}

void FrameLoop::SetPaused(bool paused) {
    if (_paused == paused || _quitDispatched) return;
    _paused = paused;
    // The time spent in the background is no gap between frames.
    if (!paused) _haveLastFrame = false;
    RunPhase(paused ? ApplicationPhase::Pause : ApplicationPhase::Resume);
}

void FrameLoop::RunPhase(ApplicationPhase phase) {
    if (_phaseRunner) _phaseRunner(phase);
    else _scenes.DispatchApplicationPhase(phase);
}

void FrameLoop::CheckSleepGap() {
    const double now = _clock->MonotonicSeconds();
    const DateTime local = _clock->Now();
    if (_haveLastFrame && _sleepGap > 0 && now - _lastFrameMonotonic > _sleepGap) {
        Log::Write("Woke after " + std::to_string(static_cast<int64_t>(now - _lastFrameMonotonic)) +
                   " s without a frame: pause and resume");
        _asleepSince = _lastFrameLocal;
        SetPaused(true);
        _asleepSince.reset();
        SetPaused(false);
    }
    _haveLastFrame = true;
    _lastFrameMonotonic = now;
    _lastFrameLocal = local;
}

DateTime FrameLoop::WentToBackgroundAt() const { return _asleepSince.value_or(_clock->Now()); }

}  // namespace Engine
