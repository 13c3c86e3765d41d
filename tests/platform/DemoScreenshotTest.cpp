// The demo scene drawn headless through the driver's screenshot command, checked as a player
// would look at it: something is drawn, text is where the text is, bars are filled as far as
// their values, controls show their state, and the window grows from its centre.
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app/Session.h"
#include "engine/Engine.h"
#include "scenes/Scenes.h"
#include "support/Scripted.h"
#include "tests/platform/FrameTestUtil.h"

namespace Velmora {
namespace {
using Platform::Sdl::Testing::Frame;
using Platform::Sdl::Testing::Rgba;

class DemoScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("velmora-demo-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        App::Options options;
        options.dataDir = dir.string();
        options.scene = Scenes::kDemoScene;
        game.Start(options);
        Run("advance 0.1");
    }
    void TearDown() override {
        game.Stop();
        Engine::StaticResets::ResetAll();
        std::filesystem::remove_all(dir);
    }
    nlohmann::json Run(const std::string& line) { return game.Run(line); }
    Frame Shot(const std::string& name) {
        const std::string file = (dir / name).string();
        Run("screenshot " + file);
        SDL_Surface* loaded = IMG_Load(file.c_str());
        EXPECT_NE(loaded, nullptr) << IMG_GetError();
        SDL_Surface* rgba = loaded ? SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0) : nullptr;
        if (loaded) SDL_FreeSurface(loaded);
        return Frame(rgba);
    }
    Engine::Rect RectOf(const std::string& path) {
        Engine::SceneObject* o = game.Rt().FindPath(path);
        EXPECT_NE(o, nullptr) << path;
        return o ? game.Rt().ScreenRect(*o) : Engine::Rect{};
    }
    static Rgba At(const Frame& f, const Engine::Rect& r, float fx, float fy) { return f.At(r.x + r.w * fx, r.y + r.h * fy); }
    static int Count(const Frame& f, const Engine::Rect& r, Rgba colour, int tolerance) {
        int n = 0;
        for (int y = static_cast<int>(r.y); y < r.y + r.h; ++y)
            for (int x = static_cast<int>(r.x); x < r.x + r.w; ++x) n += f.At(x, y).Near(colour, tolerance);
        return n;
    }

    std::filesystem::path dir;
    VelmoraTest::ScriptedGame game;
};

TEST_F(DemoScreenshotTest, DrawsEveryWidget) {
    const Frame f = Shot("demo.png");
    ASSERT_TRUE(f.Valid());
    ASSERT_EQ(f.Width(), 540);
    ASSERT_EQ(f.Height(), 960);

    std::set<int> colours;
    for (int y = 0; y < f.Height(); y += 3)
        for (int x = 0; x < f.Width(); x += 3) {
            const Rgba p = f.At(x, y);
            colours.insert(p.r << 16 | p.g << 8 | p.b);
        }
    EXPECT_GT(colours.size(), 200u) << "the frame looks blank";

    // Text: white title letters, the yellow word, green and Cyrillic lines of the paragraph.
    const Engine::Rect title = RectOf("Canvas/Demo/Title");
    EXPECT_GT(Count(f, title, {255, 255, 255}, 10), 500);
    EXPECT_GT(Count(f, title, {255, 255, 0}, 30), 100);
    const Engine::Rect paragraph = RectOf("Canvas/Demo/Paragraph");
    EXPECT_GT(Count(f, paragraph, {0, 128, 0}, 20), 100);
    const Engine::Rect lastLine{paragraph.x, paragraph.y + paragraph.h * 0.5f, paragraph.w, paragraph.h * 0.3f};
    EXPECT_GT(Count(f, lastLine, {255, 255, 255}, 20), 300);
    // Broken markup is drawn too, as text.
    EXPECT_GT(Count(f, RectOf("Canvas/Demo/Malformed"), {255, 200, 200}, 20), 300);
    // Button labels.
    EXPECT_GT(Count(f, RectOf("Canvas/Demo/SoundButton/Label"), {255, 255, 255}, 20), 100);

    // The horizontal bar is filled to 65%, the column to 40% from the bottom.
    const Engine::Rect bar = RectOf("Canvas/Demo/BarBack");
    EXPECT_TRUE(At(f, bar, 0.3f, 0.2f).Near({40, 200, 90}, 2)) << At(f, bar, 0.3f, 0.2f);
    EXPECT_TRUE(At(f, bar, 0.62f, 0.2f).Near({40, 200, 90}, 2));
    EXPECT_TRUE(At(f, bar, 0.68f, 0.2f).Near({50, 50, 60}, 2)) << At(f, bar, 0.68f, 0.2f);
    EXPECT_TRUE(At(f, bar, 0.9f, 0.5f).Near({50, 50, 60}, 2));
    const Engine::Rect column = RectOf("Canvas/Demo/ColumnBack");
    EXPECT_TRUE(At(f, column, 0.5f, 0.8f).Near({80, 140, 255}, 2));
    EXPECT_TRUE(At(f, column, 0.5f, 0.3f).Near({50, 50, 60}, 2));
    // The ring: filled clockwise from the top to 70%.
    const Engine::Rect ring = RectOf("Canvas/Demo/Ring");
    const auto onRing = [&](float degrees) {
        const float a = degrees * static_cast<float>(M_PI) / 180, radius = 0.4f;
        return At(f, ring, 0.5f + radius * std::sin(a), 0.5f - radius * std::cos(a));
    };
    EXPECT_TRUE(onRing(45).Near({255, 120, 200}, 12)) << onRing(45);
    EXPECT_TRUE(onRing(200).Near({255, 120, 200}, 12)) << onRing(200);
    EXPECT_FALSE(onRing(300).Near({255, 120, 200}, 60)) << onRing(300);
    // The slider at 0.6 with its handle.
    const Engine::Rect slider = RectOf("Canvas/Demo/Slider");
    EXPECT_TRUE(At(f, slider, 0.3f, 0.5f).Near({92, 200, 120}, 2));
    EXPECT_TRUE(At(f, slider, 0.6f, 0.5f).Near({255, 255, 255}, 2));
    EXPECT_TRUE(At(f, slider, 0.8f, 0.5f).Near({60, 60, 72}, 2));
    // Switches: the on one has its green knob on the right, the music one (off) a grey knob on the left.
    EXPECT_TRUE(At(f, RectOf("Canvas/Demo/OnToggle"), 0.8f, 0.5f).Near({76, 175, 80}, 2));
    EXPECT_TRUE(At(f, RectOf("Canvas/Demo/MusicToggle"), 0.2f, 0.5f).Near({140, 140, 150}, 2));
    EXPECT_TRUE(At(f, RectOf("Canvas/Demo/MusicToggle"), 0.8f, 0.5f).Near({70, 70, 90}, 2));
    // Art: the star (SVG) and the checker board (PNG).
    EXPECT_TRUE(At(f, RectOf("Canvas/Demo/Star"), 0.5f, 0.5f).Near({0xFF, 0xD2, 0x3F}, 12));
    const Rgba cell = At(f, RectOf("Canvas/Demo/Checker"), 0.5f + 4.4f / 70, 0.5f + 4.4f / 140);  // inside a cell
    EXPECT_TRUE(cell.Near({0xFF, 0x6B, 0x6B}, 12) || cell.Near({0x4E, 0xCD, 0xC4}, 12)) << cell;
    // The closed window draws nothing: the star behind its centre shows.
    EXPECT_FALSE(At(f, RectOf("Canvas/Demo/Window"), 0.5f, 0.5f).Near({0x2E, 0x2A, 0x4F}, 4));
}

