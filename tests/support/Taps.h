// A player's tap, for the tests that run scenes in this process: a finger down and up on the centre
// of an object's rectangle, routed through the hit test in one frame, as the driver's `tap` does.
// What lies over the object (an open window, a popup) takes the tap as it takes the player's
// finger, and a control that appeared under the tap before lets this one pass only after the tap
// guard (Runtime::kTapGuardSeconds of real time, see AfterTheTapGuard).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/Engine.h"

namespace VelmoraTest {

// The pointer the driver's `tap` uses.
constexpr int kTapPointer = 0;

// Taps the object and says what took the tap: null when nothing did (nothing there, every control
// there switched off, or a control that appeared under the tap before, still within the guard).
inline Engine::SceneObject* TapTaker(Engine::Runtime& rt, const Engine::SceneObject& object) {
    rt.Input().Tap(rt.ScreenRect(object).Center(), kTapPointer);
    rt.RunFor(1.0 / 60, 60);  // one frame routes the tap
    return rt.LastPressTaker(kTapPointer);
}

// Taps the object: a success when the object itself took the tap, and otherwise a failure that
// names what took it instead.
inline ::testing::AssertionResult Tap(Engine::Runtime& rt, const Engine::SceneObject& object) {
    const std::string path = object.Path();
    const Engine::SceneObject* taker = TapTaker(rt, object);
    if (taker == &object) return ::testing::AssertionSuccess() << path << " took the tap";
    return ::testing::AssertionFailure() << "a tap on " << path << " was taken by "
                                         << (taker ? taker->Path() : std::string("nothing"));
}

inline ::testing::AssertionResult Tap(Engine::Runtime& rt, std::string_view path) {
    const Engine::SceneObject* object = rt.FindPath(path);
    if (!object) return ::testing::AssertionFailure() << "no object " << path << " to tap";
    return Tap(rt, *object);
}

// Runs the frames of the tap guard's real time: what appeared under the last tap takes taps again.
inline void AfterTheTapGuard(Engine::Runtime& rt) { rt.RunFor(Engine::Runtime::kTapGuardSeconds + 0.1, 60); }

}  // namespace VelmoraTest
