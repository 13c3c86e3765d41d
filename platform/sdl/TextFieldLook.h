// The text field's look: its frame and its caret, as rectangles the scene renderer fills.
#pragma once

#include <SDL_rect.h>

#include <vector>

#include "engine/Math.h"
#include "engine/Scene.h"

namespace Engine {
class Text;
class TextField;
}  // namespace Engine

namespace Velmora::Platform::Sdl {

struct LookRect {
    SDL_FRect rect;
    Engine::Color color;
};

// The field's marks over its background, inside its rectangle `d` (output pixels; `s` output
// pixels per canvas unit): an underline, quiet while the field waits, the accent colour and
// thicker while it has the focus.
std::vector<LookRect> TextFieldFrame(const Engine::TextField& field, const SDL_FRect& d, float s);
// Whether `text`, on object `o`, is what the text field with the focus (`focus`, the input's text
// focus, or null) shows its value through.
bool ShowsFocusedField(const Engine::SceneObject& o, const Engine::Text* text, const Engine::SceneObject* focus);
// The caret: a bar the height of a line, just after `textEnd` (where the text's last character
// ends), centred in the text's rectangle `d`.
LookRect TextFieldCaret(const SDL_FRect& d, float textEnd, float s);

}  // namespace Velmora::Platform::Sdl
