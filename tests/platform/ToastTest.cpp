// The screenshot confirmation drawn by the window over a frame: seen for its time, then gone,
// and a long path cut from the front so the file's name shows.
#include "platform/sdl/Toast.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <memory>

#include "tests/platform/FrameTestUtil.h"

namespace Velmora::Platform::Sdl {
namespace {
using Testing::Frame;
using Testing::Rgba;

const Rgba kBackground{40, 160, 90, 255};

// A frame of the background with the toast drawn over it at `now`.
Frame Drawn(Toast& toast, double now, int w = 540, int h = 960) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(surface);
    SDL_SetRenderDrawColor(r, 40, 160, 90, 255);
    SDL_RenderClear(r);
    toast.Draw(r, now);
    SDL_RenderPresent(r);
    SDL_DestroyRenderer(r);
    return Frame(surface);
}

TEST(Toast, ShowsTitleAndFileForItsTimeFadingOutThenLeavesTheFrameAlone) {
    Toast toast;
    const std::string path = "/home/player/.local/share/velmora/screenshots/velmora-20261223-110203.png";
    toast.Show("Screenshot saved", path, 10.0);
    const Engine::Rect bottom{0, 960 * 0.6f, 540, 960 * 0.4f};
    const Engine::Rect top{0, 0, 540, 960 * 0.6f};

    const Frame shown = Drawn(toast, 10.5);
    ASSERT_TRUE(shown.Valid());
    EXPECT_GT(shown.CountOther(bottom, kBackground), 540 * 20);  // a box across most of the width
    EXPECT_EQ(shown.CountOther(top, kBackground), 0);            // the game stays visible above it
    int white = 0;  // the bold title's pixels
    for (int y = 576; y < 960; ++y)
        for (int x = 0; x < 540; ++x) white += shown.At(x, y).Near({255, 255, 255, 255}, 40);
    EXPECT_GT(white, 100);

    // Fading near the end: the box is lighter than at full strength.
    const Frame fading = Drawn(toast, 11.9);
    const Rgba full = shown.At(270.0f, 960 - 960 / 14.0f - 4);
    const Rgba faded = fading.At(270.0f, 960 - 960 / 14.0f - 4);
    EXPECT_FALSE(full.Near(kBackground, 24)) << full;
    EXPECT_GT(faded.g, full.g) << faded << " vs " << full;

    EXPECT_TRUE(toast.Visible(11.99));
    EXPECT_FALSE(toast.Visible(12.0));
    EXPECT_EQ(Drawn(toast, 12.0).CountOther({0, 0, 540, 960}, kBackground, 0), 0);

    // A landscape window and a tiny one get the box too, inside the frame.
    toast.Show("Screenshot saved", path, 20.0);
    for (auto [w, h] : {std::pair{1280, 720}, std::pair{360, 360}}) {
        const Frame f = Drawn(toast, 20.5, w, h);
        EXPECT_GT(f.CountOther({0, 0, static_cast<float>(w), static_cast<float>(h)}, kBackground), w * 10) << w << "x" << h;
        EXPECT_EQ(f.CountOther({0, 0, 2, static_cast<float>(h)}, kBackground), 0) << "touches the left edge at " << w;
    }
}

TEST(Toast, ALongPathIsCutFromTheFrontSoTheFileNameShows) {
    Fonts fonts;
    TTF_Font* font = fonts.Get(false, 16);
    ASSERT_TRUE(font) << "no font (install fonts-dejavu-core)";
    const std::string path = "/home/player/.local/share/velmora/screenshots/velmora-20261223-110203.png";
    EXPECT_EQ(Toast::FitFromEnd("short.png", font, 400), "short.png");
    const std::string cut = Toast::FitFromEnd(path, font, 300);
    EXPECT_EQ(cut.rfind("\u2026", 0), 0u) << cut;
    EXPECT_TRUE(cut.ends_with("velmora-20261223-110203.png")) << cut;
    int w = 0, h = 0;
    TTF_SizeUTF8(font, cut.c_str(), &w, &h);
    EXPECT_LE(w, 300);
    // Multi-byte characters are never split.
    const std::string cyrillic = Toast::FitFromEnd("/дом/игрок/снимки/кадр.png", font, 90);
    EXPECT_EQ(cyrillic.rfind("\u2026", 0), 0u);
    EXPECT_TRUE(cyrillic.ends_with("png"));
    // A width too small for anything leaves the ellipsis alone.
    EXPECT_EQ(Toast::FitFromEnd(path, font, 1), "\u2026");
}

}  // namespace
}  // namespace Velmora::Platform::Sdl
