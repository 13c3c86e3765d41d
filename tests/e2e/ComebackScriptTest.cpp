// End to end through the real binary: a pinch of the room with the driver's touch commands, and
// the come-back features a script reaches through the save cycle.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "support/Guides.h"
#include "support/Script.h"

namespace {
namespace fs = std::filesystem;
using Json = nlohmann::json;

// Runs the binary on a home directory that lasts for the whole test, so a second Run is a later
// start by the same player with the same save. Each Run replaces `answers`, so whatever a test
// needs from one start must be checked before the next.
class ComebackScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random number keeps tests that run at the same time out of each other's saves.
        dir = fs::temp_directory_path() / ("velmora-e2e-comeback-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir / "home");
        VelmoraTest::MarkGuidesSeen((dir / "home").string());
    }
    void TearDown() override {
        // With an error code remove_all reports a failure instead of throwing, so a directory that
        // cannot be removed does not fail the test.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Runs the binary on a script; returns the exit code and keeps the answers.
    int Run(const std::string& script) {
        // The fixed seed keeps the game's random choices the same from run to run.
        auto run = VelmoraTest::RunScript((dir / "home").string(), script, {.args = {"--seed", "5"}});
        answers = std::move(run.answers);
        return run.exitCode;
    }
    // The component of a type in the last dump of a path.
    Json Dumped(const std::string& path, const std::string& type) const {
        // Searches from the end, so a path dumped several times gives its latest state. "cmd" is
        // tested first because only a dump's answer is known to have an "object". Without a match
        // the result is a null Json.
        for (auto it = answers.rbegin(); it != answers.rend(); ++it)
            if ((*it)["cmd"] == "dump" && (*it)["object"]["path"] == path)
                for (const auto& c : (*it)["object"]["components"])
                    if (c["type"] == type) return c;
        return {};
    }
    fs::path dir;
    std::vector<Json> answers;
};

TEST_F(ComebackScriptTest, TwoFingersPinchTheRoomWithTheTouchCommands) {
    ASSERT_EQ(Run("wait scene 1\n"
                  "advance 0.2\n"
                  "touch down 1 200 400\n"
                  "touch down 2 300 400\n"
                  "advance 0.1\n"
                  "touch move 2 325 400\n"  // 100 -> 125 apart: zoomed in by a quarter
                  "advance 0.1\n"
                  "dump World/Main Camera\n"
                  "touch move 2 280 400\n"  // 125 -> 80 apart: zoomed out
                  "advance 0.1\n"
                  "touch up 1 200 400\n"
                  "touch up 2 280 400\n"
                  "advance 0.1\n"
                  "dump World/ZoomSurface\n"
                  "dump World/Main Camera\n"),
              0);
    // The camera after spreading, then after pinching together.
    std::vector<double> sizes;
    // Dumped would give only the last state, so both camera dumps are gathered here in script
    // order.
    for (const auto& a : answers)
        if (a["cmd"] == "dump" && a["object"]["path"] == "World/Main Camera")
            sizes.push_back(a["object"]["components"][0]["orthographicSize"].get<double>());
    ASSERT_EQ(sizes.size(), 2u);
    // The view's size shrinks as the fingers spread: 480 / (125 / 100) = 384.
    EXPECT_NEAR(sizes[0], 480 / 1.25, 0.01);
    // The second move is measured from the 125 of the first: 384 * 125 / 80 = 600, the same as 480
    // * 100 / 80 from the start.
    EXPECT_NEAR(sizes[1], 480 / 1.25 * 125 / 80, 0.01);
    const Json detector = Dumped("World/ZoomSurface", "UserZoomInputDetector");
    EXPECT_EQ(detector["state"], "Incative");
    EXPECT_EQ(detector["touchesCount"], 0);
}

// A day later the box opens on day 1; two more days bring the day-3 boost with its badge.
TEST_F(ComebackScriptTest, TheDailyBoxOpensOnEachNewDayAndDayThreeBringsTheBoostBadge) {
    std::string script =
        "clock 2026-03-10T12:00:00\n"
        "wait scene 1\n"
        "advance 0.5\n"
        "dump Canvas/SideColumn/Daily/ReadyIcon\n";
    // Each step is a little over 24 hours, first 24 h 30 min and then 24 h 1 min twice, so a full
    // day has passed at every visit as well as a change of date.
    const char* days[] = {"2026-03-11T12:30:00", "2026-03-12T12:31:00", "2026-03-13T12:32:00"};
    // The clock is set while the game is paused, then a short advance lets the game notice the new
    // day. The icon is dumped before the tap on the box, so it shows whether the box was ready,
    // not what opening it left behind.
    for (const char* day : days)
        script += std::string("pause\nclock ") + day +
                  "\nresume\n"
                  "advance 0.2\n"
                  "dump Canvas/SideColumn/Daily/ReadyIcon\n"
                  "tap Canvas/SideColumn/Daily\n"
                  "tap Canvas/DailyBonusPanel/Panel/Box\n"
                  "advance 1.5\n"
                  "dump Canvas/DailyBonusPanel/Panel/Box/Message\n"
                  "dump Canvas/DailyBonusPanel/Panel/Text\n"
                  "tap Canvas/DailyBonusPanel/Panel/Close\n";
    script +=
        "advance 1\n"
        "dump Canvas/SideColumn/BoostBadge\n"
        "dump Canvas/SideColumn/BoostBadge/Value\n"
        "dump Canvas/SideColumn/BoostBadge/Time\n"
        "dump Canvas/Boost\n"
        "record\n";
    ASSERT_EQ(Run(script), 0);

    std::vector<bool> icons;
    std::vector<std::string> messages, panels;
    for (const auto& a : answers) {
        if (a["cmd"] != "dump") continue;
        const std::string path = a["object"]["path"];
        if (path == "Canvas/SideColumn/Daily/ReadyIcon") icons.push_back(a["object"]["active"]);
        // The index is the component's place on its object: the message has its text second, the
        // panel's text object has it first.
        if (path == "Canvas/DailyBonusPanel/Panel/Box/Message") messages.push_back(a["object"]["components"][1]["text"]);
        if (path == "Canvas/DailyBonusPanel/Panel/Text") panels.push_back(a["object"]["components"][0]["text"]);
    }
    // The first value comes from the new game before any day has passed; the other three are from
    // the visits.
    EXPECT_EQ(icons, (std::vector<bool>{false, true, true, true}));
    EXPECT_EQ(messages, (std::vector<std::string>{"+2.500$", "+250XP", "X2\n(2h 30m)"}));
    ASSERT_EQ(panels.size(), 3u);
    // After opening, the panel already names the day to come: the day 1 box leaves "DAY 2" and the
    // day 3 box "DAY 4".
    EXPECT_NE(panels[0].find("DAY 2"), std::string::npos) << panels[0];
    EXPECT_NE(panels[2].find("DAY 4"), std::string::npos) << panels[2];

    for (const auto& a : answers) {
        if (a["cmd"] == "dump" && a["object"]["path"] == "Canvas/SideColumn/BoostBadge") {
            EXPECT_EQ(a["object"]["active"], true);
        }
    }
    EXPECT_EQ(Dumped("Canvas/SideColumn/BoostBadge/Value", "Text")["text"], "X2");
    // Less than the full 2h 30m because the script advances a second after closing the panel, and
    // the boost's time is already running.
    EXPECT_EQ(Dumped("Canvas/SideColumn/BoostBadge/Time", "Text")["text"], "02:29:59");
    EXPECT_EQ(Dumped("Canvas/Boost", "Boost")["isWork"], true);
    // The script ends with "record", so the last answer holds it. The dot in "+2.500$" separates
    // thousands: the first box paid 2500, the second 250 experience, and the third only the boost.
    const Json& record = answers.back()["record"];
    EXPECT_EQ(record["money"], 2500);
    EXPECT_EQ(record["experience"], 250);
}

TEST_F(ComebackScriptTest, HoursAwayAreOfferedOnReturnAndTheAdvertDoublesThem) {
    // The first start saves at the quit; the second comes five hours later.
    ASSERT_EQ(Run("clock 2026-03-11T12:30:00\n"
                  "wait scene 1\n"
                  "advance 0.5\n"
                  "dump Canvas/OfflineEarningWindow\n"
                  "quit\n"),
              0);
    EXPECT_EQ(Dumped("Canvas/OfflineEarningWindow", "OfflineEarningWindow")["isOppened"], false);  // a new game

    ASSERT_EQ(Run("clock 2026-03-11T17:30:00\n"
                  "wait scene 1\n"
                  "advance 1.5\n"  // the first advert loads meanwhile
                  "back\n"         // not closable: the reward stays on offer
                  "dump Canvas/OfflineEarningWindow\n"
                  "dump Canvas/OfflineEarningWindow/Panel/Text\n"
                  "tap Canvas/OfflineEarningWindow/Panel/CollectWithBonus\n"
                  "advert earn\n"
                  "advance 0.5\n"
                  "dump Canvas/OfflineEarningWindow\n"
                  "quit\n"),
              0);
    // Tells the two dumps of the window apart: the first is taken while the offer stands, after
    // "back" failed to close it, the second once the advert has been earned.
    int dumps = 0;
    for (const auto& a : answers) {
        if (a["cmd"] != "dump" || a["object"]["path"] != "Canvas/OfflineEarningWindow") continue;
        for (const auto& c : a["object"]["components"]) {
            if (c["type"] != "OfflineEarningWindow") continue;
            if (dumps++ == 0) {
                EXPECT_EQ(c["isOppened"], true);
                // From 12:30 to 17:30 is five hours, and 5 * 5 = 25.
                EXPECT_EQ(c["reward"], 25);  // the new player's monitor: 5 an hour
            } else {
                EXPECT_EQ(c["isOppened"], false);
                EXPECT_EQ(c["paid"], true);
            }
        }
    }
    // Without this count the loop would pass even if no dump of the window had been found.
    EXPECT_EQ(dumps, 2);
    // The whole text is compared, including the space after "5h".
    EXPECT_EQ(Dumped("Canvas/OfflineEarningWindow/Panel/Text", "Text")["text"],
              "Your offline reward:\n<color=green>25$</color>\nfor 5h ");

    // The doubled reward was saved: a third start finds it.
    ASSERT_EQ(Run("clock 2026-03-11T17:31:00\n"
                  "wait scene 1\n"
                  "advance 0.2\n"
                  "record\n"),
              0);
    // The 25 on offer, doubled by the advert, is 50. This start comes a minute after the last one,
    // too short a time to earn a whole dollar at 5 an hour.
    EXPECT_EQ(answers.back()["record"]["money"], 50);
}

}  // namespace
