// CPU in a 540 x 960 window: the real main scene during a stream, run as the window runs it
// (events polled, the window's frame pacing, the engine's frame, sounds, only what changed
// drawn, presented when a pixel changed), next to a bare SDL loop in the same window with the
// same renderer, paced to 60 frames a second, that clears, draws one full-window texture and
// presents. Both run the same wall time; CPU is given per 1/60 s (a bare frame). The two sides
// take turns; each turn's ratio is printed, then their min, median and max.
// usage: frame_bench [SECONDS_PER_TURN [TURNS]]   (bench/frame-bench.sh runs it under Xvfb)
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/FramePacing.h"
#include "bench/BenchSession.h"
#include "platform/sdl/AudioOutput.h"
#include "platform/sdl/SceneRenderer.h"

namespace {
using Velmora::Bench::BenchSession;
using Velmora::Bench::ProcessCpuSeconds;
constexpr int kWidth = 540, kHeight = 960;
constexpr double kFrameSeconds = 1.0 / 60;

double Now() { return static_cast<double>(SDL_GetPerformanceCounter()) / static_cast<double>(SDL_GetPerformanceFrequency()); }

// The window's pacing while something moves: a frame at most every 1/60 s.
void Pace(double frameStart) {
    const double spent = Now() - frameStart;
    if (spent < kFrameSeconds) SDL_Delay(static_cast<Uint32>((kFrameSeconds - spent) * 1000));
}

void Poll() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {}
}

struct Turn {
    double cpuPerFrame = 0;  // seconds
    double cpu = 0;
    int frames = 0, presented = 0;
};

Turn Bare(SDL_Renderer* r, SDL_Texture* tex, double seconds) {
    Turn t;
    const double c0 = ProcessCpuSeconds(), end = Now() + seconds;
    while (Now() < end) {
        const double start = Now();
        Poll();
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        SDL_RenderCopy(r, tex, nullptr, nullptr);
        SDL_RenderPresent(r);
        ++t.frames;
        ++t.presented;
        Pace(start);
    }
    t.cpu = ProcessCpuSeconds() - c0;
    t.cpuPerFrame = t.cpu / t.frames;
    return t;
}

// The window's loop as app/DesktopLoop.cpp runs it, with its pacing (app/FramePacing.h).
Turn Scene(BenchSession& s, Velmora::Platform::Sdl::SceneRenderer& scene, Velmora::Platform::Sdl::AudioOutput& audio,
           SDL_Renderer* r, double seconds) {
    Turn t;
    Velmora::App::FramePacing pacing;
    const double c0 = ProcessCpuSeconds(), end = Now() + seconds;
    double nextVerdict = Now() + 0.5;
    pacing.lastFrame = Now();
    while (Now() < end) {
        SDL_Event e;
        bool input = pacing.Wait(s.Rt(), false, e);
        Poll();
        // A stream all the time: a new one when one ends, a verdict every half second.
        if (!s.Streaming()) s.StartStream(), input = true;
        if (Now() >= nextVerdict) s.Verdict(), nextVerdict += 0.5, input = true;
        const double delta = pacing.Begin();
        s.Rt().Clock().Advance(delta);
        pacing.Frame(s.Rt(), delta);
        audio.Update(s.Rt());
        const bool changed = scene.Update(s.Rt());
        pacing.Drawn(s.Rt(), changed, input);
        if (changed) {
            scene.Show();
            SDL_RenderPresent(r);
            ++t.presented;
        }
        ++t.frames;
    }
    t.cpu = ProcessCpuSeconds() - c0;
    t.cpuPerFrame = t.cpu / (seconds * 60);  // per 1/60 s, as the bare loop's frames
    return t;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 4;
    const int turns = argc > 2 ? std::atoi(argv[2]) : 5;
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "frame_bench: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("Velmora bench", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight, 0);
    // As the game opens it.
    SDL_Renderer* r = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC) : nullptr;
    if (window && !r) r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!r) {
        std::fprintf(stderr, "frame_bench: %s\n", SDL_GetError());
        return 1;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(r, &info);

    SDL_Texture* tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, kWidth, kHeight);
    std::vector<Uint32> pixels(kWidth * kHeight);
    for (int i = 0; i < kWidth * kHeight; ++i) pixels[i] = 0xFF000000u | static_cast<Uint32>(i * 2654435761u >> 8);
    SDL_UpdateTexture(tex, nullptr, pixels.data(), kWidth * 4);

    int code = 0;
    {
        BenchSession s("frame");
        Velmora::Platform::Sdl::AudioOutput audio;
        Velmora::Platform::Sdl::SceneRenderer scene(r);
        Scene(s, scene, audio, r, 1);  // past the first rasters
        Bare(r, tex, 1);
        std::printf("renderer: %s, %dx%d, %d turns of %.1f s a side\n", info.name, kWidth, kHeight, turns, seconds);
        std::vector<double> ratios, bare, main, drawnRatios;
        for (int i = 0; i < turns; ++i) {
            // Alternating which goes first, so neither always follows the other.
            Turn b, m;
            if (i % 2 == 0) b = Bare(r, tex, seconds), m = Scene(s, scene, audio, r, seconds);
            else m = Scene(s, scene, audio, r, seconds), b = Bare(r, tex, seconds);
            ratios.push_back(m.cpuPerFrame / b.cpuPerFrame);
            bare.push_back(b.cpuPerFrame * 1e6);
            main.push_back(m.cpuPerFrame * 1e6);
            // All the scene's CPU charged to the frames it presented, against the bare loop's frame.
            drawnRatios.push_back(m.cpu / std::max(1, m.presented) / b.cpuPerFrame);
            std::printf("turn %d: bare loop %7.1f us per 1/60 s, main scene streaming %7.1f us per 1/60 s (%d frames run, %d presented), ratio %.2f\n",
                        i + 1, bare.back(), main.back(), m.frames, m.presented, ratios.back());
        }
        auto line = [](const char* what, const std::vector<double>& v, const char* unit) {
            std::printf("%-28s min %7.2f  median %7.2f  max %7.2f %s\n", what, *std::min_element(v.begin(), v.end()), Median(v),
                        *std::max_element(v.begin(), v.end()), unit);
        };
        line("bare loop CPU per 1/60 s:", bare, "us");
        line("main scene CPU per 1/60 s:", main, "us");
        line("ratio main / bare:", ratios, "");
        line("per presented frame / bare:", drawnRatios, "");
        if (!s.Streaming()) code = 1;
    }
    SDL_DestroyTexture(tex);
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return code;
}
