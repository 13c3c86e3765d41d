// Widget behaviour that is part of the data: clicks, values, sound requests, animation states.
#include "engine/Widgets.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/Runtime.h"

namespace Engine {
namespace {
nlohmann::json ColorJson(const Color& c) { return {c.r, c.g, c.b, c.a}; }
}  // namespace

void Text::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["text"] = text;
    out["fontSize"] = fontSize;
    out["color"] = ColorJson(color);
}

void Image::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["sprite"] = sprite;
    out["color"] = ColorJson(color);
    out["fillAmount"] = fillAmount;
}

bool Button::Click() {
    if (!_interactable || !IsActiveAndEnabled()) return false;
    OnClick.Raise();
    return true;
}

void Button::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["interactable"] = _interactable;
}

void Toggle::SetIsOn(bool on) {
    if (_isOn == on) return;
    _isOn = on;
    OnValueChanged.Raise(on);
}

void Toggle::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["isOn"] = _isOn;
    out["interactable"] = _interactable;
}

void Slider::SetValue(float v) {
    v = std::clamp(v, minValue, maxValue);
    if (v == _value) return;
    _value = v;
    OnValueChanged.Raise(v);
}

void Slider::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["value"] = _value;
    out["min"] = minValue;
    out["max"] = maxValue;
}

void AudioSource::Remember(std::string line) {
    _history.push_back(std::move(line));
    if (_history.size() > 64) _history.pop_front();
}

// Without an audio backend (headless runs) nobody drains the requests: keep only the newest.
void AudioSource::Queue(Request r) {
    if (_requests.size() >= 64) _requests.erase(_requests.begin());
    _requests.push_back(std::move(r));
}

void AudioSource::Play() {
    if (!clip) return;
    _playing = true;
    Queue({Request::Play, clip, volume});
    Remember("play " + clip->path);
}

void AudioSource::PlayOneShot(AudioClipRef c, float volumeScale) {
    if (!c) return;
    Queue({Request::PlayOneShot, c, volume * volumeScale});
    Remember("oneshot " + c->path);
}

void AudioSource::Stop() {
    _playing = false;
    Queue({Request::Stop, nullptr, 0});
    Remember("stop");
}

void AudioSource::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["clip"] = clip ? clip->path : "";
    out["playing"] = _playing;
    out["history"] = _history;
}

void Camera::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["orthographicSize"] = orthographicSize;
}

bool Animator::GetBool(const std::string& name) const {
    auto it = _bools.find(name);
    return it != _bools.end() && it->second;
}

const AnimationClip* Animator::Clip(const std::string& name) const {
    if (!controller) return nullptr;
    for (const auto& c : controller->states)
        if (c.name == name) return &c;
    return nullptr;
}

void Animator::Start() {
    if (controller && _state.empty()) Enter(controller->defaultState);
}

void Animator::Enter(const std::string& state) {
    _state = state;
    _time = 0;
    Apply();
    // Events authored at time 0 fire on entry.
    if (const AnimationClip* clip = Clip(_state))
        for (const auto& e : clip->events)
            if (e.time <= 0)
                for (auto* c : Object().GetComponents<SceneComponent>()) c->InvokeAnimationEvent(e.name);
}

void Animator::Apply() const {
    const AnimationClip* clip = Clip(_state);
    if (!clip) return;
    if (!clip->scaleKeys.empty()) {
        const auto& keys = clip->scaleKeys;
        Vec2 s = keys.back().scale;
        for (size_t i = 0; i + 1 < keys.size(); ++i)
            if (_time < keys[i + 1].time) {
                const double span = keys[i + 1].time - keys[i].time;
                const float k = span > 0 ? static_cast<float>(std::clamp((_time - keys[i].time) / span, 0.0, 1.0)) : 1;
                s = keys[i].scale + (keys[i + 1].scale - keys[i].scale) * k;
                break;
            }
        if (_time < keys.front().time) s = keys.front().scale;
        Object().transform.scale = s;
    }
    if (!clip->spriteKeys.empty())
        if (auto* image = Object().GetComponent<Image>()) {
            for (const auto& k : clip->spriteKeys)
                if (k.time <= _time) image->sprite = k.sprite;
        }
}

void Animator::Advance(double dt) {
    const AnimationClip* clip = Clip(_state);
    if (!clip) return;
    const double before = _time;
    _time += dt;
    const std::string state = _state;
    for (const auto& e : clip->events)
        if (e.time > before && e.time <= _time && _state == state)
            for (auto* c : Object().GetComponents<SceneComponent>()) c->InvokeAnimationEvent(e.name);
    if (clip->loop && clip->length > 0 && _time >= clip->length) _time = std::fmod(_time, clip->length);
    Apply();
}

void Animator::Update() {
    if (!controller) return;
    if (_state.empty()) Enter(controller->defaultState);
    for (const auto& t : controller->transitions) {
        if (!t.from.empty() && t.from != _state) continue;
        if (t.to == _state && t.from.empty()) continue;
        if (t.onClipEnd) {
            const AnimationClip* clip = Clip(_state);
            if (!clip || _time < clip->length) continue;
        }
        bool ok = true;
        for (const auto& c : t.conditions) {
            if (c.kind == AnimatorCondition::Trigger) ok = ok && _triggers.count(c.parameter);
            else ok = ok && (GetBool(c.parameter) == (c.kind == AnimatorCondition::If));
        }
        if (!ok) continue;
        for (const auto& c : t.conditions)
            if (c.kind == AnimatorCondition::Trigger) _triggers.erase(c.parameter);
        Enter(t.to);
        return;
    }
    Advance(Rt().DeltaTime());
}

void Animator::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["state"] = _state;
    out["time"] = _time;
    out["bools"] = _bools;
}

}  // namespace Engine
