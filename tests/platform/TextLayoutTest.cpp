// Text layout with the real interface font: line breaks, wrapping, alignment and baselines.
#include "platform/sdl/TextLayout.h"

#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <random>

namespace Velmora::Platform::Sdl {
namespace {
using Engine::TextAlign;

class TextLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fonts.Available()) GTEST_SKIP() << "no DejaVu font on this machine";
    }
    TextLayoutResult Lay(const std::string& markup, float w, float h, TextAlign a = TextAlign::UpperLeft, bool wrap = true) {
        TextBox box{w, h, 1, a, wrap};
        return LayOutText(ParseRichText(markup, TextStyle{false, 20, Engine::Color::White()}), box, fonts);
    }
    Fonts fonts;
};

float Right(const TextLayoutResult& r) {
    float m = 0;
    for (const auto& p : r.pieces) m = std::max(m, p.x + p.w);
    return m;
}

TEST_F(TextLayoutTest, CountsLines) {
    const std::pair<std::string, int> cases[] = {{"", 0}, {"one", 1}, {"a\nb\nc", 3}, {"end\n", 2}, {"\n\n", 3}, {"a\r\nb", 2}};
    for (const auto& [text, lines] : cases) EXPECT_EQ(Lay(text, 1000, 100).lines, lines) << text;
}

TEST_F(TextLayoutTest, WrapsWordsInsideTheBox) {
    const std::string text = "The quick brown fox jumps over the lazy dog and keeps on running far away";
    const auto wrapped = Lay(text, 200, 400);
    EXPECT_GT(wrapped.lines, 2);
    EXPECT_LE(Right(wrapped), 200.5f);
    // Words stay whole: every piece starts and ends at a word boundary.
    for (const auto& p : wrapped.pieces) {
        EXPECT_NE(p.text.front(), ' ');
        EXPECT_NE(text.find(p.text), std::string::npos) << p.text;
    }
    EXPECT_EQ(Lay(text, 200, 400, TextAlign::UpperLeft, false).lines, 1);
}

TEST_F(TextLayoutTest, ShrinksTheTextRatherThanBreakAWord) {
    // A settings label in a narrow landscape box: a little too narrow for its one word.
    const float full = Lay("Notifications", 1000, 100).width;
    for (const float share : {0.95f, 0.8f, 0.6f}) {
        const auto r = Lay("Notifications on", full * share, 400);
        ASSERT_EQ(r.lines, 2) << share;  // the words wrap, none is cut
        EXPECT_EQ(r.pieces[0].text, "Notifications") << share;
        EXPECT_LE(Right(r), full * share + 0.5f) << share;
        EXPECT_LT(r.pieces[0].pixelSize, 20) << share;
        EXPECT_EQ(r.pieces[1].pixelSize, r.pieces[0].pixelSize) << "the whole text shrinks alike";
    }
    // A box the word fits keeps the authored size.
    EXPECT_EQ(Lay("Notifications", full + 1, 100).pieces[0].pixelSize, 20);
}

TEST_F(TextLayoutTest, BreaksAWordTooLongEvenWhenShrunk) {
    const auto r = Lay("Supercalifragilisticexpialidocious", 80, 400);
    EXPECT_GT(r.lines, 2);
    EXPECT_LE(Right(r), 80.5f);
    EXPECT_EQ(r.pieces[0].pixelSize, 10) << "shrunk only down to half its size";
    std::string joined;
    for (const auto& p : r.pieces) joined += p.text;
    EXPECT_EQ(joined, "Supercalifragilisticexpialidocious");
    // Between characters, never inside one: Cyrillic letters are two bytes each.
    for (const auto& p : Lay("Превосходительство", 30, 400).pieces) EXPECT_EQ(p.text.size() % 2, 0u) << p.text;
}

TEST_F(TextLayoutTest, Aligns) {
    const float w = 400, h = 200;
    auto r = Lay("hello", w, h, TextAlign::UpperRight);
    EXPECT_NEAR(Right(r), w, 0.5f);
    r = Lay("hello", w, h, TextAlign::MiddleCenter);
    ASSERT_EQ(r.pieces.size(), 1u);
    EXPECT_NEAR(r.pieces[0].x, w - (r.pieces[0].x + r.pieces[0].w), 1.0f);
    EXPECT_NEAR(r.pieces[0].y, (h - r.height) / 2, 0.5f);
    r = Lay("a\nb", w, h, TextAlign::LowerLeft);
    EXPECT_NEAR(r.pieces.back().y + r.height / 2, h, 2.0f);
    EXPECT_EQ(r.pieces.back().x, 0);
}

