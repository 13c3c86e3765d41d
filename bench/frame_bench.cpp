// CPU in a 540 x 960 window: the real main scene during a stream with a verdict every half
// second, run as the window runs it (events polled, the window's frame pacing, the engine's
// frame, sounds, only what changed drawn, presented when a pixel changed), next to a bare SDL
// loop in the same window with the same renderer, paced to 60 frames a second, that clears,
// draws one full-window texture and presents. Each side's CPU is divided by the frames it
// presented (the goal's figure), and by the wall seconds it ran. The two sides take turns; each
// turn is printed, then the min, median and max of the ratios.
// The setup comes from the environment (bench/frame-bench.sh runs both under Xvfb): pure CPU
// with SDL_FRAMEBUFFER_ACCELERATION=0, else OpenGL behind the software renderer's frame.
// With --turns-from-stdin it runs only the main scene's side, one turn for each line of standard
// input (its seconds), and answers each with a line "cpu CPU_SECONDS wall WALL_SECONDS presented N
// frames N verdicts N" (bench/web/web-cpu.py puts it in turns with the web page).
// usage: frame_bench [SECONDS_PER_TURN [TURNS]] | frame_bench --turns-from-stdin
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/FramePacing.h"
#include "bench/BenchSession.h"
#include "bench/Rows.h"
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
    double cpu = 0, wall = 0;  // seconds
    int frames = 0, presented = 0;
    double PerPresented() const { return cpu / std::max(1, presented); }
    double PerWallSecond() const { return cpu / wall; }
};

Turn Bare(SDL_Renderer* r, SDL_Texture* tex, double seconds) {
    Turn t;
    const double c0 = ProcessCpuSeconds(), w0 = Now(), end = w0 + seconds;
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
    t.wall = Now() - w0;
    return t;
}

// The window's loop as app/DesktopLoop.cpp runs it, with its pacing (app/FramePacing.h).
Turn Scene(BenchSession& s, Velmora::Platform::Sdl::SceneRenderer& scene, Velmora::Platform::Sdl::AudioOutput& audio,
           SDL_Renderer* r, double seconds) {
    Turn t;
    Velmora::App::FramePacing pacing;
    const double c0 = ProcessCpuSeconds(), w0 = Now(), end = w0 + seconds;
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
    t.wall = Now() - w0;
    return t;
}
}  // namespace

int main(int argc, char** argv) {
    const bool fromStdin = argc > 1 && std::string(argv[1]) == "--turns-from-stdin";
    const double seconds = argc > 1 && !fromStdin ? std::atof(argv[1]) : 4;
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
        if (fromStdin) {
            std::printf("ready: %s; renderer %s, %dx%d\n", Velmora::Bench::SetupName(), info.name, kWidth, kHeight);
            std::fflush(stdout);
            std::string line;
            while (std::getline(std::cin, line) && !line.empty()) {
                const int verdictsBefore = s.Verdicts();
                const Turn m = Scene(s, scene, audio, r, std::atof(line.c_str()));
                std::printf("cpu %.6f wall %.6f presented %d frames %d verdicts %d\n", m.cpu, m.wall, m.presented, m.frames,
                            s.Verdicts() - verdictsBefore);
                std::fflush(stdout);
            }
            if (!s.Streaming()) code = 1;
        } else {
            Bare(r, tex, 1);
            std::printf("setup: %s; renderer %s, %dx%d, %d turns of %.1f s a side\n", Velmora::Bench::SetupName(), info.name, kWidth,
                        kHeight, turns, seconds);
            std::vector<double> perFrame, perSecond, bare, main;
            int verdictsBefore = s.Verdicts();
            for (int i = 0; i < turns; ++i) {
                // Alternating which goes first, so neither always follows the other.
                Turn b, m;
                if (i % 2 == 0) b = Bare(r, tex, seconds), m = Scene(s, scene, audio, r, seconds);
                else m = Scene(s, scene, audio, r, seconds), b = Bare(r, tex, seconds);
                perFrame.push_back(m.PerPresented() / b.PerPresented());
                perSecond.push_back(m.PerWallSecond() / b.PerWallSecond());
                bare.push_back(b.PerPresented() * 1e6);
                main.push_back(m.PerPresented() * 1e6);
                std::printf("turn %d: bare loop %7.1f us per frame presented (%d in %.2f s), main scene streaming %7.1f us per frame "
                            "presented (%d presented of %d run in %.2f s); ratio per frame presented %.2f, per wall second %.2f\n",
                            i + 1, bare.back(), b.presented, b.wall, main.back(), m.presented, m.frames, m.wall, perFrame.back(),
                            perSecond.back());
            }
            std::printf("verdicts given: %d\n", s.Verdicts() - verdictsBefore);
            using Velmora::Bench::Row;
            const std::string setup = Velmora::Bench::SetupSuffix();
            Row("P1 stream (verdict every 0.5 s): CPU per frame presented, game / bare loop" + setup, perFrame, 1.2, true);
            Row("P1 stream: CPU per wall second, game / bare loop at 60 fps" + setup, perSecond, -1, true);
            Row("P1 bare loop CPU per frame presented, us" + setup, bare, -1, true, "%.0f");
            Row("P1 game CPU per frame presented, us" + setup, main, -1, true, "%.0f");
            if (!s.Streaming()) code = 1;
        }
    }
    SDL_DestroyTexture(tex);
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return code;
}
