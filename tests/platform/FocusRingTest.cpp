// The keyboard focus's ring on the real main scene: absent from a mouse player's frames, drawn
// around the focused control from the first navigation key (in the kept frame too), following
// the focus, and gone again, pixel for pixel, at the next touch.
#include <SDL.h>
#include <gtest/gtest.h>

#include "app/Session.h"
#include "engine/Engine.h"
#include "platform/sdl/SceneRenderer.h"
#include "scenes/Scenes.h"
#include "support/Fixtures.h"
#include "support/Guides.h"
#include "support/Scripted.h"
#include "FrameTestUtil.h"

namespace Velmora {
namespace {
using Platform::Sdl::Testing::Frame;
using Platform::Sdl::Testing::Rgba;

int Differing(const Frame& a, const Frame& b, Engine::Rect* within = nullptr) {
    int n = 0;
    float x0 = 1e9f, y0 = 1e9f, x1 = -1, y1 = -1;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (!(a.At(x, y) == b.At(x, y))) {
                ++n;
                x0 = std::min(x0, float(x)), y0 = std::min(y0, float(y)), x1 = std::max(x1, float(x)), y1 = std::max(y1, float(y));
            }
    if (within) *within = n ? Engine::Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1} : Engine::Rect{};
    return n;
}

TEST(FocusRing, ShownByTheKeysAroundTheFocusedControlAndGoneAtTheNextTouch) {
    VelmoraTest::TempDir home;
    VelmoraTest::MarkGuidesSeen(home.Path());
    App::Options options;
    options.dataDir = home.Path();
    options.scene = Scenes::kMainScene;
    options.seed = 3;
    VelmoraTest::ScriptedGame game(options);
    game.Run("advance 0.5");
    Engine::Runtime& rt = game.Rt();

    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 540, 960, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    {
        Platform::Sdl::SceneRenderer kept(renderer);
        kept.Update(rt);
        const Frame plain = Frame::Of(rt);

        // The first Tab shows the ring on the first control, in reading order the battery.
        const auto tab = game.Run("key Tab");
        ASSERT_EQ(tab["focus"], "Canvas/TopBar/Battery");
        EXPECT_TRUE(kept.Update(rt)) << "the kept frame draws the ring";
        const Frame ringed = Frame::Of(rt);
        Engine::Rect changed;
        EXPECT_GT(Differing(plain, ringed, &changed), 200);
        const Engine::Rect battery = rt.ScreenRect(*rt.FindPath("Canvas/TopBar/Battery"));
        // Only around the control: within a few units of its rectangle.
        EXPECT_GE(changed.x, battery.x - 7);
        EXPECT_GE(changed.y, std::max(0.f, battery.y - 7));
        EXPECT_LE(changed.x + changed.w, battery.x + battery.w + 7);
        EXPECT_LE(changed.y + changed.h, battery.y + battery.h + 7);
        // The light band beside the control's right edge, the dark line inside it.
        const float midY = battery.y + battery.h / 2;
        EXPECT_TRUE(ringed.At(battery.x + battery.w + 4, midY).Near(Rgba{255, 214, 74, 255}, 2)) << ringed.At(battery.x + battery.w + 4, midY);
        EXPECT_TRUE(ringed.At(battery.x + battery.w + 1, midY).Near(Rgba{26, 16, 48, 255}, 2)) << ringed.At(battery.x + battery.w + 1, midY);
        EXPECT_FALSE(kept.Update(rt)) << "a still ring draws nothing more";

        // It follows the focus.
        ASSERT_EQ(game.Run("key Tab")["focus"], "Canvas/TopBar/Settings");
        EXPECT_TRUE(kept.Update(rt));
        const Engine::Rect gear = rt.ScreenRect(*rt.FindPath("Canvas/TopBar/Settings"));
        const Frame moved = Frame::Of(rt);
        EXPECT_TRUE(moved.At(gear.x - 4, gear.y + gear.h / 2).Near(Rgba{255, 214, 74, 255}, 2));
        EXPECT_TRUE(moved.At(battery.x + battery.w + 4, midY) == plain.At(battery.x + battery.w + 4, midY));

        // A finger on the room: around the gear the frame is the mouse player's again, exactly
        // (the room's backdrop breathes on meanwhile).
        game.Run("touch down 1 270 600");
        game.Run("touch up 1 270 600");
        EXPECT_TRUE(kept.Update(rt));
        const Frame after = Frame::Of(rt);
        int left = 0;
        for (int y = std::max(0, int(gear.y) - 8); y < int(gear.y + gear.h) + 8; ++y)
            for (int x = int(gear.x) - 8; x < std::min(540, int(gear.x + gear.w) + 8); ++x) left += !(after.At(x, y) == plain.At(x, y));
        EXPECT_EQ(left, 0);
        EXPECT_FALSE(rt.Router().Focus().RingShown());
    }
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
}

}  // namespace
}  // namespace Velmora
