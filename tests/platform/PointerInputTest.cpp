// SDL's pointer events as the engine's touches: the mouse, a touchscreen's fingers, and the
// synthetic pinch the wheel and a trackpad make, fed through a real runtime's input routing.
#include "platform/sdl/PointerInput.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/Engine.h"

namespace Velmora::Platform::Sdl {
namespace {
// The values only have to differ: the lambda handed to the PointerInput constructor calls 7 a
// touchscreen, and any other id, 8 included, is not one.
constexpr int64_t kScreen = 7, kTrackpad = 8;

class PointerInputTest : public ::testing::Test {
protected:
    PointerInputTest() : pointers([](int64_t device) { return device == kScreen; }) {
        Engine::StaticResets::ResetAll();
        scene = &rt.NewScene("pointers");
        auto& canvas = scene->CreateObject("Canvas");
        canvas.transform = Engine::Transform::Stretch();
        auto& o = canvas.CreateChild("Button");
        o.transform = Engine::Transform::At({0, 0}, {200, 100});
        // The handler captures this, so it counts into the fixture's own clicks and must not run
        // once the fixture is gone.
        o.AddComponent<Engine::Button>().OnClick.Subscribe([this] { ++clicks; });
        rt.Activate(*scene);
    }
    // A window twice as wide as the canvas: bars left and right (the canvas at x 270 to 810).
    void Send(const SDL_Event& e) { pointers.Handle(e, rt.Input(), 1080, 960, now); }
    // Send stamps an event with the time before this step, then Frame advances the clock, lets
    // PointerInput act on the new time and only then runs the engine. Touch state is therefore
    // checked after a Frame, not straight after a Send.
    void Frame(double seconds = 1.0 / 60) {
        now += seconds;
        pointers.Update(rt.Input(), now);
        rt.Frame(seconds);
    }
    // SDL gives finger positions as fractions of the window, not pixels: x 0.5 of 1080 is 540,
    // which is 270 on the canvas once the left bar is taken off.
    static SDL_Event Finger(Uint32 type, int64_t device, int64_t finger, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = device;
        e.tfinger.fingerId = finger;
        e.tfinger.x = x;
        e.tfinger.y = y;
        return e;
    }
    static SDL_Event Wheel(float notches, int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.preciseY = notches;
        // The cast drops any fraction, so a notch of 0.5 would survive in preciseY alone.
        e.wheel.y = static_cast<Sint32>(notches);
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        e.wheel.mouseX = x;
        e.wheel.mouseY = y;
        return e;
    }
    // The index is a place in the current frame's list, not a finger number, and the two can
    // differ once fingers have come and gone.
    const Engine::Touch& Touch(int i) { return rt.Input().GetTouch(i); }

