// Every text of every gallery state reads against what is behind it: each state's script runs in
// this process, and at its screenshot the texts a player is meant to read (all of them, or those
// drawn above the topmost open window or shade) are drawn once with and once without their glyphs.
// The pixels that differ are the glyphs; each glyph's contrast is its strongest pixel against the same pixel
// without the text, by the relative luminance of sRGB colours. A text fails when one of its glyphs
// reads below 4.5:1, or 3:1 for large text (24 px and over, 18.66 px bold).
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/Session.h"
#include "engine/Engine.h"
#include "engine/StaticResets.h"
#include "platform/sdl/Screenshot.h"
#include "support/Fixtures.h"
#include "support/Guides.h"
#include "support/Script.h"
#include "support/Scripted.h"

namespace {
namespace fs = std::filesystem;
using namespace Velmora;

constexpr int kW = 540, kH = 960;
constexpr double kNormal = 4.5, kLarge = 3.0;
constexpr int kGlyphPixels = 8;  // smaller specks (a dot, an accent's tail) are parts of a glyph

struct Pixels {
    std::vector<uint32_t> rgb;  // 0xRRGGBB by row
    uint32_t At(int x, int y) const { return rgb[static_cast<size_t>(y) * kW + x]; }
};

Pixels Render(Engine::Runtime& rt) {
    std::string error;
    SDL_Surface* s = Platform::Sdl::RenderOffscreen(rt, kW, kH, error);
    EXPECT_NE(s, nullptr) << error;
    Pixels p;
    p.rgb.assign(static_cast<size_t>(kW) * kH, 0);
    if (!s) return p;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            Uint8 r, g, b, a;
            SDL_GetRGBA(*reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * 4),
                        s->format, &r, &g, &b, &a);
            p.rgb[static_cast<size_t>(y) * kW + x] = (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
        }
    SDL_FreeSurface(s);
    return p;
}

double Luminance(uint32_t c) {
    auto channel = [](uint32_t v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel((c >> 16) & 255) + 0.7152 * channel((c >> 8) & 255) + 0.0722 * channel(c & 255);
}
double Contrast(uint32_t a, uint32_t b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The glyphs drawn in `with` over `without`: each a run of touching differing pixels, its centre and
// the contrast of its strongest pixel against the same pixel without it. Specks are left out.
struct Glyph {
    float x, y;
    double contrast;
};
std::vector<Glyph> Glyphs(const Pixels& with, const Pixels& without) {
    std::vector<uint8_t> seen(with.rgb.size(), 0);
    std::vector<Glyph> glyphs;
    std::vector<int> stack;
    for (size_t i = 0; i < with.rgb.size(); ++i) {
        if (seen[i] || with.rgb[i] == without.rgb[i]) continue;
        int count = 0;
        double best = 1, sx = 0, sy = 0;
        stack.assign(1, static_cast<int>(i));
        seen[i] = 1;
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            ++count;
            best = std::max(best, Contrast(with.rgb[at], without.rgb[at]));
            const int x = at % kW, y = at / kW;
            sx += x, sy += y;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= kW || ny >= kH) continue;
                    const int n = ny * kW + nx;
                    if (seen[n] || with.rgb[n] == without.rgb[n]) continue;
                    seen[n] = 1;
                    stack.push_back(n);
                }
        }
        if (count >= kGlyphPixels)
            glyphs.push_back({static_cast<float>(sx / count), static_cast<float>(sy / count), best});
    }
    return glyphs;
}

// The lowest glyph contrast (0 when no glyph shows).
double GlyphContrast(const Pixels& with, const Pixels& without) {
    double lowest = 0;
    for (const Glyph& g : Glyphs(with, without)) lowest = lowest == 0 ? g.contrast : std::min(lowest, g.contrast);
    return lowest;
}

// The texts in drawing order (the world, then the screen; the scene, then the persistent one),
// and where the topmost open window starts among them.
struct Drawn {
    std::vector<Engine::Text*> texts;
    size_t readFrom = 0;
};
void Collect(Engine::SceneObject& o, Drawn& d, Engine::Runtime& rt) {
    if (!o.ActiveSelf()) return;
    for (const auto& c : o.Components()) {
        if (!c->IsActiveAndEnabled()) continue;
        // An open window, or a shade over the whole canvas (the mentor's): what lies under it is
        // dimmed on purpose and not to be read.
        bool top = c->TakesEveryPointer() && c->WantsPointerEvents();
        if (auto* img = dynamic_cast<Engine::Image*>(c.get()); img && img->raycastTarget && img->color.a >= 0.3f) {
            const Engine::Rect r = rt.ScreenRect(o);
            top = top || (r.x <= 0.5f && r.y <= 0.5f && r.w >= kW - 1 && r.h >= kH - 1);
        }
        if (top) d.readFrom = d.texts.size();
        if (auto* t = dynamic_cast<Engine::Text*>(c.get())) d.texts.push_back(t);
    }
    for (const auto& child : o.Children()) Collect(*child, d, rt);
}
Drawn TextsOnTop(Engine::Runtime& rt) {
    Drawn d;
    std::vector<Engine::Scene*> scenes;
    if (rt.ActiveScene()) scenes.push_back(rt.ActiveScene());
    scenes.push_back(&rt.PersistentScene());
    for (const bool world : {true, false})
        for (Engine::Scene* scene : scenes)
            for (const auto& root : scene->Roots())
                if ((scene->SpaceOf(*root) == Engine::Space::World) == world) Collect(*root, d, rt);
    return d;
}

