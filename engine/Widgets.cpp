// Widget behaviour that is part of the data: clicks, values, sound requests, animation states.
#include "engine/Widgets.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/Runtime.h"

namespace Engine {

// Binds widget members to named data fields and carries out clicks, value changes, sound requests
// and state-driven animation. A toggle or slider stores its new value before raising its event, so
// handlers read the new state. Sounds are only queued here, for a backend to take. On each update
// an animator takes at most one transition; without one it moves the clip time on, fires the
// events it passed and poses the targets. Its cached conditions and track targets hold for one
// state, one set of parameters and one scene structure, so code that changes these has to
// invalidate them.
const FieldCodec<TextAlign>::Table& FieldCodec<TextAlign>::Names() {
    static const Table names = {{"UpperLeft", TextAlign::UpperLeft},     {"UpperCenter", TextAlign::UpperCenter},
                                {"UpperRight", TextAlign::UpperRight},   {"MiddleLeft", TextAlign::MiddleLeft},
                                {"MiddleCenter", TextAlign::MiddleCenter}, {"MiddleRight", TextAlign::MiddleRight},
                                {"LowerLeft", TextAlign::LowerLeft},     {"LowerCenter", TextAlign::LowerCenter},
                                {"LowerRight", TextAlign::LowerRight}};
    return names;
}

// The table is built on the first call and shared afterwards. An enumerator added to FillMethod
// needs an entry here, or the codec has no name for it.
const FieldCodec<FillMethod>::Table& FieldCodec<FillMethod>::Names() {
    static const Table names = {{"None", FillMethod::None},
                                {"Horizontal", FillMethod::Horizontal},
                                {"Vertical", FillMethod::Vertical},
                                {"Radial360", FillMethod::Radial360}};
    return names;
}

void Text::DeclareFields(Fields& f) {
    f.Value("text", text);
    f.Value("fontSize", fontSize);
    f.Value("color", color);
    f.Value("alignment", alignment);
    f.Value("bold", bold);
    f.Value("wrap", wrap);
    f.Value("richText", richText);
    f.Value("clipLines", clipLines);
    f.Value("raycastTarget", raycastTarget);
}

void Image::DeclareFields(Fields& f) {
    f.Sprite("sprite", sprite);
    f.Value("color", color);
    f.Value("fillMethod", fillMethod);
    f.Value("fillAmount", fillAmount);
    f.Value("preserveAspect", preserveAspect);
    f.Value("raycastTarget", raycastTarget);
}

void Button::DeclareFields(Fields& f) {
    f.Value("interactable", _interactable);
    f.Value("normalColor", normalColor);
    f.Value("pressedColor", pressedColor);
    f.Value("disabledColor", disabledColor);
    f.Action("onClick", OnClick);
    f.Operation("Click", [this] { Click(); });
}

// Only the change from off to on restarts the ready time. Setting true again leaves it alone, so
// repeated calls do not keep pushing the tap guard forward.
void Button::SetInteractable(bool v) {
    if (v && !_interactable) _readySince = Rt().RealTime();
    _interactable = v;
}

void Button::OnEnable() { _readySince = Rt().RealTime(); }

// Pointer clicks and the "Click" operation both come through here, so they obey the same checks.
// False means that no handler was called.
bool Button::Click() {
    if (!_interactable || !IsActiveAndEnabled()) return false;
    OnClick.Raise();
    return true;
}


// The early return also ends recursion: a handler that sets the same value again raises nothing.
void Toggle::SetIsOn(bool on) {
    if (_isOn == on) return;
    _isOn = on;
    OnValueChanged.Raise(on);
}

void Toggle::SetInteractable(bool v) {
    if (v && !_interactable) _readySince = Rt().RealTime();
    _interactable = v;
}

void Toggle::OnEnable() { _readySince = Rt().RealTime(); }

// The fields are bound straight to the private members, so a value written through them does not
// pass SetIsOn and raises no event.
void Toggle::DeclareFields(Fields& f) {
    f.Value("isOn", _isOn);
    f.Value("interactable", _interactable);
    f.Object("checkmark", checkmark);
}

// minValue must not exceed maxValue, as std::clamp requires. On a 0 to 100 slider, 130 is stored
// as 100; a second 130 finds no change and raises nothing.
void Slider::SetValue(float v) {
    v = std::clamp(v, minValue, maxValue);
    const bool changed = v != _value;
    _value = v;
    // Runs even when the value is unchanged, because the range or the linked parts may have
    // changed since the last call.
    ShowValue();
    if (changed) OnValueChanged.Raise(v);
}

void Slider::ShowValue() {
    if (auto* image = fillImage.Get()) image->fillAmount = NormalizedValue();
    // Both horizontal anchors get the same fraction, so the handle is pinned to a point instead of
    // stretching: 25 on a 0 to 100 slider puts both at 0.25.
    if (SceneObject* part = handle.Get()) part->transform.anchorMin.x = part->transform.anchorMax.x = NormalizedValue();
}

// x must be in the same coordinates as ScreenRect. With the rectangle starting at 100 and 200
// wide, x = 150 is a quarter across and gives 25 on a 0 to 100 slider. A finger beyond either edge
// gives that end's value.
void Slider::Follow(float x) {
    if (!interactable) return;
    const Rect r = Rt().ScreenRect(Object());
    // Written as a negation so that a NaN width is turned away together with zero and negative
    // ones, before the division.
    if (!(r.w > 0)) return;
    SetValue(minValue + std::clamp((x - r.x) / r.w, 0.0f, 1.0f) * (maxValue - minValue));
}

void Slider::DeclareFields(Fields& f) {
    f.Value("minValue", minValue);
    f.Value("maxValue", maxValue);
    f.Value("value", _value);
    f.Value("interactable", interactable);
    f.Ref("fillImage", fillImage);
    f.Object("handle", handle);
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

// _playing records what was asked, not what is heard: only Stop clears it. Without a clip the call
// changes nothing, not even that flag.
void AudioSource::Play() {
    if (!clip) return;
    _playing = true;
    Queue({Request::Play, clip, volume});
    Remember("play " + clip->path);
}

// Leaves _playing alone, since that flag follows the current clip only. The scale multiplies the
// source's volume: 0.5 with a scale of 0.5 queues 0.25.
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

void AudioSource::DeclareFields(Fields& f) {
    f.Asset("clip", clip);
    f.Value("volume", volume);
    f.Value("loop", loop);
}

void AudioSource::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["clip"] = clip ? clip->path : "";
    out["playing"] = _playing;
    out["history"] = _history;
}

void Camera::DeclareFields(Fields& f) {
    f.Value("orthographicSize", orthographicSize);
    f.Value("background", background);
    f.Value("landscapeMarginMin", landscapeMarginMin);
    f.Value("landscapeMarginMax", landscapeMarginMax);
    f.Value("landscapeFit", landscapeFit);
}

// A parameter that was never set reads as false and is not added to the map, so an IfNot condition
// on it holds.
bool Animator::GetBool(const std::string& name) const {
    auto it = _bools.find(name);
    return it != _bools.end() && it->second;
}

// The result points into the controller's own list, so it is valid only while that controller
// lives. If two states share a name, the first wins.
const AnimationClip* Animator::Clip(const std::string& name) const {
    if (!controller) return nullptr;
    for (const auto& c : controller->states)
        if (c.name == name) return &c;
    return nullptr;
}

void Animator::DeclareFields(Fields& f) {
    f.Asset("controller", controller).Required();
    f.Value("unscaledTime", unscaledTime);
}

// Throws on the first track or event that the scene cannot serve, so that bad data is reported by
// name; Apply merely skips a track whose target is missing.
void Animator::CheckFields() const {
    if (!controller) return;
    for (const auto& clip : controller->states) {
        for (const auto& track : clip.tracks) {
            SceneObject* target = track.target.empty() ? &Object() : Object().FindPath(track.target);
            if (!target) throw FieldError("state " + clip.name + " animates " + track.target + ", which is not below " + Object().Path());
            // Fill and Sprite tracks need an Image, while a Colour track also accepts a Text,
            // matching the fallback in Apply.
            if ((track.property == AnimationTrack::Colour || track.property == AnimationTrack::Fill ||
                 track.property == AnimationTrack::Sprite) &&
                !target->GetComponent<Image>() && !(track.property == AnimationTrack::Colour && target->GetComponent<Text>()))
                throw FieldError("state " + clip.name + " animates the picture of " + target->Path() + ", which has no Image");
        }
        for (const auto& e : clip.events) {
            bool found = false;
            // One component that declares the operation is enough, although Fire passes the name
            // to all the components of the object.
            for (const auto& c : Object().Components()) found = found || c->HasOperation(e.name);
            if (!found) throw FieldError("state " + clip.name + " calls " + e.name + ", which no component of " + Object().Path() + " declares");
        }
    }
}

void Animator::Start() {
    if (controller && _state.empty()) Enter(controller->defaultState);
}

void Animator::Fire(const std::string& name) const {
    for (auto* c : Object().GetComponents<SceneComponent>()) c->InvokeOperation(name);
}

// The cached targets are matched to tracks by index, so they must go before Apply poses the new
// clip at time 0. A name without a clip leaves _clip null, and nothing is posed or fired. Events
// at time 0 belong here because Advance fires only those later than its starting time; the state
// check stops the rest once one of them has led to another state.
void Animator::Enter(const std::string& state) {
    _state = state;
    _clip = Clip(state);
    _time = 0;
    _conditionsKnown = false;
    _targets.clear();
    Apply();
    // Events authored at time 0 fire on entry.
    if (const AnimationClip* clip = _clip)
        for (const auto& e : clip->events)
            if (e.time <= 0 && _state == state) Fire(e.name);
}

namespace {
// The keys around a moment and how far between them it lies.
template <class Key>
std::pair<const Key*, const Key*> Around(const std::vector<Key>& keys, double t, float& k) {
    k = 0;
    // The track must have at least one key. Up to the first key's time, that key stands alone with
    // k = 0.
    if (t <= keys.front().time) return {&keys.front(), &keys.front()};
    for (size_t i = 0; i + 1 < keys.size(); ++i)
        if (t < keys[i + 1].time) {
            const double span = keys[i + 1].time - keys[i].time;
            // With keys at 1 and 3, a time of 1.5 gives k = 0.25.
            k = span > 0 ? static_cast<float>(std::clamp((t - keys[i].time) / span, 0.0, 1.0)) : 1;
            return {&keys[i], &keys[i + 1]};
        }
    // Past the last key its value is held, which is how a clip that does not loop keeps its final
    // pose.
    return {&keys.back(), &keys.back()};
}
}  // namespace

void Animator::Apply() {
    const AnimationClip* clip = _clip;
    if (!clip) return;
    const Runtime& rt = Rt();
    for (size_t i = 0; i < clip->tracks.size(); ++i) {
        // Again after a change of the scenes, also one made by a track before this one.
        if (_targets.size() != clip->tracks.size() || _targetsStructure != rt.Structure()) {
            _targets.clear();
            for (const auto& track : clip->tracks) {
                SceneObject* target = track.target.empty() ? &Object() : Object().FindPath(track.target);
                _targets.push_back({target, target ? target->GetComponent<Image>() : nullptr,
                                    target ? target->GetComponent<Text>() : nullptr});
            }
            _targetsStructure = rt.Structure();
        }
        const auto& track = clip->tracks[i];
        const TrackTarget& cached = _targets[i];
        SceneObject* target = cached.object;
        // A missing target still has its slot in the list, so the later indices keep matching
        // their tracks.
        if (!target) continue;
        Image* image = cached.image;
        float k = 0;
        auto [a, b] = Around(track.keys, _time, k);
        switch (track.property) {
            case AnimationTrack::Scale: target->transform.scale = a->vec + (b->vec - a->vec) * k; break;
            case AnimationTrack::Position: target->transform.position = a->vec + (b->vec - a->vec) * k; break;
            case AnimationTrack::Colour: {
                const Color c{a->color.r + (b->color.r - a->color.r) * k, a->color.g + (b->color.g - a->color.g) * k,
                              a->color.b + (b->color.b - a->color.b) * k, a->color.a + (b->color.a - a->color.a) * k};
                if (image) image->color = c;
                else if (Text* text = cached.text) text->color = c;
                break;
            }
            case AnimationTrack::Fill:
                if (image) image->fillAmount = a->number + (b->number - a->number) * k;
                break;
            // Steps: the last key at or before the moment.
            case AnimationTrack::Sprite:
                // Between two keys k is below 1 and the earlier key holds; rounding to float can
                // bring it to 1 just before the next. The comparison avoids copying the string on
                // frames where the sprite stays the same.
                if (image && image->sprite != (k >= 1 ? b : a)->text) image->sprite = (k >= 1 ? b : a)->text;
                break;
            case AnimationTrack::Visible:
                // A Visible track aimed at the animator's own object has no effect.
                if (target != &Object()) target->SetActive((k >= 1 ? b : a)->flag);
                break;
        }
    }
}

void Animator::Advance(double dt) {
    const AnimationClip* clip = _clip;
    if (!clip) return;
    const double before = _time;
    _time += dt;
    // The window leaves out its start and includes its end, so an event at 0.5 fires once when
    // time goes from 0.48 to 0.5 and not again on the next step.
    for (const auto& e : clip->events)
        if (e.time > before && e.time <= _time && _clip == clip) Fire(e.name);
    if (_clip != clip) return;  // an event moved the animator on
    // The remainder is kept so that the loop does not lose time: a length of 2 reached at 2.03
    // goes on from 0.03. Without a loop the time runs on past the length, which clip-end
    // transitions rely on.
    if (clip->loop && clip->length > 0 && _time >= clip->length) _time = std::fmod(_time, clip->length);
    Apply();
}

// Candidates keep the authored order, which Update uses as priority, and point into the
// controller's transitions. A transition without conditions counts as holding.
void Animator::CheckConditions() const {
    if (_conditionsKnown) return;
    _conditionsKnown = true;
    _candidates.clear();
    if (!controller) return;
    for (const auto& t : controller->transitions) {
        if (!t.from.empty() && t.from != _state) continue;
        // A transition from any state into the current one is dropped, or it would restart the
        // state on every update while its conditions held. One that names the current state as its
        // source may still re-enter it.
        if (t.to == _state && t.from.empty()) continue;
        bool ok = true;
        for (const auto& c : t.conditions) {
            if (c.kind == AnimatorCondition::Trigger) ok = ok && _triggers.count(c.parameter);
            else ok = ok && (GetBool(c.parameter) == (c.kind == AnimatorCondition::If));
        }
        _candidates.push_back({&t, ok});
    }
}

bool Animator::CanSkipFrames() const {
    if (!controller) return true;
    const AnimationClip* clip = _clip;
    if (_state.empty() || !clip || !clip->events.empty()) return false;
    CheckConditions();
    for (const Candidate& c : _candidates) {
        // A looping clip of positive length wraps before its end is ever seen, so a clip-end
        // transition cannot fire from it. With any other clip the end could fall within the
        // skipped frames.
        if (c.transition->onClipEnd && (!clip->loop || clip->length <= 0)) return false;
        if (c.conditionsHold) return false;
    }
    return true;
}

void Animator::SkipFrames(int64_t frames) {
    const AnimationClip* clip = _clip;
    if (!clip) return;
    // Advance's arithmetic frame by frame (a clip that may be leapt over has no events), and
    // the clip shown once, where the last of those frames leaves it.
    const double dt = unscaledTime ? Rt().UnscaledDeltaTime() : Rt().DeltaTime();
    const bool wraps = clip->loop && clip->length > 0;
    double time = _time;
    for (int64_t i = 0; i < frames; ++i) {
        // Added frame by frame because a single multiplication would round differently and leave a
        // skipped run at a slightly different time from one that was played through.
        time += dt;
        if (wraps && time >= clip->length) time = std::fmod(time, clip->length);
    }
    _time = time;
    Apply();
}

void Animator::Update() {
    if (!controller) return;
    if (_state.empty()) Enter(controller->defaultState);
    // Has to follow the entry into the default state, which discards the earlier candidates.
    CheckConditions();
    for (const Candidate& c : _candidates) {
        if (!c.conditionsHold) continue;
        const AnimatorTransition& t = *c.transition;
        // Without a clip there is no end to reach, so such a transition waits. With a length of
        // 0.5 it also waits at 0.48.
        if (t.onClipEnd && (!_clip || _time < _clip->length)) continue;
        // Only the transition that is taken uses up its triggers; others stay set until a later
        // transition takes them or they are reset.
        for (const auto& cond : t.conditions)
            if (cond.kind == AnimatorCondition::Trigger) _triggers.erase(cond.parameter);
        Enter(t.to);
        // Entering makes the candidate list stale, so the loop must not go on. The new state also
        // stays at time 0 for this update, as Advance is not reached.
        return;
    }
    Advance(unscaledTime ? Rt().UnscaledDeltaTime() : Rt().DeltaTime());
}

void Animator::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["state"] = _state;
    out["time"] = _time;
    out["bools"] = _bools;
}

}  // namespace Engine
