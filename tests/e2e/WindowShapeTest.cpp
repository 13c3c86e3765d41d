// Windows of every shape through the real executable: the window's aspect chooses the portrait or
// the landscape layout of the same scene files, a resize switches it while the game runs, taps
// land on what is drawn in either, and the player's text size is kept across runs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/Fixtures.h"
#include "support/Guides.h"
#include "support/Script.h"

namespace {
using Json = nlohmann::json;

struct Box {
    double x, y, w, h;
};

Box RectOf(const Json& answer) {
    const Json& r = answer["object"]["rect"];
    return {r[0].get<double>(), r[1].get<double>(), r[2].get<double>(), r[3].get<double>()};
}

// The answers to a script that must run to its end without an error.
std::vector<Json> RunOk(const std::string& home, const std::string& script) {
    auto answers = VelmoraTest::ScriptAnswers(home, script);
    for (const Json& a : answers) EXPECT_TRUE(a.value("ok", false)) << a.dump();
    return answers;
}

TEST(WindowShape, TheWindowsAspectChoosesTheLayout) {
    struct Case {
        int w, h;
        bool landscape;
        double canvasWidth;
    };
    const Case cases[] = {
        {540, 960, false, 540},    // the reference window
        {360, 640, false, 540},    // small, same shape
        {800, 800, false, 540},    // square: portrait, bars above and below
        {1150, 960, false, 540},   // a little wider than tall: still portrait
        {1280, 720, true, 1707},   // 16:9
        {640, 360, true, 1707},    // small 16:9
        {1200, 1000, true, 1152},  // the narrowest landscape window
        {3840, 1080, true, 2304},  // wider than the widest landscape canvas: bars at the sides
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        VelmoraTest::TempDir home;
        VelmoraTest::MarkGuidesSeen(home.Path());
        const auto answers = RunOk(home.Path(), "window " + std::to_string(c.w) + " " + std::to_string(c.h) +
                                                  "\nwait scene 1\ndump Canvas/TopBar\ndump World/Room\ndump Canvas/StreamScreen\n");
        ASSERT_EQ(answers.size(), 5u);
        EXPECT_EQ(answers[0]["landscape"], c.landscape);
        EXPECT_NEAR(answers[0]["canvas"][0].get<double>(), c.canvasWidth, 0.5);
        EXPECT_EQ(answers[0]["canvas"][1].get<double>(), 960.0);
        const Box bar = RectOf(answers[2]), room = RectOf(answers[3]), stream = RectOf(answers[4]);
        if (!c.landscape) {
            // Exactly as designed.
            EXPECT_EQ(bar.x, 0);
            EXPECT_EQ(bar.y, 0);
            EXPECT_EQ(bar.w, 540);
            EXPECT_EQ(bar.h, 110);
            EXPECT_EQ(room.x, 0);
            EXPECT_EQ(room.y, 150);
            EXPECT_EQ(room.w, 540);
            EXPECT_EQ(room.h, 560);
            EXPECT_EQ(stream.x, 0);
            EXPECT_EQ(stream.w, 540);
            EXPECT_EQ(stream.h, 960);
            continue;
        }
        // The bars and the stream screen in a column at the right, the room beside it, larger.
        EXPECT_NEAR(bar.x + bar.w, c.canvasWidth - 10, 0.5);
        EXPECT_NEAR(stream.x, c.canvasWidth - 560, 0.5);
        EXPECT_EQ(stream.w, 560);
        EXPECT_EQ(stream.h, 960);
        EXPECT_LE(room.x + room.w, c.canvasWidth - 560 + 0.5);
        EXPECT_GE(room.x, -0.5);
        EXPECT_GE(room.y, -0.5);
        EXPECT_LE(room.y + room.h, 960.5);
        EXPECT_GT(room.w, 540);
    }
}

TEST(WindowShape, AResizeSwitchesTheLayoutWhileTheGamePlays) {
    VelmoraTest::TempDir home;
    VelmoraTest::MarkGuidesSeen(home.Path());
    const std::string shot = home.Path() + "/wide.png";
    const auto answers = RunOk(home.Path(),
                             "wait scene 1\n"
                             "tap Canvas/StartStream\n"               // 1: portrait, the stream starts
                             "advance 1.5\n"
                             "dump Canvas/StreamScreen\n"             // 3
                             "window 1280 720\n"                      // 4: turned wide mid-stream
                             "dump Canvas/StreamScreen\n"             // 5
                             "tap Canvas/StreamScreen/ControlPanel/Like\n"  // 6: lands on the moved button
                             "screenshot " + shot + "\n"              // 7
                             "window 540 960\n"                       // 8: and back
                             "dump Canvas/StreamScreen\n"             // 9
                             "dump Canvas/SidePanel\n");              // 10
    ASSERT_EQ(answers.size(), 11u);
    const Box tall = RectOf(answers[3]), wide = RectOf(answers[5]), back = RectOf(answers[9]);
    EXPECT_EQ(answers[3]["object"]["active"], true);
    EXPECT_EQ(tall.x, 0);
    EXPECT_EQ(tall.w, 540);
    EXPECT_EQ(answers[4]["landscape"], true);
    EXPECT_EQ(answers[5]["object"]["active"], true);  // still streaming, now in the right column
    EXPECT_NEAR(wide.x, 1707 - 560, 0.5);
    EXPECT_EQ(answers[6]["taken"], "Canvas/StreamScreen/ControlPanel/Like");
    EXPECT_EQ(answers[7]["width"], 1280);
    EXPECT_EQ(answers[7]["height"], 720);
    EXPECT_GE(answers[7]["smallestText"].get<double>(), 11.0);
    EXPECT_EQ(answers[8]["landscape"], false);
    EXPECT_EQ(back.x, tall.x);
    EXPECT_EQ(back.y, tall.y);
    EXPECT_EQ(back.w, tall.w);
    EXPECT_EQ(back.h, tall.h);
    // The column's own backing exists only in the landscape layout.
    EXPECT_EQ(RectOf(answers[10]).w, 0);
}

TEST(WindowShape, TheTextSizeIsKeptAndDrawn) {
    VelmoraTest::TempDir home;
    VelmoraTest::MarkGuidesSeen(home.Path());
    // The slider's right end: 150 %. Then the next run draws with it.
    const auto first = RunOk(home.Path(),
                           "wait scene 1\n"
                           "screenshot " + home.Path() + "/before.png\n"  // 1
                           "tap Canvas/TopBar/Settings\n"
                           "advance 0.6\n"
                           "dump Canvas/Settings/Panel/TextScale\n");     // 4
    ASSERT_EQ(first.size(), 5u);
    const double before = first[1]["smallestText"].get<double>();
    const Box slider = RectOf(first[4]);
    const int x = static_cast<int>(slider.x + slider.w - 1), y = static_cast<int>(slider.y + slider.h / 2);
    const std::string at = std::to_string(x) + " " + std::to_string(y);
    const auto moved = RunOk(home.Path(),
                           "wait scene 1\ntap Canvas/TopBar/Settings\nadvance 0.6\n"
                           "touch down 1 " + at + "\ntouch up 1 " + at + "\n"
                           "dump Canvas/Settings/Panel/TextScale/Value\nquit\n");
    ASSERT_GE(moved.size(), 6u);
    EXPECT_EQ(VelmoraTest::DumpedComponent(moved[5], "Text")["text"], "150%");

    const auto again = RunOk(home.Path(),
                           "wait scene 1\n"
                           "screenshot " + home.Path() + "/after.png\n"   // 1
                           "dump Canvas/Settings/Panel/TextScale\n"        // 2
                           "dump Canvas/Settings/Panel/TextScale/Value\n"); // 3
    ASSERT_EQ(again.size(), 4u);
    EXPECT_EQ(VelmoraTest::DumpedComponent(again[2], "Slider")["value"], 150);
    EXPECT_EQ(VelmoraTest::DumpedComponent(again[3], "Text")["text"], "150%");
    // The same screen's smallest text is larger, by at most the half again (a text enlarged past
    // its box gives some of it back).
    const double after = again[1]["smallestText"].get<double>();
    EXPECT_GT(after, before + 0.5);
    EXPECT_LE(after, before * 1.5 + 1);
}

}  // namespace
