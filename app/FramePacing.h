// When the window's next frame runs, shared by the window loop and its benchmark.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/Runtime.h"

namespace Velmora::App {

inline constexpr double kFrameSeconds = 1.0 / 60;

// A frame runs at most every 1/60 s while anything moves (input, a tween, per-frame work, an
// animator playing, the screenshot toast). When frames keep running but change no pixel (an
// animator's slow flipbook), the interval doubles, up to kSlowest, and stays where frames change
// something; when all that moves is ambient tweens (the backdrop breathing 30 % over half a
// minute: its edges move 6 pixels a second at most, under two a frame at kSlowest) it is drawn
// at kSlowest: each at the rate it needs.
// Input, a new tween, a tween that ends (a popup opening) or a task falling due brings it back
// to every frame. When nothing
// moves at all the loop sleeps in SDL_WaitEventTimeout until the first task is due, an event
// arrives or another thread posts work (which pushes an event), and the frame after the sleep
// accounts for the time slept as every skipped frame would have.
struct FramePacing {
    // A safeguard: however far off the next task is, a frame runs at least this often.
    static constexpr double kLongestRest = 1.0;
    static constexpr double kSlowest = 0.25;
    double lastFrame = 0;  // seconds (performance counter) when the last frame began
    double interval = kFrameSeconds;
    size_t tweens = 0;
    bool rested = false;  // the coming frame follows a sleep

    // Sleeps until the next frame is due; an event that ends the sleep early is returned in `e`.
    bool Wait(Engine::Runtime& rt, bool everyFrame, SDL_Event& e) {
        const double now = Now();
        const double work = everyFrame ? 0 : rt.SecondsUntilWork();
        rested = false;
        if (work <= 0) {
            // Something moves: every frame, or as often as it changes pixels, but never past a task.
            const double step = everyFrame ? kFrameSeconds : std::min(interval, std::max(kFrameSeconds, rt.SecondsUntilTask()));
            const double due = std::max(0.0, lastFrame + step - now);
            if (step <= kFrameSeconds) {
                if (due > 0) SDL_Delay(static_cast<Uint32>(due * 1000));
                return false;
            }
            return SDL_WaitEventTimeout(&e, static_cast<int>(std::ceil(due * 1000))) == 1;
        }
        const double rest = std::max(std::max(0.0, lastFrame + kFrameSeconds - now), std::min(work, kLongestRest));
        rested = rest > kFrameSeconds;
        return SDL_WaitEventTimeout(&e, static_cast<int>(std::ceil(rest * 1000))) == 1;
    }
    // The real time since the last frame, and this frame's start.
    double Begin() {
        const double now = Now();
        const double delta = lastFrame > 0 ? now - lastFrame : 0;
        lastFrame = now;
        return delta;
    }
    void Frame(Engine::Runtime& rt, double delta) const {
        rt.Tick(delta, rested ? Engine::FramePace::AfterRest(kFrameSeconds) : Engine::FramePace::Single());
    }
    // After the frame was drawn: whether a pixel changed, and whether input came with it.
    void Drawn(Engine::Runtime& rt, bool changed, bool input) {
        const size_t now = rt.Tweens().Count();
        // Only ambient tweens are drawn at kSlowest; what else moves, as often as it
        // changes pixels; a tween that ends (a popup opening) at every frame.
        const bool ambient = now > 0 && !rt.Tweens().AnyNonAmbient();
        if (input || now > tweens || (now > 0 && !ambient)) interval = kFrameSeconds;
        else if (!changed || ambient) interval = std::min(interval * 2, kSlowest);
        tweens = now;
    }
    static double Now() { return static_cast<double>(SDL_GetPerformanceCounter()) / static_cast<double>(SDL_GetPerformanceFrequency()); }
};

}  // namespace Velmora::App
