// The window's keyboard mapping: SDL's keys, with their modifiers, as the game's keys.
#include <gtest/gtest.h>

#include "app/KeyboardKeys.h"

namespace Velmora::App {
namespace {

// Position and letter are separate arguments so that a case can make them disagree, as another
// keyboard layout does. The braces zero whatever field is not set here.
SDL_Keysym Sym(SDL_Scancode code, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
    SDL_Keysym k{};
    k.scancode = code;
    k.sym = sym;
    k.mod = mod;
    return k;
}

TEST(KeyboardKeys, SdlKeysBecomeTheGamesKeysAndDesktopShortcutsPassBy) {
    // An empty `game` means the mapping must leave the key alone; `what` only labels a failure.
    struct Case {
        SDL_Keysym key;
        std::optional<Key> game;
        const char* what;
    };
    // The cases where position and letter disagree show which of the two decides. SDL_SCANCODE_A
    // with SDLK_q still gives Key::A, so A goes by position. SDLK_m on the semicolon's position
    // gives Key::M, while M's own position with a comma gives nothing, so M goes by letter. Ctrl
    // takes A away from the game but leaves Escape.
    const Case cases[] = {
        {Sym(SDL_SCANCODE_TAB, SDLK_TAB), Key::Tab, "Tab"},
        {Sym(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT), Key::ShiftTab, "Shift+Tab"},
        {Sym(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LALT), std::nullopt, "Alt+Tab is the desktop's"},
        {Sym(SDL_SCANCODE_RETURN, SDLK_RETURN), Key::Enter, "Enter"},
        {Sym(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER), Key::Enter, "the keypad's Enter"},
        {Sym(SDL_SCANCODE_SPACE, SDLK_SPACE), Key::Space, "Space"},
        {Sym(SDL_SCANCODE_UP, SDLK_UP), Key::Up, "Up"},
        {Sym(SDL_SCANCODE_DOWN, SDLK_DOWN), Key::Down, "Down"},
        {Sym(SDL_SCANCODE_LEFT, SDLK_LEFT), Key::Left, "Left"},
        {Sym(SDL_SCANCODE_RIGHT, SDLK_RIGHT), Key::Right, "Right"},
        {Sym(SDL_SCANCODE_A, SDLK_q), Key::A, "A by position (q on AZERTY)"},
        {Sym(SDL_SCANCODE_D, SDLK_d), Key::D, "D"},
        {Sym(SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL), std::nullopt, "Ctrl+A"},
        {Sym(SDL_SCANCODE_SEMICOLON, SDLK_m), Key::M, "M by letter (AZERTY's M)"},
        {Sym(SDL_SCANCODE_M, SDLK_COMMA), std::nullopt, "not M where the layout puts another letter"},
        {Sym(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), Key::Escape, "Escape"},
        {Sym(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_LCTRL), Key::Escape, "Escape with anything"},
        {Sym(SDL_SCANCODE_AC_BACK, SDLK_AC_BACK), Key::Escape, "a phone's back key"},
        {Sym(SDL_SCANCODE_F12, SDLK_F12), std::nullopt, "F12 is the window's"},
        {Sym(SDL_SCANCODE_B, SDLK_b), std::nullopt, "a key the game does not use"},
    };
    // EXPECT rather than ASSERT, so one wrong key does not hide the cases after it.
    for (const auto& c : cases) EXPECT_EQ(KeyOf(c.key), c.game) << c.what;
}

}  // namespace
}  // namespace Velmora::App
