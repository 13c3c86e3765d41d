// The window's kept frame on the real main scene: through a stream, with verdicts, popups of the
// scene and a letterboxed window, drawing only what changed gives the frame drawn from nothing.
#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Session.h"
#include "engine/Engine.h"
#include "platform/sdl/SceneRenderer.h"
#include "scenes/Scenes.h"
#include "support/Scripted.h"

namespace Velmora {
namespace {

// A software renderer on a surface of the kept frame's format (blending rounds by format).
struct Output {
    // Members are initialised in this order, and the renderer needs the finished surface, so keep
    // the surface first.
    SDL_Surface* surface;
    SDL_Renderer* renderer;
    Output(int w, int h)
        : surface(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888)),
          renderer(SDL_CreateSoftwareRenderer(surface)) {}
    ~Output() {
        // The renderer goes first because it draws into the surface.
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(surface);
    }
    // The pitch is in bytes, so dividing by 4 gives pixels per row; the mask drops alpha from the
    // comparison.
    Uint32 At(int x, int y) const { return static_cast<const Uint32*>(surface->pixels)[y * surface->pitch / 4 + x] & 0xFFFFFF; }
};

int Differing(const Output& a, const Output& b) {
    // Both outputs must have the same size, since only the bounds of the first are used.
    int n = 0;
    for (int y = 0; y < a.surface->h; ++y)
        for (int x = 0; x < a.surface->w; ++x) n += a.At(x, y) != b.At(x, y);
    return n;
}

class KeptFrameTest : public ::testing::TestWithParam<std::pair<int, int>> {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's data.
        dir = std::filesystem::temp_directory_path() / ("velmora-kept-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        App::Options options;
        options.dataDir = dir.string();
        options.scene = Scenes::kMainScene;
        options.seed = 3;
        game.Start(options);
    }
    void TearDown() override {
        // The game stops before the shared statics are reset and its data directory is deleted.
        game.Stop();
        Engine::StaticResets::ResetAll();
        std::filesystem::remove_all(dir);
    }
    void Run(const std::string& line) { game.Run(line); }
    std::filesystem::path dir;
    VelmoraTest::ScriptedGame game;
};

TEST_P(KeptFrameTest, ThroughAStreamTheKeptFrameIsTheWholeFrame) {
    const auto [w, h] = GetParam();
    Output window(w, h);
    ASSERT_NE(window.renderer, nullptr) << SDL_GetError();
    Platform::Sdl::SceneRenderer kept(window.renderer);
    int drawn = 0, steps = 0;
    auto check = [&](const std::string& step) {
        // The kept renderer lives through all the steps, so an area it wrongly leaves undrawn
        // stays stale and shows up in the comparison.
        drawn += kept.Update(game.Rt());
        ++steps;
        kept.Show();
        // Presenting flushes the queued drawing to the surface, whose pixels are read directly
        // below.
        SDL_RenderPresent(window.renderer);
        Output whole(w, h);
        {
            // A new renderer at each step has nothing kept, which makes its frame the reference.
            Platform::Sdl::SceneRenderer once(whole.renderer);
            once.Draw(game.Rt());
            SDL_RenderPresent(whole.renderer);
        }
        EXPECT_EQ(Differing(window, whole), 0) << step;
    };
    Run("advance 0.5");
    check("main screen");
    Run("tap Canvas/StartStream");
    for (int i = 0; i < 24; ++i) {
        Run(i % 3 == 2 ? "advance 0.25" : "advance 0.05");
        // Verdicts fall on every fourth step, in turn: Like at 3, 11 and 19, Dislike at 7, 15 and
        // 23. No time passes between the tap and the check.
        if (i % 4 == 3) Run(i % 8 == 7 ? "tap Canvas/StreamScreen/ControlPanel/Dislike" : "tap Canvas/StreamScreen/ControlPanel/Like");
        check("stream step " + std::to_string(i));
    }
    Run("advance 61");
    check("after the stream");
    Run("back");
    Run("advance 0.5");
    check("the quit popup");
    EXPECT_GT(drawn, 10) << "the stream changes the frame";
    // There are 27 checks (1 + 24 + 1 + 1), so the sum of Update's results must lie between 11 and
    // 27.
    EXPECT_LT(drawn, steps + 1);
}

// The first size is the canvas's own. The second scales by 900 / 960 = 0.9375, giving a width of
// 506.25 and side bars of 96.875, so edges fall between pixels.
INSTANTIATE_TEST_SUITE_P(Sizes, KeptFrameTest, ::testing::Values(std::pair{540, 960}, std::pair{700, 900}));

}  // namespace
}  // namespace Velmora
