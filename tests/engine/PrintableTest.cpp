// Texts from files made safe for a terminal and the log, and the walk that names their fields.
#include <gtest/gtest.h>

#include "engine/JsonScan.h"
#include "engine/Printable.h"

namespace {

TEST(PrintableTest, EscapesWhatSteersATerminalAndCutsLongTexts) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"Saved game at 2026-01-15", "Saved game at 2026-01-15"},
        {"\x1b[2J\x1b]0;owned\x07", "\\x1B[2J\\x1B]0;owned\\x07"},
        {"line\nnext\ttab\rback", "line\\nnext\\ttab\\rback"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"del\x7f", "del\\x7F"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae"},  // UTF-8 stays
        {"\xc2\x9b" "31m", "\\xC2\\x9B31m"},                                                       // C1 control
        {"bad \xff\xc3", "bad \\xFF\\xC3"},                                                        // not UTF-8
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},                                                       // a surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(Engine::Printable(c.in), c.out) << c.in;

    EXPECT_EQ(Engine::Printable(std::string(1000, 'a'), 10), "aaaaaaaaaa... (1000 bytes)");
    // A character the cut would split is escaped, never left half on the terminal.
    EXPECT_EQ(Engine::Printable("aaaa\xc3\xa9", 5), "aaaa\\xC3... (6 bytes)");
}

TEST(JsonScanTest, NamesWhereATextStopsAndEveryKeyGivenTwice) {
    const struct {
        const char* text;
        bool valid;
        const char* stoppedAt;
    } cases[] = {
        {R"({"games": [{"low": {"price": 1}}, {"low": {"price": 1e400}}]})", false, "games[1].low.price"},
        {R"({"clips": ["a", "b", 1e999]})", false, "clips[2]"},
        {R"({"a": [1, 2,]})", false, "a[2]"},
        {R"({"a": {"b": tru}})", false, "a.b"},
        {R"({"a": [[1], [2]]})", true, ""},
    };
    for (const auto& c : cases) {
        const Engine::JsonScan scan = Engine::ScanJson(c.text);
        EXPECT_EQ(scan.valid, c.valid) << c.text;
        EXPECT_EQ(scan.stoppedAt, c.stoppedAt) << c.text;
    }
    const auto twice = Engine::ScanJson(R"({"money": 1, "games": [{"title": "a"}, {"title": "b", "title": "c"}], "money": 2})");
    EXPECT_EQ(twice.duplicateKeys, (std::vector<std::string>{"games[1].title", "money"}));
    // A text nested past any use is not followed level by level.
    const auto deep = Engine::ScanJson(std::string(1000000, '['));
    EXPECT_FALSE(deep.valid);
}

}  // namespace
