// The small widgets: captions, the button press, progress colours, the version, links, the backdrop.
#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "game/Background.h"
#include "game/ButtonComponent.h"
#include "game/ClickableButton.h"
#include "game/GameVersionText.h"
#include "game/ProgressBarColorChanger.h"
#include "game/WebLinkButton.h"

namespace Velmora {
namespace {
void RequireOnObject(bool present, const char* what) {
    if (!present) throw Engine::FieldError(std::string("needs a ") + what + " on its own object");
}
}  // namespace

// --- ButtonComponent ---

void ButtonComponent::CheckFields() const {
    if (text) return;
    RequireOnObject(Object().GetComponentInChildren<Engine::Text>(true) != nullptr, "caption text among its children");
}

Engine::Text& ButtonComponent::Caption() {
    if (!text) {
        for (const auto& child : Object().Children())
            if (auto* t = child->GetComponentInChildren<Engine::Text>(true)) {
                text = t;
                break;
            }
        if (!text) throw std::logic_error("button " + Object().Path() + " has no caption text");
    }
    return *text.Get();
}

std::string ButtonComponent::Text() { return Caption().text; }
void ButtonComponent::SetText(const std::string& value) { Caption().text = value; }

void ButtonComponent::SetAffordable(bool affordable) {
    if (affordable == _affordable) return;
    Engine::Image* image = GetComponent<Engine::Image>();
    Engine::Text& caption = Caption();
    if (!affordable) {
        _imageColor = image ? image->color : Engine::Color::White();
        _textColor = caption.color;
        _disabledColor = disabledColor;
        if (image) image->color = unaffordableColor;
        caption.color = unaffordableTextColor;
        disabledColor = Engine::Color::White();  // the look above is the whole of it: no fading
    } else {
        if (image) image->color = _imageColor;
        caption.color = _textColor;
        disabledColor = _disabledColor;
    }
    if (lock) lock->Object().SetActive(!affordable);
    _affordable = affordable;
}

void ButtonComponent::Dump(nlohmann::json& out) const {
    Button::Dump(out);
    out["affordable"] = _affordable;
}

// --- ClickableButton ---

void ClickableButton::OnPointerDown(const Engine::PointerEvent&) {
    if (_button->Interactable()) Rt().Tweens().ScaleTo(Object(), {PRESSED_SCALE, PRESSED_SCALE}, SECONDS);
}

void ClickableButton::OnPointerUp(const Engine::PointerEvent&) {
    // Always back to full size: a button switched off while held must not stay small.
    Rt().Tweens().ScaleTo(Object(), {1, 1}, SECONDS);
}

// --- ProgressBarColorChanger ---

void ProgressBarColorChanger::CheckFields() const {
    if (_slider && !_slider->fillImage) throw Engine::FieldError("its slider has no fill image to colour");
}

void ProgressBarColorChanger::Start() {
    // Coloured as the value changes too, so the frame after a change has nothing left to do and
    // headless runs can leap over it.
    _slider->OnValueChanged.Subscribe(this, [this](float) { Recolour(); });
    Recolour();
}

void ProgressBarColorChanger::OnDestroy() {
    if (_slider && !_slider->Destroyed()) _slider->OnValueChanged.UnsubscribeAll(this);
}

Engine::Color ProgressBarColorChanger::Mix(const Engine::Color& from, const Engine::Color& to, float value, float maxValue) {
    const float factor = maxValue > 0 ? std::clamp(value / maxValue, 0.0f, 1.0f) : 0.0f;
    return {from.r + factor * (to.r - from.r), from.g + factor * (to.g - from.g), from.b + factor * (to.b - from.b),
            from.a + factor * (to.a - from.a)};
}

bool ProgressBarColorChanger::CanSkipFrames() const {
    return _slider && _slider->fillImage->color == Mix(_from, _to, _slider->Value(), _slider->maxValue);
}

void ProgressBarColorChanger::FixedUpdate() { Recolour(); }

void ProgressBarColorChanger::Recolour() { _slider->fillImage->color = Mix(_from, _to, _slider->Value(), _slider->maxValue); }

// --- GameVersionText ---


void GameVersionText::Awake() { _text->text = Rt().Version(); }

// --- WebLinkButton ---

void WebLinkButton::CheckFields() const {
    // The runtime opens web addresses only.
    const std::string address = AddressOf(_url);
    if (_url.empty() || (address.rfind("https://", 0) != 0 && address.rfind("http://", 0) != 0))
        throw Engine::FieldError("_url must be a web address (https://...), got \"" + _url + "\"");
}

std::string WebLinkButton::AddressOf(const std::string& url) {
    // A scheme is letters, digits, "+", "-" and "." up to the first ":", starting with a letter;
    // "example.com:8080" has a port there, not a scheme.
    const size_t colon = url.find(':');
    if (colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(url[0]))) {
        const bool schemeChars = std::all_of(url.begin(), url.begin() + static_cast<long>(colon), [](unsigned char c) {
            return std::isalnum(c) || c == '+' || c == '-' || c == '.';
        });
        const std::string rest = url.substr(colon + 1);
        const size_t portEnd = rest.find_first_not_of("0123456789");
        const bool port = !rest.empty() && portEnd != 0 && (portEnd == std::string::npos || rest[portEnd] == '/');
        if (schemeChars && !port) return url;
    }
    return "https://" + url;
}

void WebLinkButton::Open() {
    const std::string address = AddressOf(_url);
    if (!Rt().OpenURL(address)) Engine::Log::Write("Could not open " + address);
}

// --- Background ---

void Background::Start() {
    const Engine::Vec2 to{Object().transform.scale.x * SCALE, Object().transform.scale.y * SCALE};
    auto& breath = Rt().Tweens().NewSequence();
    auto grow = std::make_unique<Engine::ScaleTween>(Object(), to, SECONDS);
    grow->SetEase(Engine::Ease::Linear);
    breath.Append(std::move(grow));
    breath.SetLoops(-1, true);
    // Only looks: headless runs may leap over the frames it alone would keep running.
    breath.SetAmbient();
}

}  // namespace Velmora
