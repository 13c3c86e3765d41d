// Nothing on screen crowds its neighbour: a caption keeps clear of its icon, the money amount of the
// coin and of the pill's end, and the settings' first row keeps off the window's title band. Each
// part's extent is what it draws: the pixels that change when it is switched off.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Session.h"
#include "engine/Engine.h"
#include "engine/StaticResets.h"
#include "platform/sdl/Screenshot.h"
#include "support/Fixtures.h"
#include "support/Guides.h"
#include "support/Scripted.h"

namespace {
using namespace Velmora;

// Measures layout by comparing rendered frames. Render turns the running game into an array of
// packed colours, and DrawnBy takes two such frames, with one component on and off, keeping the
// extent of the changed pixels and the colours beneath them. The tests look components up by scene
// path through At and compare the resulting boxes. The boxes share one kW by kH pixel grid, so
// their coordinates can be subtracted directly. The fixture gives each test a freshly started
// scripted game with a fixed seed, already in scene 1.
constexpr int kW = 540, kH = 960;

// Packs each pixel as 0xRRGGBB and drops alpha. The result has kW * kH entries even when rendering
// fails, so callers can index it; the failure is recorded and the frame is black.
std::vector<uint32_t> Render(Engine::Runtime& rt) {
    std::string error;
    SDL_Surface* s = Platform::Sdl::RenderOffscreen(rt, kW, kH, error);
    EXPECT_NE(s, nullptr) << error;
    std::vector<uint32_t> p(static_cast<size_t>(kW) * kH, 0);
    if (!s) return p;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            Uint8 r, g, b, a;
            // Rows are stepped by pitch because a surface may pad them. The x * 4 needs four bytes
            // per pixel, while the channel order is left to the surface's format.
            SDL_GetRGBA(*reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * 4),
                        s->format, &r, &g, &b, &a);
            p[static_cast<size_t>(y) * kW + x] = (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
        }
    SDL_FreeSurface(s);
    return p;
}

// The sides start inverted, so the first pixel sets all four, and a box that got none has left >
// right. With inclusive edges, the gap between neighbours is next.left - previous.right - 1: an
// icon ending at 40 and a caption starting at 45 leave 4 pixels.
struct Box {
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;  // inclusive pixels
    bool Empty() const { return left > right; }
};

// What a component draws: the pixels that differ with it switched off, and those pixels without it.
struct Drawn {
    Box box;
    std::vector<uint32_t> under;  // the frame without it, where it draws
};
// No driver command runs between the two frames, so the component's switch is the only thing
// changed here. Pixels hidden behind other parts, or of the same colour as what lies beneath, do
// not count. The component is left enabled, whatever it was before.
Drawn DrawnBy(Engine::Runtime& rt, Engine::SceneComponent& c) {
    const std::vector<uint32_t> with = Render(rt);
    c.SetEnabled(false);
    const std::vector<uint32_t> without = Render(rt);
    c.SetEnabled(true);
    Drawn d;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const size_t i = static_cast<size_t>(y) * kW + x;
            if (with[i] == without[i]) continue;
            d.box.left = std::min(d.box.left, x), d.box.right = std::max(d.box.right, x);
            d.box.top = std::min(d.box.top, y), d.box.bottom = std::max(d.box.bottom, y);
            d.under.push_back(without[i]);
        }
    return d;
}

// Throws with the path in the message instead of returning null, so a renamed object fails the
// test by name. The reference points into the active scene and lasts no longer than the object.
template <class T>
T& At(Engine::Runtime& rt, const std::string& path) {
    Engine::SceneObject* o = rt.ActiveScene()->FindPath(path);
    if (!o) throw std::runtime_error("no object " + path);
    T* c = o->GetComponent<T>();
    if (!c) throw std::runtime_error(path + " has no such component");
    return *c;
}

class CrowdingTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::StaticResets::ResetAll();
        // The guides are marked in the data directory before Start is given that directory.
        VelmoraTest::MarkGuidesSeen(home.Path());
        App::Options options;
        options.dataDir = home.Path();
        options.seed = 3;
        game.Start(options);
        game.Run("wait scene 1");
        game.Run("advance 1");
    }
    void TearDown() override {
        game.Stop();
        Engine::StaticResets::ResetAll();
    }
    Engine::Runtime& Rt() { return game.Rt(); }
    // Declared before the game, so it is destroyed after it and the directory outlives its user.
    VelmoraTest::TempDir home;
    VelmoraTest::ScriptedGame game;
};

TEST_F(CrowdingTest, ShopCaptionsKeepClearOfTheirIcons) {
    for (const std::string button : {"Canvas/ShopButtons/Upgrades", "Canvas/ShopButtons/Houses"}) {
        SCOPED_TRACE(button);
        const Box icon = DrawnBy(Rt(), At<Engine::Image>(Rt(), button + "/Icon")).box;
        const Box caption = DrawnBy(Rt(), At<Engine::Text>(Rt(), button + "/Label")).box;
        ASSERT_FALSE(icon.Empty());
        ASSERT_FALSE(caption.Empty());
        EXPECT_GE(caption.left - icon.right - 1, 4) << "between the icon and the caption";
        const Box whole = DrawnBy(Rt(), At<Engine::Image>(Rt(), button)).box;
        // Both right edges are inclusive and one box lies inside the other, so nothing is
        // subtracted: edges at 200 and 196 leave pixels 197 to 200, which is 4.
        EXPECT_GE(whole.right - caption.right, 4) << "between the caption and the button's edge";
    }
}

TEST_F(CrowdingTest, AWideMoneyAmountKeepsClearOfTheCoinAndStaysInItsPill) {
    Engine::Text& amount = At<Engine::Text>(Rt(), "Canvas/TopBar/Money/Text");
    const Box coin = DrawnBy(Rt(), At<Engine::Image>(Rt(), "Canvas/TopBar/Money/Icon")).box;
    const Box pill = DrawnBy(Rt(), At<Engine::Image>(Rt(), "Canvas/TopBar/Money")).box;
    for (const std::string shown : {"0$", "320.01$", "999.99K$"}) {
        SCOPED_TRACE(shown);
        // Written straight into the component and measured with no game time advanced in between.
        // The coin and the pill were measured once, before the first change.
        amount.text = shown;
        const Box text = DrawnBy(Rt(), amount).box;
        ASSERT_FALSE(text.Empty());
        EXPECT_GE(text.left - coin.right - 1, 4) << "between the coin and the amount";
        EXPECT_GE(pill.right - text.right, 4) << "between the amount and the pill's end";
    }
}

TEST_F(CrowdingTest, TheSettingsRowsStartBelowTheTitleBand) {
    game.Run("tap Canvas/TopBar/Settings");
    game.Run("advance 0.6");
    // The band's colour, read beside the title's first row of pixels, where nothing but the band is.
    const std::vector<uint32_t> frame = Render(Rt());
    const Drawn title = DrawnBy(Rt(), At<Engine::Text>(Rt(), "Canvas/Settings/Panel/Title"));
    ASSERT_FALSE(title.box.Empty());
    // Steps 20 pixels left on the title's top row, so the title must start at least 20 pixels from
    // the left edge. With top 100 and left 200 the index is 100 * 540 + 180 = 54180.
    const uint32_t band = frame[static_cast<size_t>(title.box.top) * kW + title.box.left - 20];
    const Drawn row = DrawnBy(Rt(), At<Engine::Image>(Rt(), "Canvas/Settings/Panel/Music"));
    ASSERT_FALSE(row.box.Empty());
    // Strictly greater because bottom is the title's last drawn row: if that is 140, the row may
    // start at 141.
    EXPECT_GT(row.box.top, title.box.bottom);
    // Looks at the colours found with the row switched off, since the row itself would cover the
    // band. Only exact matches of the sampled colour count.
    const auto onBand = std::count(row.under.begin(), row.under.end(), band);
    EXPECT_EQ(onBand, 0) << "pixels of the first row drawn over the title band (colour " << std::hex << band << ")";
}

}  // namespace