bool Large(const Engine::Text& t) { return t.fontSize >= 24 || (t.bold && t.fontSize >= 18.66f); }

// What reads too faintly in the state the runtime shows, one line per text. The texts to read are
// drawn once with and once without their glyphs (apart from each other: no two of them overlap);
// each glyph belongs to the text whose rectangle holds its centre (the topmost), or the nearest.
std::string Faint(Engine::Runtime& rt, const std::string& state) {
    const Pixels with = Render(rt);
    const Drawn drawn = TextsOnTop(rt);
    struct Read {
        Engine::Text* text;
        std::string kept;
        Engine::Rect rect;
        double lowest = 0;
    };
    std::vector<Read> read;
    for (size_t i = drawn.readFrom; i < drawn.texts.size(); ++i)
        if (!drawn.texts[i]->text.empty()) read.push_back({drawn.texts[i], drawn.texts[i]->text, rt.ScreenRect(drawn.texts[i]->Object())});
    for (Read& r : read) r.text->text.clear();
    const Pixels without = Render(rt);
    for (Read& r : read) r.text->text = r.kept;
    for (const Glyph& g : Glyphs(with, without)) {
        Read* owner = nullptr;
        float nearest = 1e9f;
        for (Read& r : read) {
            const float dx = std::max({r.rect.x - g.x, 0.0f, g.x - (r.rect.x + r.rect.w)});
            const float dy = std::max({r.rect.y - g.y, 0.0f, g.y - (r.rect.y + r.rect.h)});
            const float d = std::hypot(dx, dy);
            if (d <= nearest) nearest = d, owner = &r;  // the later (drawn above) of equals
        }
        if (owner) owner->lowest = owner->lowest == 0 ? g.contrast : std::min(owner->lowest, g.contrast);
    }
    std::string faint;
    for (const Read& r : read) {
        const double need = Large(*r.text) ? kLarge : kNormal;
        if (r.lowest > 0 && r.lowest < need) {
            std::ostringstream line;
            line << state << ": " << r.text->Object().Path() << " \"" << r.kept << "\" reads at "
                 << std::round(r.lowest * 100) / 100 << ":1, below " << need << ":1\n";
            faint += line.str();
        }
    }
    return faint;
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Contrast, EveryTextOfEveryGalleryStateReads) {
    const fs::path scripts = fs::path(VELMORA_SOURCE_DIR) / "tests" / "e2e" / "screens";
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(scripts))
        if (e.path().extension() == ".txt") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << scripts;

    VelmoraTest::TempDir work;
    std::string faint;
    int measured = 0;
    for (const fs::path& file : files) {
        const std::string state = file.stem().string();
        SCOPED_TRACE(state);
        const std::string text = ReadFile(file);
        const fs::path home = fs::path(work.Path()) / state;
        fs::create_directories(home);
        if (text.find("# home: first run") == std::string::npos) VelmoraTest::MarkGuidesSeen(home.string());
        for (const std::string& run : VelmoraTest::SplitAtRestarts(text)) {
            Engine::StaticResets::ResetAll();
            App::Options options;
            options.dataDir = home.string();
            options.seed = 3;
            VelmoraTest::ScriptedGame game(options);
            std::istringstream lines(run);
            for (std::string line; std::getline(lines, line);) {
                if (line.empty() || line[0] == '#') continue;
                if (line.rfind("screenshot", 0) == 0) {
                    faint += Faint(game.Rt(), state);
                    ++measured;
                    continue;
                }
                game.Run(line);
                if (line.rfind("quit", 0) == 0) break;
            }
            game.Stop();
        }
    }
    Engine::StaticResets::ResetAll();
    EXPECT_EQ(measured, static_cast<int>(files.size())) << "every state takes its picture once";
    EXPECT_EQ(faint, "");
}

TEST(Contrast, TheMeasureTellsFaintFromClearGlyphs) {
    // A 10 x 10 block on grey: white reads, a grey two steps lighter does not.
    Pixels without;
    without.rgb.assign(static_cast<size_t>(kW) * kH, 0x606060);
    Pixels white = without, faint = without, speck = without;
    for (int y = 100; y < 110; ++y)
        for (int x = 100; x < 110; ++x) {
            white.rgb[static_cast<size_t>(y) * kW + x] = 0xFFFFFF;
            faint.rgb[static_cast<size_t>(y) * kW + x] = 0x808080;
        }
    speck.rgb[static_cast<size_t>(5) * kW + 5] = 0x000000;
    EXPECT_GT(GlyphContrast(white, without), 4.5);
    EXPECT_LT(GlyphContrast(faint, without), 2.0);
    EXPECT_GT(GlyphContrast(faint, without), 1.0);
    EXPECT_EQ(GlyphContrast(speck, without), 0);  // too small to be a glyph
    EXPECT_NEAR(Contrast(0x008000, 0xFFFFFF), 5.14, 0.01);
}

}  // namespace