TEST_F(DemoScreenshotTest, ShowsPressedButtonsAndTheGrowingWindow) {
    const Engine::Rect button = RectOf("Canvas/Demo/SoundButton");
    const Rgba normal = At(Shot("normal.png"), button, 0.2f, 0.5f);
    game.Rt().Input().PointerDown(button.Center());
    Run("advance 0.02");
    const Rgba pressed = At(Shot("pressed.png"), button, 0.2f, 0.5f);
    EXPECT_LT(pressed.r + pressed.g + pressed.b, normal.r + normal.g + normal.b - 20) << normal << " " << pressed;
    game.Rt().Input().PointerUp(button.Center());
    Run("advance 0.02");

    Run("tap Canvas/Demo/OpenButton");
    Run("advance 0.08");
    const Engine::Rect growing = RectOf("Canvas/Demo/Window");
    const Frame half = Shot("growing.png");
    Run("advance 0.5");
    const Engine::Rect open = RectOf("Canvas/Demo/Window");
    const Frame full = Shot("open.png");
    EXPECT_LT(growing.w, open.w * 0.95f);
    EXPECT_NEAR(growing.Center().x, open.Center().x, 0.5f);
    EXPECT_NEAR(growing.Center().y, open.Center().y, 0.5f);
    const Rgba panel{0x2E, 0x2A, 0x4F};
    EXPECT_TRUE(At(full, open, 0.08f, 0.5f).Near(panel, 4)) << At(full, open, 0.08f, 0.5f);
    EXPECT_TRUE(At(half, growing, 0.08f, 0.5f).Near(panel, 4)) << At(half, growing, 0.08f, 0.5f);
    EXPECT_FALSE(At(half, open, 0.03f, 0.5f).Near(panel, 4));  // not grown that far yet
}

TEST_F(DemoScreenshotTest, RefusesBadScreenshotRequests) {
    const std::string file = (dir / "big.png").string();
    for (const std::string& line : {std::string("screenshot"), "screenshot " + file + " 0 10", "screenshot " + file + " 10",
                                    std::string("screenshot /no/such/dir/x.png")}) {
        const nlohmann::json answer = game.Answer(line);
        EXPECT_FALSE(answer["ok"].get<bool>()) << line;
    }
    const nlohmann::json sized = Run("screenshot " + file + " 270 480");
    EXPECT_EQ(sized["width"], 270);
    SDL_Surface* s = IMG_Load(file.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 270);
    SDL_FreeSurface(s);
}

}  // namespace
}  // namespace Velmora
