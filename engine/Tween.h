// Value animations: scale tweens, sequences, easing and endless back-and-forth loops. A tween runs
// on game time (scaled, standing still at time scale 0) unless it is set to run on real time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/Math.h"

namespace Engine {

class SceneObject;

enum class Ease { Linear, OutQuad, InOutSine };

class Tween {
public:
    virtual ~Tween() = default;
    // Advances by dt seconds; returns the time left over once the tween has ended (or -1 while running).
    virtual double Step(double dt) = 0;
    virtual void Restart(bool backwards) = 0;
    virtual double Duration() const = 0;
    virtual const SceneObject* Target() const { return nullptr; }
    // Leapt frames: advances the time of up to `frames` frames of dt that end no pass, without
    // showing it, and returns how many it advanced (it stops before the frame that would end
    // one: that frame is stepped). Show() then shows where it is, as its last Step would have.
    virtual int64_t AdvanceQuietly(int64_t /*frames*/, double /*dt*/) { return 0; }
    virtual void Show() {}

    // Loops: 1 = play once, n = n times, -1 = endlessly. Yoyo loops play every second pass backwards.
    Tween& SetLoops(int loops, bool yoyo = false) { _loops = loops; _yoyo = yoyo; return *this; }
    Tween& SetEase(Engine::Ease ease) { _ease = ease; return *this; }
    Tween& OnComplete(std::function<void()> fn) { _onComplete = std::move(fn); return *this; }
    // Real (unscaled) time: the tween moves while the game stands still at time scale 0, as a
    // window that opens over the paused game. Set on the outermost tween (a sequence's parts
    // follow their sequence).
    Tween& SetUnscaledTime(bool unscaled = true) { _unscaledTime = unscaled; return *this; }
    bool UnscaledTime() const { return _unscaledTime; }
    // An endless effect that only changes looks (a breathing backdrop): it does not keep the
    // runtime from leaping over frames, and leapt frames advance it as frames would, so it ends
    // up exactly where stepping puts it. Only for endless loops: a tween that ends must not end
    // in a leapt frame; and nothing else may animate its target (what it moves is looked at
    // only at the end of a frame). Set on the outermost tween.
    Tween& SetAmbient(bool ambient = true) { _ambient = ambient; return *this; }
    bool Ambient() const { return _ambient && _loops < 0; }
    void Kill() {
        // Where stepping would have left it.
        if (_unshown) Show();
        _unshown = false;
        _killed = true;
    }
    bool Killed() const { return _killed; }
    bool Finished() const { return _finished; }

protected:
    friend class TweenManager;
    friend class Sequence;
    static float Apply(Engine::Ease ease, float t);
    int _loops = 1;
    bool _yoyo = false;
    bool _unscaledTime = false;
    bool _ambient = false;
    Engine::Ease _ease = Engine::Ease::OutQuad;
    std::function<void()> _onComplete;
    bool _killed = false;
    bool _finished = false;
    bool _unshown = false;  // advanced quietly, not shown yet (TweenManager::SkipFrames)
    int _pass = 0;
};

// Animates an object's transform scale from its value at the first step to a target.
class ScaleTween final : public Tween {
public:
    ScaleTween(SceneObject& target, Vec2 to, double duration);
    double Step(double dt) override;
    void Restart(bool backwards) override;
    double Duration() const override { return _duration; }
    const SceneObject* Target() const override { return _target; }
    int64_t AdvanceQuietly(int64_t frames, double dt) override;
    void Show() override;

private:
    SceneObject* _target;
    Vec2 _from{}, _to;
    double _duration, _elapsed = 0;
    bool _begun = false, _backwards = false;
};

// Plays its tweens one after another.
class Sequence final : public Tween {
public:
    Sequence& Append(std::unique_ptr<Tween> tween);
    double Step(double dt) override;
    void Restart(bool backwards) override;
    double Duration() const override;
    const SceneObject* Target() const override;
    int64_t AdvanceQuietly(int64_t frames, double dt) override;
    void Show() override;

private:
    Tween* Part() const;
    std::vector<std::unique_ptr<Tween>> _parts;
    size_t _current = 0;
    bool _backwards = false;
};

class TweenManager {
public:
    // A new scale tween on an object replaces the scale tweens already running on it.
    Tween& ScaleTo(SceneObject& target, Vec2 to, double duration);
    Sequence& NewSequence();
    Tween& Add(std::unique_ptr<Tween> tween);
    void KillTweensOf(const SceneObject* target);
    // The frame's tween pass: game-time tweens advance by the scaled delta, real-time ones by
    // the unscaled delta.
    void Update(double scaledDelta, double unscaledDelta);
    // `frames` tween passes of those deltas in a row, in which every tween is ambient. show:
    // the tweens show where they are at the end; without it, a tween pass must follow before
    // anything looks at them (ambient tweens only change looks; a kill shows them first).
    void SkipFrames(int64_t frames, double scaledDelta, double unscaledDelta, bool show = true);
    size_t Count() const { return _tweens.size(); }
    // Tweens running that are not ambient (a frame must run for them).
    bool AnyNonAmbient() const;
    void Clear() { _tweens.clear(); }

private:
    void StepOne(Tween& t, double dt);
    void EndPass();
    std::vector<std::unique_ptr<Tween>> _tweens;
    bool _updating = false;
    std::vector<std::unique_ptr<Tween>> _added;
};

}  // namespace Engine
