// The pause step on the main thread with a loaded game of GAMES games (the shipped ones copied
// under new names, in a folder put in front of the data): the game starts in its loading scene,
// signs in and loads its saved game, so every pause collects, checks, serialises and hands the
// commit over, as a player's does. Each pause is followed by a resume and a few frames.
//   headless: the driver's session (its own clock; a saved-games request is answered before it
//             returns, as scripts need, so the headless pause holds its commit too);
//   window:   the window's session in a real 540 x 960 window (the machine's clock, requests
//             answered in later frames), the frames drawn and presented between the pauses as
//             app/DesktopLoop.cpp draws them, the pause timed as the window pauses (its sounds,
//             then the runtime). bench/pause-bench.sh runs it under Xvfb.
// Prints the median, 99th percentile and the longest pause, and how many pauses the saved-games
// service confirmed as commits (all of them, or the benchmark fails: a pause that did not save
// measures nothing).
// usage: pause_bench [PAUSES [GAMES [headless|window [no-notifications]]]]
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/FramePacing.h"
#include "bench/BenchSession.h"
#include "bench/Rows.h"
#include "game/Settings.h"
#include "game/cloud/GPGSManager.h"
#include "game/games/Game.h"
#include "platform/sdl/AudioOutput.h"
#include "platform/sdl/SceneRenderer.h"

