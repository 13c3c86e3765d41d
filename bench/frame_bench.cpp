// Whole-frame cost: a scene's frame (engine update, audio, drawing, present) next to a bare SDL
// loop that clears, draws one full-window texture and presents, in the same window with the
// same renderer. bench/frame-bench.sh prints the ratio.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "engine/Engine.h"
#include "platform/sdl/AudioOutput.h"
#include "platform/sdl/SceneRenderer.h"
#include "scenes/Scenes.h"

namespace {
constexpr int kWidth = 540, kHeight = 960;

struct Display {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    Display() {
        // No display (CI): SDL's dummy video driver with the software renderer.
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
        window = SDL_CreateWindow("Velmora bench", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight, 0);
        if (!window) return;
        // As the game opens it, without vsync so the work is measured rather than the wait.
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
        if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    ~Display() {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    std::string Name() const {
        SDL_RendererInfo info{};
        if (renderer) SDL_GetRendererInfo(renderer, &info);
        return info.name ? info.name : "none";
    }
};

Display& Shared() {
    static Display d;
    return d;
}

void BM_BareLoop(benchmark::State& state) {
    Display& d = Shared();
    if (!d.renderer) return state.SkipWithError(SDL_GetError());
    SDL_Texture* tex = SDL_CreateTexture(d.renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, kWidth, kHeight);
    std::vector<Uint32> pixels(kWidth * kHeight);
    for (int i = 0; i < kWidth * kHeight; ++i) pixels[i] = 0xFF000000u | static_cast<Uint32>(i * 2654435761u >> 8);
    SDL_UpdateTexture(tex, nullptr, pixels.data(), kWidth * 4);
    for (auto _ : state) {
        SDL_SetRenderDrawColor(d.renderer, 0, 0, 0, 255);
        SDL_RenderClear(d.renderer);
        SDL_RenderCopy(d.renderer, tex, nullptr, nullptr);
        SDL_RenderPresent(d.renderer);
    }
    SDL_DestroyTexture(tex);
    state.SetLabel(d.Name());
}
BENCHMARK(BM_BareLoop)->MeasureProcessCPUTime()->MinTime(2.0);

void BM_SceneFrame(benchmark::State& state) {
    Display& d = Shared();
    if (!d.renderer) return state.SkipWithError(SDL_GetError());
    Engine::StaticResets::ResetAll();
    Engine::Runtime rt(std::make_unique<Engine::ManualClock>());
    Velmora::Scenes::RegisterAll(rt);
    rt.LoadScene(static_cast<int>(state.range(0)));
    {
        Velmora::Platform::Sdl::AudioOutput audio;
        Velmora::Platform::Sdl::SceneRenderer scene(d.renderer);
        for (int i = 0; i < 30; ++i) {  // past loading and the first rasters
            rt.RunFor(1.0 / 60);
            scene.Draw(rt);
            SDL_RenderPresent(d.renderer);
        }
        for (auto _ : state) {
            rt.RunFor(1.0 / 60);
            audio.Update(rt);
            scene.Draw(rt);
            SDL_RenderPresent(d.renderer);
        }
    }
    state.SetLabel(d.Name());
}
BENCHMARK(BM_SceneFrame)->Arg(Velmora::Scenes::kDemoScene)->Arg(Velmora::Scenes::kMainScene)->MeasureProcessCPUTime()->MinTime(2.0);
}  // namespace

BENCHMARK_MAIN();
