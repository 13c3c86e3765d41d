// The text field's frame and caret.
#include "platform/sdl/TextFieldLook.h"

#include <algorithm>

#include "engine/TextField.h"
#include "engine/Widgets.h"

namespace Velmora::Platform::Sdl {
namespace {
// The settings' accent (the sliders' fill) and the quiet lilac of their labels.
constexpr Engine::Color kFocusFrame = Engine::Color::Rgb(138, 108, 240);
constexpr Engine::Color kRestFrame = Engine::Color::Rgb(154, 144, 192, 90);
constexpr Engine::Color kCaret = Engine::Color::Rgb(236, 232, 255);
}  // namespace

std::vector<LookRect> TextFieldFrame(const Engine::TextField& field, const SDL_FRect& d, float s) {
    // An underline inside the rounded ends: thin and quiet while the field waits, the accent
    // and thicker while it has the focus.
    const bool focused = field.Focused();
    const float inset = std::min(14.0f * s, d.w / 4);
    const float t = std::max(1.0f, (focused ? 3.0f : 1.5f) * s);
    const float bottom = d.y + d.h - std::max(1.0f, 6.0f * s);
    return {{{d.x + inset, bottom - t, d.w - 2 * inset, t}, focused ? kFocusFrame : kRestFrame}};
}

bool ShowsFocusedField(const Engine::SceneObject& o, const Engine::Text* text, const Engine::SceneObject* focus) {
    if (!text || !focus || o.Parent() != focus) return false;
    const auto* field = o.Parent()->GetComponent<Engine::TextField>();
    return field && field->IsActiveAndEnabled() && field->textComponent.Get() == text && field->Focused();
}

LookRect TextFieldCaret(const SDL_FRect& d, float textEnd, float s) {
    const float h = std::min(d.h, 30.0f * s);
    return {{textEnd + 2 * s, d.y + (d.h - h) / 2, std::max(1.0f, 2.5f * s), h}, kCaret};
}

}  // namespace Velmora::Platform::Sdl
