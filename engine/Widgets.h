// Widgets as plain data on scene objects: the game writes them, the renderer draws them, tests
// read them. None of them draws or plays anything itself.
#pragma once

#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Event.h"
#include "engine/Fields.h"
#include "engine/Math.h"
#include "engine/Scene.h"

namespace Engine {

// A sound asset: a file under data/ and its length in seconds.
struct AudioClip {
    std::string path;
    double length = 0;
    bool operator==(const AudioClip&) const = default;
};
using AudioClipRef = std::shared_ptr<const AudioClip>;

enum class TextAlign { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };

// Text with the rich-text markup <b>, <size=N>, <color=#RRGGBB> and <color=name>.
class Text : public SceneComponent {
public:
    static constexpr const char* kType = "Text";
    std::string text;
    float fontSize = 28;
    Color color = Color::White();
    TextAlign alignment = TextAlign::MiddleCenter;
    bool bold = false;
    bool wrap = true;
    bool richText = true;
    // Lines that do not fit in the rectangle are left out instead of spilling over (a log that
    // grows from the bottom).
    bool clipLines = false;
    bool raycastTarget = false;
    bool WantsPointerEvents() const override { return raycastTarget; }
    void DeclareFields(Fields& f) override;
};

enum class FillMethod { None, Horizontal, Vertical, Radial360 };

// A picture (SVG or PNG under data/), tinted by its colour; an empty sprite draws a plain rectangle.
class Image : public SceneComponent {
public:
    static constexpr const char* kType = "Image";
    std::string sprite;
    Color color = Color::White();
    FillMethod fillMethod = FillMethod::None;
    float fillAmount = 1;  // 0..1 of the fill method
    bool preserveAspect = false;
    bool raycastTarget = false;  // takes pointer events, so nothing under it gets them
    bool WantsPointerEvents() const override { return raycastTarget; }
    void DeclareFields(Fields& f) override;
};

// A clickable control; the looks are sprites or tints of the Image on the same object.
class Button : public SceneComponent {
public:
    static constexpr const char* kType = "Button";
    Event<> OnClick;
    bool Interactable() const { return _interactable; }
    void SetInteractable(bool v);
    // When it last became able to take a tap, in the runtime's real time: its object switched on
    // or it made interactable (-infinity: not since it was made). The routing keeps a tap that
    // comes too soon after off it (Runtime::kTapGuardSeconds).
    double ReadySince() const { return _readySince; }
    bool Pressed() const { return _pressed; }
    Color normalColor = Color::White();
    Color pressedColor = Color::Rgb(200, 200, 200);
    Color disabledColor = Color::Rgb(200, 200, 200, 128);
    // Clicks the button as the player would: only when interactable and live.
    bool Click();

