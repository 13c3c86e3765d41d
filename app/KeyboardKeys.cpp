// SDL's keys as the game's.
#include "app/KeyboardKeys.h"

namespace Velmora::App {

// Translates SDL key presses into game keys and tells which of those may act again while held;
// both functions are plain lookups without state.
std::optional<Key> KeyOf(const SDL_Keysym& key) {
    if (key.scancode == SDL_SCANCODE_ESCAPE || key.scancode == SDL_SCANCODE_AC_BACK) return Key::Escape;
    if (key.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) return std::nullopt;
    switch (key.scancode) {
        case SDL_SCANCODE_TAB: return (key.mod & KMOD_SHIFT) ? Key::ShiftTab : Key::Tab;
        case SDL_SCANCODE_SPACE: return Key::Space;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER: return Key::Enter;
        case SDL_SCANCODE_UP: return Key::Up;
        case SDL_SCANCODE_DOWN: return Key::Down;
        case SDL_SCANCODE_LEFT: return Key::Left;
        case SDL_SCANCODE_RIGHT: return Key::Right;
        case SDL_SCANCODE_A: return Key::A;
        case SDL_SCANCODE_D: return Key::D;
        default: break;
    }
    // Compared by sym, not scancode: on a French AZERTY layout M sits at the US semicolon's
    // position, whose scancode passes through the switch to reach this line.
    if (key.sym == SDLK_m) return Key::M;
    return std::nullopt;
}

bool Repeats(Key key) { return key == Key::Tab || key == Key::ShiftTab || key == Key::Up || key == Key::Down; }

}  // namespace Velmora::App