namespace {
namespace fs = std::filesystem;

// The shipped games, copied under new names up to `count`, in a folder put in front of the data.
fs::path GamesData(size_t count) {
    const auto dir = fs::temp_directory_path() / ("velmora-bench-games-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto shipped = Engine::Assets::Resolve("games.json");
    if (!shipped) throw std::runtime_error("no games.json");
    nlohmann::json data = nlohmann::json::parse(std::ifstream(*shipped));
    auto& games = data.at("games");
    const size_t shippedCount = games.size();
    for (size_t i = shippedCount; i < count; ++i) {
        nlohmann::json copy = games[i % shippedCount];
        copy["title"] = copy["title"].get<std::string>() + " " + std::to_string(i / shippedCount + 1);
        games.push_back(copy);
    }
    if (games.size() > count) games.erase(games.begin() + static_cast<std::ptrdiff_t>(count), games.end());
    std::ofstream(dir / "games.json") << data.dump(2);
    return dir;
}

using Micros = std::vector<double>;

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

Micros Headless(Velmora::Bench::BenchSession& s, int pauses) {
    Micros micros;
    for (int i = 0; i < pauses; ++i) {
        const auto start = std::chrono::steady_clock::now();
        s.Rt().SetPaused(true);
        micros.push_back(Since(start));
        s.Rt().SetPaused(false);
        s.Rt().RunFor(0.05);
    }
    return micros;
}

// The window's frame (app/DesktopLoop.cpp): events, the engine's frame, sounds, what changed
// drawn and presented.
struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::string renderName;
    bool Open() {
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
        window = SDL_CreateWindow("Velmora bench", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 540, 960,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC) : nullptr;
        if (window && !renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        SDL_RendererInfo info{};
        if (renderer && SDL_GetRendererInfo(renderer, &info) == 0) renderName = info.name;
        return renderer != nullptr;
    }
    ~Window() {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

// everyFrame: a frame every 1/60 s (as while something moves), not a rest of up to a second
// when nothing does, so the pauses follow one another quickly.
void WindowFrame(Engine::Runtime& rt, Velmora::App::FramePacing& pacing, Velmora::Platform::Sdl::SceneRenderer& scene,
                 Velmora::Platform::Sdl::AudioOutput& audio, SDL_Renderer* r, bool everyFrame) {
    SDL_Event e;
    const bool input = pacing.Wait(rt, everyFrame, e);
    while (SDL_PollEvent(&e)) {}
    pacing.Frame(rt, pacing.Begin());
    audio.Update(rt);
    const bool changed = scene.Update(rt);
    pacing.Drawn(rt, changed, input);
    if (changed) {
        scene.Show();
        SDL_RenderPresent(r);
    }
}

Micros InWindow(Velmora::Bench::BenchSession& s, Window& w, int pauses, bool& ok) {
    Micros micros;
    Velmora::Platform::Sdl::AudioOutput audio;
    Velmora::Platform::Sdl::SceneRenderer scene(w.renderer);
    Velmora::App::FramePacing pacing;
    auto framesFor = [&](double seconds) {
        const double end = Velmora::App::FramePacing::Now() + seconds;
        while (Velmora::App::FramePacing::Now() < end) WindowFrame(s.Rt(), pacing, scene, audio, w.renderer, true);
    };
    for (int i = 0; i < 300 && !s.InMainScene(); ++i) framesFor(0.05);
    if (!s.InMainScene()) {
        std::fprintf(stderr, "pause_bench: the main scene did not open within 15 s\n");
        ok = false;
        return micros;
    }
    framesFor(1);  // the main scene's start and first rasters
    s.Attach();
    for (int i = 0; i < pauses; ++i) {
        const auto start = std::chrono::steady_clock::now();
        audio.SetPaused(true);
        s.Rt().SetPaused(true);
        micros.push_back(Since(start));
        audio.SetPaused(false);
        s.Rt().SetPaused(false);
        pacing.lastFrame = Velmora::App::FramePacing::Now();
        framesFor(0.05);
    }
    // The commits handed over come back in later frames.
    const uint64_t wanted = static_cast<uint64_t>(pauses);
    for (int i = 0; i < 600 && Velmora::Cloud::GPGSManager::CommitsSucceeded() < wanted; ++i) framesFor(0.05);
    audio.StopAll();
    return micros;
}
}  // namespace

int main(int argc, char** argv) {
    const int pauses = argc > 1 ? std::atoi(argv[1]) : 2000;
    const size_t gameCount = argc > 2 ? static_cast<size_t>(std::atoi(argv[2])) : 20;
    const bool window = argc > 3 && std::string(argv[3]) == "window";
    const bool notifications = !(argc > 4 && std::string(argv[4]) == "no-notifications");
    if (pauses < 1 || gameCount < 1) {
        std::fprintf(stderr, "usage: pause_bench [PAUSES [GAMES [headless|window [no-notifications]]]]\n");
        return 2;
    }
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const auto data = GamesData(gameCount);
    setenv("VELMORA_DATA", data.c_str(), 1);
    // The window's session schedules reminders as the game's does: their autostart entry, if
    // any, goes to a folder of the benchmark's own.
    const auto config = fs::temp_directory_path() / ("velmora-bench-xdg-" + std::to_string(::getpid()));
    fs::create_directories(config);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    int code = 0;
    {
        Window w;
        if (window && !w.Open()) {
            std::fprintf(stderr, "pause_bench: %s\n", SDL_GetError());
            return 1;
        }
        Velmora::Bench::BenchSession s("pause", !window);
        Velmora::Settings::Notifications().SetIsChecked(notifications);
        const uint64_t commitsBefore = Velmora::Cloud::GPGSManager::CommitsSucceeded();
        bool ok = true;
        Micros micros = window ? InWindow(s, w, pauses, ok) : Headless(s, pauses);
        const uint64_t commits = Velmora::Cloud::GPGSManager::CommitsSucceeded() - commitsBefore;
        const size_t games = s.Rt().FindAll<Velmora::Games::Game>().size();
        if (!ok || micros.empty()) return 1;
        // The 99th percentile of all the pauses (the goal's figure), and of each fifth of the run
        // (min, median and max over the five: how it spreads).
        // The sample 99 % of the way from the shortest to the longest (of 100, the second longest).
        auto p99 = [](Micros v) {
            std::sort(v.begin(), v.end());
            return v[static_cast<size_t>(0.99 * static_cast<double>(v.size() - 1))];
        };
        Micros fifths;
        const size_t part = std::max<size_t>(1, micros.size() / 5);
        for (size_t from = 0; from + part <= micros.size(); from += part)
            fifths.push_back(p99(Micros(micros.begin() + static_cast<std::ptrdiff_t>(from), micros.begin() + static_cast<std::ptrdiff_t>(from + part))));
        const double all99 = p99(micros);
        std::sort(micros.begin(), micros.end());
        const std::string where = window ? "in the window (" + std::string(Velmora::Bench::SetupName()) + ")" : "headless";
        std::printf("pause step on the main thread %s, %zu games, notifications %s, %d pauses, %llu of them committed\n",
                    where.c_str(), games, notifications ? "on" : "off", pauses, static_cast<unsigned long long>(commits));
        std::printf("median %.1f us  99th percentile %.1f us  max %.1f us\n", Velmora::Bench::Median(micros), all99, micros.back());
        // Judged on the 99th percentile of all the pauses; the fifths show how it spreads.
        const std::string figure = "P4 pause step p99 of each fifth of the run, us, " + std::to_string(games) + " games, " +
                                   (window ? "window" + Velmora::Bench::SetupSuffix() : std::string("headless")) +
                                   (notifications ? "" : ", notifications off");
        Velmora::Bench::Row(figure, fifths, 1000, true, "%.0f", &all99);
        if (games != gameCount) {
            std::fprintf(stderr, "pause_bench: the scene has %zu games, not %zu\n", games, gameCount);
            code = 1;
        }
        if (commits < static_cast<uint64_t>(pauses)) {
            std::fprintf(stderr, "pause_bench: only %llu of %d pauses were committed\n", static_cast<unsigned long long>(commits), pauses);
            code = 1;
        }
    }
    fs::remove_all(data);
    fs::remove_all(config);
    return code;
}
