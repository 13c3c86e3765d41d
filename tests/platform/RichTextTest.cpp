// The rich-text markup parser: a table of well-formed and malformed cases, and randomised
// round trips and garbage.
#include "platform/sdl/RichText.h"

#include <gtest/gtest.h>

#include <random>

namespace Velmora::Platform::Sdl {
namespace {
using Engine::Color;

// The parser starts from this style in the table and in the random tests: not bold, size 20,
// white. Runs expected as kBase are text that no tag touched, or whose tags give back the same
// values, as white does in the named colours row. Percent sizes are taken of its 20, so 150% gives
// 30.
const TextStyle kBase{false, 20, Color::White()};

TextStyle Style(bool bold, float size, Color c = Color::White()) { return {bold, size, c}; }

std::string Plain(const std::vector<TextRun>& runs) {
    std::string s;
    for (const auto& r : runs) s += r.text;
    return s;
}

// The expected runs are in merged form: neighbours with the same style count as one run, so the
// row with an empty bold pair between a and b expects the single run ab.
struct Case {
    const char* name;
    std::string markup;
    std::vector<TextRun> expected;
};

// A closing tag counts only when it matches the innermost open one. In the crossed tags row the
// closing b meets an open size, so it stays text at size 30; the size then closes normally, and
// the bold that never found its close is kept as plain text in front. A tag whose value cannot be
// read stays text together with its closing tag.
TEST(RichText, ParsesTable) {
    // The name green stands for 0,128,0, not for the full 0,255,0.
    const Color green = Color::Rgb(0, 128, 0), yellow = Color::Rgb(255, 255, 0), red = Color::Rgb(255, 0, 0);
    const std::vector<Case> cases = {
        {"plain", "hello world", {{"hello world", kBase}}},
        {"empty", "", {}},
        {"bold", "a <b>b</b> c", {{"a ", kBase}, {"b", Style(true, 20)}, {" c", kBase}}},
        {"size", "<size=40>big</size>", {{"big", Style(false, 40)}}},
        {"size with decimals", "<size=12.5>x</size>", {{"x", Style(false, 12.5f)}}},
        {"size in percent", "<size=150%>x</size>", {{"x", Style(false, 30)}}},
        {"hex colour", "<color=#FF0000>r</color>", {{"r", Style(false, 20, red)}}},
        {"lower-case hex", "<color=#ff0000>r</color>", {{"r", Style(false, 20, red)}}},
        {"hex with alpha", "<color=#FF000080>r</color>", {{"r", Style(false, 20, Color::Rgb(255, 0, 0, 128))}}},
        {"named colours", "<color=green>g</color><color=yellow>y</color><color=white>w</color>",
         {{"g", Style(false, 20, green)}, {"y", Style(false, 20, yellow)}, {"w", kBase}}},
        {"quoted value", "<color=\"red\">r</color>", {{"r", Style(false, 20, red)}}},
        {"nested", "<b>a<size=30>b<color=green>c</color>d</size>e</b>",
         {{"a", Style(true, 20)}, {"b", Style(true, 30)}, {"c", Style(true, 30, green)}, {"d", Style(true, 30)}, {"e", Style(true, 20)}}},
        {"same tag nested", "<size=30>a<size=10>b</size>c</size>", {{"a", Style(false, 30)}, {"b", Style(false, 10)}, {"c", Style(false, 30)}}},
        {"line breaks kept", "one\n<b>two</b>", {{"one\n", kBase}, {"two", Style(true, 20)}}},
        {"empty pair vanishes", "a<b></b>b", {{"ab", kBase}}},
        {"tag names ignore case", "<B>x</B>", {{"x", Style(true, 20)}}},
        {"huge size is clamped", "<size=100000>x</size>", {{"x", Style(false, kMaxMarkupSize)}}},
        // Malformed markup is text.
        {"unclosed", "<b>bold", {{"<b>bold", kBase}}},
        {"unopened close", "x</b>y", {{"x</b>y", kBase}}},
        {"crossed tags", "<b><size=30>x</b></size>", {{"<b>", kBase}, {"x</b>", Style(false, 30)}}},
        {"unknown tag", "<i>x</i>", {{"<i>x</i>", kBase}}},
        {"bad colour", "<color=#GG0000>x</color>", {{"<color=#GG0000>x</color>", kBase}}},
        {"short colour", "<color=#FFF>x</color>", {{"<color=#FFF>x</color>", kBase}}},
        {"unknown colour name", "<color=blurple>x</color>", {{"<color=blurple>x</color>", kBase}}},
        {"bad size", "<size=abc>x</size>", {{"<size=abc>x</size>", kBase}}},
        {"negative size", "<size=-3>x</size>", {{"<size=-3>x</size>", kBase}}},
        {"zero size", "<size=0>x</size>", {{"<size=0>x</size>", kBase}}},
        {"empty value", "<color=>x</color>", {{"<color=>x</color>", kBase}}},
        {"less-than in text", "3 < 4 and 5 > 2", {{"3 < 4 and 5 > 2", kBase}}},
        {"unterminated tag", "a <b", {{"a <b", kBase}}},
        {"lone brackets", "<>< >>", {{"<>< >>", kBase}}},
        {"tag after stray bracket", "a < <b>x</b>", {{"a < ", kBase}, {"x", Style(true, 20)}}},
        {"unclosed outer, closed inner", "<b>a<color=red>b</color>", {{"<b>a", kBase}, {"b", Style(false, 20, red)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto runs = ParseRichText(c.markup, kBase);
        // The count is asserted because the loop below indexes expected by positions in runs. A
        // mismatch ends the whole test, so later rows are not tried.
        ASSERT_EQ(runs.size(), c.expected.size());
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].text, c.expected[i].text) << "run " << i;
            EXPECT_EQ(runs[i].style.bold, c.expected[i].style.bold) << "run " << i;
            EXPECT_FLOAT_EQ(runs[i].style.size, c.expected[i].style.size) << "run " << i;
            EXPECT_EQ(runs[i].style.color, c.expected[i].style.color) << "run " << i;
        }
    }
}

TEST(RichText, MarkupColoursKeepTheTextsAlpha) {
    // The base is half transparent, and an alpha given in markup multiplies with it: 0x80 is 128,
    // so b gets 0.5 * 128 / 255, about 0.25, while a keeps 0.5.
    const TextStyle faded{false, 20, Color{1, 1, 1, 0.5f}};
    const auto runs = ParseRichText("a<color=#FF000080>b</color>", faded);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_FLOAT_EQ(runs[0].style.color.a, 0.5f);
    EXPECT_FLOAT_EQ(runs[1].style.color.a, 0.5f * 128 / 255);
    EXPECT_FLOAT_EQ(runs[1].style.color.r, 1);
}

TEST(RichText, ColourValues) {
    EXPECT_EQ(ParseMarkupColor("#00FF00"), Color::Rgb(0, 255, 0));
    EXPECT_EQ(ParseMarkupColor("black"), Color::Black());
    EXPECT_EQ(ParseMarkupColor("Yellow"), Color::Rgb(255, 255, 0));
    // Five or seven digits are no colour, and neither are hex digits without the leading #. A
    // rejected value gives a result that tests false.
    for (const char* bad : {"", "#", "#12345", "#1234567", "#12345G", "FF0000", "no such"}) EXPECT_FALSE(ParseMarkupColor(bad)) << bad;
}

// Random styled runs written as markup parse back to the same runs.
TEST(RichText, RandomRoundTrips) {
    // The fixed seed gives the same 500 markups on each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    // No sequence of these words forms a known tag, even where two unstyled pieces meet: a
    // less-than sign, bc and a greater-than sign make an unknown tag, which stays text. A new word
    // such as a single b could break that and make the expected runs wrong.
    const char* words[] = {"a", "bc", " ", "\n", "привет", "3 < 4", "x>y", "<", ">"};
    const std::pair<const char*, Color> colours[] = {{"green", Color::Rgb(0, 128, 0)}, {"#123456", Color::Rgb(0x12, 0x34, 0x56)}};
    for (int round = 0; round < 500; ++round) {
        std::string markup;
        std::vector<TextRun> expected;
        const int pieces = 1 + static_cast<int>(rng() % 6);
        for (int p = 0; p < pieces; ++p) {
            TextStyle s = kBase;
            std::string open, close;
            // Each closing tag goes in front of those already collected, so the tags close in the
            // reverse order of opening. Appending them would cross the tags and turn some into
            // text.
            if (rng() % 2) s.bold = true, open += "<b>", close = "</b>" + close;
            if (rng() % 2) {
                // Sizes are whole numbers from 8 to 67, so the text written into the markup is
                // exactly the value kept in s.size. A drawn 20 equals the base size and may merge
                // with its neighbour.
                s.size = static_cast<float>(8 + rng() % 60);
                open += "<size=" + std::to_string(static_cast<int>(s.size)) + ">";
                close = "</size>" + close;
            }
            if (rng() % 2) {
                const auto& c = colours[rng() % 2];
                s.color = c.second;
                open += std::string("<color=") + c.first + ">";
                close = "</color>" + close;
            }
            // The 9 is the length of words and must change with it.
            const std::string text = words[rng() % 9];
            markup += open + text + close;
            // This mirrors the parser's merging: a piece styled like the one before it extends
            // that run.
            if (!expected.empty() && expected.back().style == s) expected.back().text += text;
            else expected.push_back({text, s});
        }
        SCOPED_TRACE(markup);
        const auto runs = ParseRichText(markup, kBase);
        ASSERT_EQ(runs, expected);
    }
}

// Garbage never crashes, never invents text, and leaves no empty or mergeable runs.
TEST(RichText, RandomGarbage) {
    std::mt19937 rng(777);
    // The pieces can join into real tags, broken tags and bad values. The last two are a two-byte
    // UTF-8 letter and a byte that is never valid in UTF-8.
    const char* parts[] = {"<", ">", "/", "b", "size", "=", "color", "#", "FF", "00", "12", "%", "\"", "x", " ", "\n", "\xD0\xBF", "\xFF"};
    for (int round = 0; round < 3000; ++round) {
        std::string markup;
        const int n = static_cast<int>(rng() % 30);
        for (int i = 0; i < n; ++i) markup += parts[rng() % std::size(parts)];
        const auto runs = ParseRichText(markup, kBase);
        const std::string plain = Plain(runs);
        ASSERT_LE(plain.size(), markup.size()) << markup;
        // Every character drawn comes from the input in order.
        size_t at = 0;
        // Stepping past each match uses an input byte once at most, so a doubled or reordered byte
        // fails the search.
        for (char c : plain) {
            at = markup.find(c, at);
            ASSERT_NE(at, std::string::npos) << markup;
            ++at;
        }
        // Without a less-than sign no tag can start, so the text must come through whole.
        if (markup.find('<') == std::string::npos) {
            ASSERT_EQ(plain, markup);
        }
        for (size_t i = 0; i < runs.size(); ++i) {
            ASSERT_FALSE(runs[i].text.empty()) << markup;
            if (i > 0) {
                ASSERT_NE(runs[i].style, runs[i - 1].style) << markup;
            }
            ASSERT_GT(runs[i].style.size, 0) << markup;
            ASSERT_LE(runs[i].style.size, kMaxMarkupSize) << markup;
        }
    }
}

}  // namespace
}  // namespace Velmora::Platform::Sdl
