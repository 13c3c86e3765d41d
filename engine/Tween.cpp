// Tweens run in the frame's tween pass, on game time or, when asked, on real time.
#include "engine/Tween.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/Scene.h"

namespace Engine {

float Tween::Apply(Engine::Ease ease, float t) {
    switch (ease) {
        case Engine::Ease::Linear: return t;
        case Engine::Ease::OutQuad: return 1 - (1 - t) * (1 - t);
        case Engine::Ease::InOutSine: return static_cast<float>(-(std::cos(std::numbers::pi * t) - 1) / 2);
    }
    return t;
}

ScaleTween::ScaleTween(SceneObject& target, Vec2 to, double duration)
    : _target(&target), _to(to), _duration(duration) {}

void ScaleTween::Restart(bool backwards) {
    _elapsed = 0;
    _backwards = backwards;
}

double ScaleTween::Step(double dt) {
    if (!_begun) {
        _from = _target->transform.scale;
        _begun = true;
    }
    _elapsed += dt;
    const double left = _elapsed - _duration;
    Show();
    // Sums of frame steps fall a hair short of round durations.
    return left >= -1e-9 ? std::max(left, 0.0) : -1;
}

void ScaleTween::Show() {
    if (!_begun) return;
    float t = _duration <= 0 ? 1.0f : static_cast<float>(std::min(1.0, _elapsed / _duration));
    if (_backwards) t = 1 - t;
    const float k = Apply(_ease, t);
    _target->transform.scale = {_from.x + (_to.x - _from.x) * k, _from.y + (_to.y - _from.y) * k};
}

int64_t ScaleTween::AdvanceQuietly(int64_t frames, double dt) {
    // Before its first step it has not yet taken its starting scale: that frame is stepped.
    if (!_begun) return 0;
    double elapsed = _elapsed;
    int64_t n = 0;
    for (; n < frames; ++n) {
        const double next = elapsed + dt;
        if (next - _duration >= -1e-9) break;  // this frame ends the pass (as Step decides)
        elapsed = next;
    }
    _elapsed = elapsed;
    return n;
}

Sequence& Sequence::Append(std::unique_ptr<Tween> tween) {
    _parts.push_back(std::move(tween));
    return *this;
}

double Sequence::Duration() const {
    double d = 0;
    for (const auto& p : _parts) d += p->Duration();
    return d;
}

const SceneObject* Sequence::Target() const { return _parts.empty() ? nullptr : _parts.front()->Target(); }

void Sequence::Restart(bool backwards) {
    _backwards = backwards;
    _current = 0;
    for (auto& p : _parts) p->Restart(backwards);
}

Tween* Sequence::Part() const {
    if (_current >= _parts.size()) return nullptr;
    return _parts[_backwards ? _parts.size() - 1 - _current : _current].get();
}

int64_t Sequence::AdvanceQuietly(int64_t frames, double dt) {
    Tween* part = Part();
    return part ? part->AdvanceQuietly(frames, dt) : 0;
}

void Sequence::Show() {
    if (Tween* part = Part()) part->Show();
}

double Sequence::Step(double dt) {
    while (_current < _parts.size()) {
        const size_t index = _backwards ? _parts.size() - 1 - _current : _current;
        const double left = _parts[index]->Step(dt);
        if (left < 0) return -1;
        dt = left;
        ++_current;
    }
    return dt;
}

Tween& TweenManager::Add(std::unique_ptr<Tween> tween) {
    Tween& ref = *tween;
    (_updating ? _added : _tweens).push_back(std::move(tween));
    return ref;
}

Tween& TweenManager::ScaleTo(SceneObject& target, Vec2 to, double duration) {
    KillTweensOf(&target);
    return Add(std::make_unique<ScaleTween>(target, to, duration));
}

Sequence& TweenManager::NewSequence() { return static_cast<Sequence&>(Add(std::make_unique<Sequence>())); }

void TweenManager::KillTweensOf(const SceneObject* target) {
    for (auto& t : _tweens)
        if (t->Target() == target) t->Kill();
    for (auto& t : _added)
        if (t->Target() == target) t->Kill();
}

bool TweenManager::AnyNonAmbient() const {
    if (!_added.empty()) return true;
    for (const auto& t : _tweens)
        if (!t->_killed && !t->_finished && !t->Ambient()) return true;
    return false;
}

void TweenManager::StepOne(Tween& t, double dt) {
    t._unshown = false;  // the step shows it
    double left = t.Step(dt);
    // A pass that ended may start the next loop with the time left over.
    while (left >= 0 && !t._killed) {
        ++t._pass;
        if (t._loops >= 0 && t._pass >= t._loops) {
            t._finished = true;
            if (t._onComplete) t._onComplete();
            break;
        }
        t.Restart(t._yoyo && t._pass % 2 == 1);
        if (t.Duration() <= 0) break;
        left = t.Step(left);
    }
}

void TweenManager::EndPass() {
    _updating = false;
    std::erase_if(_tweens, [](const auto& t) { return t->_killed || t->_finished; });
    for (auto& t : _added) _tweens.push_back(std::move(t));
    _added.clear();
}

void TweenManager::Update(double scaledDelta, double unscaledDelta) {
    _updating = true;
    for (size_t i = 0; i < _tweens.size(); ++i) {
        Tween& t = *_tweens[i];
        if (t._killed || t._finished) continue;
        StepOne(t, t._unscaledTime ? unscaledDelta : scaledDelta);
    }
    EndPass();
}

void TweenManager::SkipFrames(int64_t frames, double scaledDelta, double unscaledDelta, bool show) {
    _updating = true;
    for (size_t i = 0; i < _tweens.size(); ++i) {
        Tween& t = *_tweens[i];
        const double dt = t._unscaledTime ? unscaledDelta : scaledDelta;
        // Only the time moves in frames that end no pass (each frame's Step would show a scale
        // that the next one replaces); a frame that ends one is stepped as a frame steps it.
        for (int64_t left = frames; left > 0 && !t._killed && !t._finished;) {
            left -= t.AdvanceQuietly(left, dt);
            if (left == 0) break;
            StepOne(t, dt);
            --left;
        }
        if (t._killed || t._finished) continue;
        if (show) t.Show();
        t._unshown = !show;
    }
    EndPass();
}

}  // namespace Engine
