// Gamepads through SDL's GameController API with a virtual pad: plugged in while running, its
// buttons and left stick as the game's buttons (the driver's `button` presses those the same
// way: KeysOnlySessionTest), unplugged and plugged in again.
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "app/Gamepads.h"

namespace Velmora::App {
namespace {

class GamepadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    void TearDown() override {
        pads.CloseAll();
        if (virtualPad) SDL_JoystickClose(virtualPad);
        if (device >= 0) SDL_JoystickDetachVirtual(device);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        SDL_Quit();
    }
    // Every controller event queued so far, through the gamepads: the buttons they pressed.
    std::vector<PadButton> Drain() {
        SDL_GameControllerUpdate();
        std::vector<PadButton> out;
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (const auto b = pads.Handle(e)) out.push_back(*b);
        return out;
    }
    void Plug() {
        device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_GE(device, 0) << SDL_GetError();
        ASSERT_TRUE(SDL_IsGameController(device));
        Drain();
        ASSERT_EQ(pads.Count(), 1);
        // The test's own handle, to move the virtual pad's buttons and sticks.
        virtualPad = SDL_JoystickOpen(device);
        ASSERT_NE(virtualPad, nullptr) << SDL_GetError();
    }
    void Button(SDL_GameControllerButton b, bool down) {
        SDL_JoystickSetVirtualButton(virtualPad, b, down ? SDL_PRESSED : SDL_RELEASED);
    }
    void Axis(SDL_GameControllerAxis a, int v) { SDL_JoystickSetVirtualAxis(virtualPad, a, static_cast<Sint16>(v)); }

    Gamepads pads;
    int device = -1;
    SDL_Joystick* virtualPad = nullptr;
};

TEST_F(GamepadsTest, APadPluggedInWhileRunningPressesTheGamesButtonsUntilItIsUnplugged) {
    EXPECT_TRUE(Drain().empty());
    EXPECT_EQ(pads.Count(), 0);
    Plug();

    const std::pair<SDL_GameControllerButton, PadButton> table[] = {
        {SDL_CONTROLLER_BUTTON_A, PadButton::A},
        {SDL_CONTROLLER_BUTTON_B, PadButton::B},
        {SDL_CONTROLLER_BUTTON_START, PadButton::Start},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, PadButton::DpadUp},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PadButton::DpadDown},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PadButton::DpadLeft},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PadButton::DpadRight},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PadButton::LeftShoulder},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PadButton::RightShoulder},
    };
    for (const auto& [sdl, game] : table) {
        Button(sdl, true);
        EXPECT_EQ(Drain(), std::vector<PadButton>{game}) << SDL_GameControllerGetStringForButton(sdl);
        Button(sdl, false);
        EXPECT_TRUE(Drain().empty()) << "a release presses nothing";
    }
    Button(SDL_CONTROLLER_BUTTON_X, true);
    EXPECT_TRUE(Drain().empty()) << "a button the game does not use";
    Button(SDL_CONTROLLER_BUTTON_X, false);
    Drain();

    // The left stick: one press per push past half way, again only after it came back.
    const auto stick = [&](SDL_GameControllerAxis axis, int v) {
        Axis(axis, v);
        return Drain();
    };
    using Presses = std::vector<PadButton>;
    EXPECT_EQ(stick(SDL_CONTROLLER_AXIS_LEFTX, 20000), Presses{PadButton::DpadRight});
    EXPECT_EQ(stick(SDL_CONTROLLER_AXIS_LEFTX, 30000), Presses{});
    EXPECT_EQ(stick(SDL_CONTROLLER_AXIS_LEFTX, 12000), Presses{}) << "still held over";
    EXPECT_EQ(stick(SDL_CONTROLLER_AXIS_LEFTX, 2000), Presses{});
    EXPECT_EQ(stick(SDL_CONTROLLER_AXIS_LEFTX, 25000), Presses{PadButton::DpadRight});
    EXPECT_EQ(stick(SDL_CONTROLLER_AXIS_LEFTX, -25000), Presses{PadButton::DpadLeft}) << "flung over to the other side";
    EXPECT_EQ(stick(SDL_CONTROLLER_AXIS_LEFTX, 0), Presses{});
    EXPECT_EQ(stick(SDL_CONTROLLER_AXIS_LEFTY, -32768), Presses{PadButton::DpadUp});
    EXPECT_EQ(stick(SDL_CONTROLLER_AXIS_LEFTY, 0), Presses{});
    EXPECT_EQ(stick(SDL_CONTROLLER_AXIS_LEFTY, 32767), Presses{PadButton::DpadDown});
    EXPECT_EQ(stick(SDL_CONTROLLER_AXIS_RIGHTX, 32767), Presses{}) << "the right stick moves nothing";

    // Unplugged: closed, and plugged in again it works again.
    SDL_JoystickClose(virtualPad);
    virtualPad = nullptr;
    ASSERT_EQ(SDL_JoystickDetachVirtual(device), 0);
    device = -1;
    Drain();
    EXPECT_EQ(pads.Count(), 0);
    Plug();
    Button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(Drain(), std::vector<PadButton>{PadButton::A});
}

}  // namespace
}  // namespace Velmora::App