    bool WantsPointerEvents() const override { return true; }
    bool TakesFocus() const override { return _interactable; }
    void OnPointerDown(const PointerEvent&) override { _pressed = _interactable; }
    void OnPointerUp(const PointerEvent&) override { _pressed = false; }
    void OnPointerClick(const PointerEvent&) override { Click(); }
    void OnEnable() override;
    void OnDisable() override { _pressed = false; }
    void DeclareFields(Fields& f) override;

private:
    bool _interactable = true;
    bool _pressed = false;
    double _readySince = -std::numeric_limits<double>::infinity();
};

class Toggle : public SceneComponent {
public:
    static constexpr const char* kType = "Toggle";
    Event<bool> OnValueChanged;
    // The part shown only while it is on (none: the renderer draws a knob for the state).
    ObjectRef checkmark;
    bool IsOn() const { return _isOn; }
    // Raises OnValueChanged when the value changes.
    void SetIsOn(bool on);
    // Changes the value without raising the event (restoring state).
    void SetIsOnWithoutNotify(bool on) { _isOn = on; }
    bool Interactable() const { return _interactable; }
    void SetInteractable(bool v);
    // As Button's.
    double ReadySince() const { return _readySince; }
    bool WantsPointerEvents() const override { return true; }
    bool TakesFocus() const override { return _interactable; }
    void OnPointerClick(const PointerEvent&) override {
        if (_interactable) SetIsOn(!_isOn);
    }
    void OnEnable() override;
    void DeclareFields(Fields& f) override;

private:
    bool _isOn = false;
    bool _interactable = true;
    double _readySince = -std::numeric_limits<double>::infinity();
};

// A value in a range; when it has a fill image, the image's fill amount shows the value.
class Slider : public SceneComponent {
public:
    static constexpr const char* kType = "Slider";
    Event<float> OnValueChanged;
    float minValue = 0, maxValue = 1;
    bool interactable = false;
    Ref<Image> fillImage;
    // The part that rides on the value: anchored at the value's fraction of the slider's width
    // (none: an interactable slider shows a plain square there).
    ObjectRef handle;
    float Value() const { return _value; }
    // Clamped to [minValue, maxValue]; raises OnValueChanged when it changes.
    void SetValue(float v);
    float NormalizedValue() const { return maxValue > minValue ? (_value - minValue) / (maxValue - minValue) : 0; }
    void DeclareFields(Fields& f) override;
    // An interactable slider follows a pressed finger: its value from the finger's x across the
    // slider's rectangle, left edge the minimum, right edge the maximum.
    bool WantsPointerEvents() const override { return interactable; }
    // Focused, Left and Right move it by a twentieth of its range (5 on a 0 to 100 slider).
    bool TakesFocus() const override { return interactable; }
    void OnPointerDown(const PointerEvent& e) override { Follow(e.position.x); }
    void OnPointerMove(const PointerEvent& e) override { Follow(e.position.x); }
    // The fill and the handle show the value the scene file gave.
    void Awake() override { ShowValue(); }

private:
    void Follow(float x);
    void ShowValue();
    float _value = 0;
};

// Plays sounds. The audio backend (when there is one) drains the requests each frame.
class AudioSource : public SceneComponent {
public:
    static constexpr const char* kType = "AudioSource";
    struct Request {
        enum Kind { Play, PlayOneShot, Stop } kind;
        AudioClipRef clip;
        float volume;
    };
    AudioClipRef clip;
    float volume = 1;
    bool loop = false;
    void DeclareFields(Fields& f) override;
    // The current clip from the start (replacing what plays as the current clip).
    void Play();
    void PlayOneShot(AudioClipRef clip, float volumeScale = 1);
    // Stops the current clip and every one-shot sound.
    void Stop();
    bool IsPlaying() const { return _playing; }
    std::vector<Request> TakeRequests() { return std::exchange(_requests, {}); }
    // What was asked of it, newest last (bounded), for tests and the driver.
    const std::deque<std::string>& History() const { return _history; }
    void Dump(nlohmann::json& out) const override;

private:
    void Remember(std::string line);
    void Queue(Request r);
    std::vector<Request> _requests;
    std::deque<std::string> _history;
    bool _playing = false;
};

// The orthographic camera through which world objects are seen.
class Camera : public SceneComponent {
public:
    static constexpr const char* kType = "Camera";
    float orthographicSize = kCanvasSize.y / 2;  // half the visible height, in world units
    Color background = Color::Black();
    // On a landscape canvas the world is shown in the canvas less these margins (left and top,
    // right and bottom, canvas units), the camera's position at its centre, magnified so that
    // landscapeFit (world units; zero: no magnifying) just fits in it.
    Vec2 landscapeMarginMin, landscapeMarginMax;
    Vec2 landscapeFit;
    void DeclareFields(Fields& f) override;
};

// An animation set authored as data (data/animators/*.json): parameters, states with clips,
// transitions. A clip lasts `length` seconds, animates properties of its object (or of objects
// below it) along keys, and calls named operations of the object's components at authored moments.
struct AnimationTrack {
    enum Property { Scale, Position, Colour, Fill, Sprite, Visible } property = Scale;
    std::string target;  // a path below the animator's object; empty: the object itself
    struct Key {
        double time = 0;
        Vec2 vec;
        Color color;
        float number = 0;
        std::string text;
        bool flag = true;
    };
    std::vector<Key> keys;  // in time order
};

struct AnimationClip {
    struct EventKey { double time; std::string name; };
    std::string name;
    double length = 0;
    bool loop = false;
    std::vector<AnimationTrack> tracks;
    std::vector<EventKey> events;  // in time order
};

struct AnimatorCondition {
    enum Kind { If, IfNot, Trigger } kind;
    std::string parameter;
};

struct AnimatorTransition {
    std::string from;  // "" = any state
    std::string to;
    std::vector<AnimatorCondition> conditions;
    bool onClipEnd = false;  // also requires the current clip to have played to its end
};

struct AnimatorController {
    std::vector<AnimationClip> states;  // the state's name is its clip's name
    std::string defaultState;
    std::vector<AnimatorTransition> transitions;
    std::vector<std::pair<std::string, bool>> parameters;  // name, is a trigger
};

class Animator : public SceneComponent {
public:
    static constexpr const char* kType = "Animator";
    std::shared_ptr<const AnimatorController> controller;
    // Runs on real time: keeps going while the game stands still at time scale 0.
    bool unscaledTime = false;
    void SetBool(const std::string& name, bool value) {
        _bools[name] = value;
        _conditionsKnown = false;
    }
    bool GetBool(const std::string& name) const;
    void SetTrigger(const std::string& name) {
        _triggers[name] = true;
        _conditionsKnown = false;
    }
    void ResetTrigger(const std::string& name) {
        _triggers.erase(name);
        _conditionsKnown = false;
    }
    const std::string& CurrentState() const { return _state; }
    double StateTime() const { return _time; }
    void Start() override;
    void Update() override;
    // Settled: a clip without events loops (or has ended) and no transition can fire.
    bool CanSkipFrames() const override;
    bool AnimatesWhileSkipping() const override { return controller && !_state.empty(); }
    void SkipFrames(int64_t frames) override;
    void DeclareFields(Fields& f) override;
    void CheckFields() const override;
    void Dump(nlohmann::json& out) const override;

private:
    const AnimationClip* Clip(const std::string& name) const;
    void Enter(const std::string& state);
    void Advance(double dt);
    void Apply();
    void Fire(const std::string& name) const;
    // The transitions that may leave the current state, with whether their conditions hold
    // (worked out again only after a parameter changed or the state did).
    void CheckConditions() const;
    std::map<std::string, bool> _bools;
    std::map<std::string, bool> _triggers;
    std::string _state;
    const AnimationClip* _clip = nullptr;  // the current state's
    double _time = 0;
    struct Candidate {
        const AnimatorTransition* transition;
        bool conditionsHold;
    };
    mutable std::vector<Candidate> _candidates;
    mutable bool _conditionsKnown = false;
    // What the current clip's tracks animate, looked up again after the scenes changed.
    struct TrackTarget {
        SceneObject* object;
        Image* image;
        Text* text;
    };
    std::vector<TrackTarget> _targets;
    uint64_t _targetsStructure = 0;
};

template <>
struct FieldCodec<TextAlign> : EnumCodec<TextAlign> {
    static const Table& Names();
};
template <>
struct FieldCodec<FillMethod> : EnumCodec<FillMethod> {
    static const Table& Names();
};

}  // namespace Engine