    Engine::Runtime rt;
    Engine::Scene* scene = nullptr;
    PointerInput pointers;
    double now = 100;
    int clicks = 0;
};

TEST_F(PointerInputTest, TheMouseIsFingerZeroAndClicksThroughTheLetterbox) {
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_LEFT;
    down.button.x = 540;  // the canvas centre: 270 + 270
    down.button.y = 480;
    Send(down);
    Frame();
    ASSERT_EQ(rt.Input().TouchCount(), 1);
    EXPECT_EQ(Touch(0).fingerId, 0);
    EXPECT_FLOAT_EQ(Touch(0).position.x, 270);
    SDL_Event up = down;
    up.type = SDL_MOUSEBUTTONUP;
    Send(up);
    Frame();
    EXPECT_EQ(clicks, 1);
    // Copied from the left press, so it lands on the same spot and only the button differs. The
    // lifted left touch has also left the list by this frame.
    SDL_Event right = down;
    right.button.button = SDL_BUTTON_RIGHT;
    Send(right);
    Frame();
    EXPECT_EQ(rt.Input().TouchCount(), 0) << "only the left button is a pointer";
}

TEST_F(PointerInputTest, ScreenFingersAreTouchesAndTrackpadFingersAreNot) {
    Send(Finger(SDL_FINGERDOWN, kScreen, 555, 0.5f, 0.25f));
    Send(Finger(SDL_FINGERDOWN, kScreen, 556, 0.75f, 0.5f));
    Send(Finger(SDL_FINGERDOWN, kTrackpad, 557, 0.1f, 0.1f));
    Frame();
    ASSERT_EQ(rt.Input().TouchCount(), 2);
    EXPECT_EQ(Touch(0).fingerId, 1);
    EXPECT_FLOAT_EQ(Touch(0).position.x, 270);
    EXPECT_FLOAT_EQ(Touch(0).position.y, 240);
    EXPECT_EQ(Touch(1).fingerId, 2);
    EXPECT_FLOAT_EQ(Touch(1).position.x, 540);
    // A quarter of the 960 pixel height, from 0.5 to 0.75, gives the delta of 240 expected below.
    Send(Finger(SDL_FINGERMOTION, kScreen, 556, 0.75f, 0.75f));
    Send(Finger(SDL_FINGERUP, kScreen, 555, 0.5f, 0.25f));
    Send(Finger(SDL_FINGERUP, kTrackpad, 557, 0.1f, 0.1f));
    Frame();
    // A lifted finger stays in the list for one frame as Ended, which is why index 1 is still
    // finger 556 here.
    EXPECT_EQ(Touch(0).phase, Engine::TouchPhase::Ended);
    EXPECT_FLOAT_EQ(Touch(1).deltaPosition.y, 240);
    Send(Finger(SDL_FINGERDOWN, kScreen, 558, 0.5f, 0.5f));  // takes the lowest free number
    Frame();
    ASSERT_EQ(rt.Input().TouchCount(), 2);
    // Finger 556 keeps number 2 and now sits at index 0, while the newcomer gets the number 1 that
    // 555 gave up. It lands on the button but never lifts, so clicks stays 0.
    EXPECT_EQ(Touch(1).fingerId, 1);
    EXPECT_EQ(clicks, 0);
}

TEST_F(PointerInputTest, WheelAndTrackpadPinchMakeTwoFingersThatLiftWhenStill) {
    // The mouse over the canvas centre, right on the button: the pinch presses nothing.
    Send(Wheel(1, 540, 480));
    Frame();
    ASSERT_EQ(rt.Input().TouchCount(), 2);
    const auto spread = [&] { return Touch(1).position.x - Touch(0).position.x; };
    EXPECT_FLOAT_EQ(spread(), 160 * PointerInput::kWheelStepFactor);
    EXPECT_FLOAT_EQ((Touch(0).position.x + Touch(1).position.x) / 2, 270);
    Send(Wheel(-2, 540, 480));
    Frame();
    // Steps multiply: one notch up and two down leave 160 * f / (f * f) = 160 / f. The tolerance
    // absorbs the rounding of those products.
    EXPECT_NEAR(spread(), 160 / PointerInput::kWheelStepFactor, 1e-3);
    EXPECT_EQ(Touch(0).phase, Engine::TouchPhase::Moved);
    // The last wheel event is now about 0.117 s old, and the next Frame makes it about 0.217 s, so
    // the lift has to fall between the two.
    Frame(0.1);
    EXPECT_EQ(rt.Input().TouchCount(), 2) << "the wheel has not been still long enough";
    EXPECT_EQ(Touch(0).phase, Engine::TouchPhase::Stationary);
    Frame(0.1);
    EXPECT_EQ(Touch(0).phase, Engine::TouchPhase::Ended);
    Frame();
    EXPECT_EQ(rt.Input().TouchCount(), 0);

    SDL_Event gesture{};
    gesture.type = SDL_MULTIGESTURE;
    gesture.mgesture.touchId = kTrackpad;
    gesture.mgesture.numFingers = 2;
    gesture.mgesture.dDist = 0.05f;
    Send(gesture);
    Frame();
    ASSERT_EQ(rt.Input().TouchCount(), 2);
    // The spread starts from 160 again because the wheel's pinch has fully lifted, so nothing of
    // its scale carries over.
    EXPECT_FLOAT_EQ(spread(), 160 * (1 + PointerInput::kTrackpadPinchGain * 0.05f));
    gesture.mgesture.touchId = kScreen;  // a touchscreen's own fingers carry that pinch already
    Send(gesture);
    Frame();
    // Stationary shows that the touchscreen's gesture left the trackpad's pinch, still held at
    // this point, unmoved.
    EXPECT_EQ(Touch(0).phase, Engine::TouchPhase::Stationary);
    EXPECT_EQ(clicks, 0);
}

}  // namespace
}  // namespace Velmora::Platform::Sdl