TEST_F(TextLayoutTest, MixedSizesShareABaseline) {
    const auto r = Lay("small <size=40>BIG</size> <b>bold</b>", 1000, 100);
    ASSERT_EQ(r.pieces.size(), 4u);  // "small ", "BIG", " ", "bold"
    auto baseline = [&](const TextPiece& p) { return p.y + TTF_FontAscent(fonts.Get(p.style.bold, p.pixelSize)); };
    EXPECT_NEAR(baseline(r.pieces[0]), baseline(r.pieces[1]), 0.5f);
    EXPECT_NEAR(baseline(r.pieces[1]), baseline(r.pieces[3]), 0.5f);
    EXPECT_EQ(r.pieces[1].pixelSize, 40);
    // Pieces follow each other without overlapping.
    EXPECT_NEAR(r.pieces[1].x, r.pieces[0].x + r.pieces[0].w, 0.5f);
}

TEST_F(TextLayoutTest, ScalesWithPixelsPerUnit) {
    TextBox box{1000, 100, 2, TextAlign::UpperLeft, true};
    const auto r = LayOutText(ParseRichText("x", TextStyle{false, 20, Engine::Color::White()}), box, fonts);
    ASSERT_EQ(r.pieces.size(), 1u);
    EXPECT_EQ(r.pieces[0].pixelSize, 40);
}

// Random markup in random boxes (down to nothing wide): it ends, keeps every character, and
// keeps wrapped lines inside the box wherever a single character fits.
TEST_F(TextLayoutTest, RandomTextInRandomBoxes) {
    std::mt19937 rng(99);
    const char* parts[] = {"a", "word ", "longerword", " ", "\n", "<b>", "</b>", "<size=40>", "</size>", "ж", "\xFF", "  "};
    for (int round = 0; round < 300; ++round) {
        std::string markup;
        for (int i = static_cast<int>(rng() % 12); i > 0; --i) markup += parts[rng() % std::size(parts)];
        const float width = static_cast<float>(rng() % 300);
        const auto runs = ParseRichText(markup, TextStyle{false, 20, Engine::Color::White()});
        const auto r = LayOutText(runs, TextBox{width, 100, 1, TextAlign::UpperLeft, true}, fonts);
        std::string in, out;
        for (const auto& run : runs)
            for (char c : run.text)
                if (c != ' ' && c != '\n') in += c;
        for (const auto& p : r.pieces)
            for (char c : p.text)
                if (c != ' ') out += c;
        ASSERT_EQ(out, in) << markup;
        if (width >= 40) {
            for (const auto& p : r.pieces) ASSERT_LE(p.x + p.w, width + 0.5f) << markup << " in " << width;
        }
    }
}

}  // namespace
}  // namespace Velmora::Platform::Sdl

namespace Velmora::Platform::Sdl {
namespace {

// The smallest size holds whatever the scale (a text is set larger, never under it), and a text
// enlarged past its design gives back only what its box cannot hold.
TEST_F(TextLayoutTest, TheSmallestSizeHoldsAndAnEnlargedTextFitsItsBoxWhereItCan) {
    const auto runs = ParseRichText("Upgrades", TextStyle{true, 19, Engine::Color::White()});
    const auto largest = [](const TextLayoutResult& r) {
        int px = 0;
        for (const auto& p : r.pieces) px = std::max(px, p.pixelSize);
        return px;
    };
    const auto smallest = [](const TextLayoutResult& r) {
        int px = 1 << 20;
        for (const auto& p : r.pieces) px = std::min(px, p.pixelSize);
        return px;
    };
    // A quarter of its design size, held at 11 pixels; words too wide break rather than shrink.
    TextBox tiny{30, 10, 0.25f, TextAlign::MiddleCenter, true, 11};
    EXPECT_EQ(smallest(LayOutText(runs, tiny, fonts)), 11);

    // Half as large again in a box that just holds the design size: it fits, larger than designed.
    TextBox design{1000, 40, 1, TextAlign::MiddleCenter, false};
    const float natural = LayOutText(runs, design, fonts).width;
    TextBox enlarged{natural + 12, 40, 1.5f, TextAlign::MiddleCenter, false, 0, 1};
    const auto fitted = LayOutText(runs, enlarged, fonts);
    EXPECT_LE(fitted.width, natural + 12.5f);
    EXPECT_GT(largest(fitted), 19);
    EXPECT_LT(largest(fitted), 28);
    // Not below the design, even where that does not fit either.
    TextBox narrow{natural / 2, 40, 1.5f, TextAlign::MiddleCenter, false, 0, 1};
    EXPECT_EQ(largest(LayOutText(runs, narrow, fonts)), 19);
    // Room enough: the whole enlargement.
    TextBox roomy{1000, 100, 1.5f, TextAlign::MiddleCenter, false, 0, 1};
    EXPECT_EQ(largest(LayOutText(runs, roomy, fonts)), 29);
}

}  // namespace
}  // namespace Velmora::Platform::Sdl
