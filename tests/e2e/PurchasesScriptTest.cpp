// What the player buys, through the real executable: a keyboard step, a game level whose countdown
// survives a restart and is shortened by the local advert, and the second house as the backdrop.
#include <gtest/gtest.h>

#include <fstream>

#include "support/Fixtures.h"
#include "support/Guides.h"
#include "support/Process.h"
#include "support/Script.h"

namespace {

std::vector<nlohmann::json> Script(const VelmoraTest::TempDir& home, const std::string& lines) {
    return VelmoraTest::ScriptAnswers(home.Path(), lines);
}

int Velmora(const std::string& args) {
    return VelmoraTest::RunProcess({"/bin/sh", "-c", std::string(VELMORA_BINARY) + " " + args}, "", {"SDL_AUDIODRIVER=dummy"}).exitCode;
}

using VelmoraTest::DumpedComponent;

// The answers to the dump commands, in order.
std::vector<nlohmann::json> Dumps(const std::vector<nlohmann::json>& answers) {
    std::vector<nlohmann::json> out;
    for (const auto& a : answers) {
        EXPECT_TRUE(a.value("ok", false)) << a.dump();
        if (a["cmd"] == "dump") out.push_back(a);
    }
    return out;
}

TEST(PurchasesScript, AKeyboardStepAGameLevelAcrossARestartWithTheAdvertAndTheSecondHouse) {
    VelmoraTest::TempDir home;
    VelmoraTest::MarkGuidesSeen(home.Path());  // the game stands still while the mentor speaks
    const std::string data = " --data-dir " + home.Path();
    // A player with the money and experience of a few streams.
    Script(home, "clock 2026-06-01T09:00:00\nwait scene 1\nquit\n");
    const std::string file = home.File("record.json");
    ASSERT_EQ(Velmora("save export " + file + data), 0);
    nlohmann::json record;
    std::ifstream(file) >> record;
    record["money"] = 2015;     // the first keyboard step (15 $) and the second house (2 K$)
    record["experience"] = 50;  // Pixel Quest's first level: 5 minutes
    std::ofstream(file) << record.dump();
    ASSERT_EQ(Velmora("save import " + file + data), 0);

    const std::string card = "Canvas/GamesWindow/Panel/Cards/Game1";
    auto first = Dumps(Script(home,
                              "clock 2026-06-01T10:00:00\nwait scene 1\n"
                              // The hour away is offered first, in a window over everything.
                              "tap Canvas/OfflineEarningWindow/Panel/Collect\nadvance 0.3\n"
                              "tap Canvas/ShopButtons/Upgrades\nadvance 0.3\n"
                              "tap Canvas/UpgradesPanel/Panel/Rows/Keyboard/Buy\n"
                              "dump World/Room/Keyboard\n"
                              "back\nadvance 0.3\n"
                              "tap Canvas/ShopButtons/Houses\nadvance 0.3\n"
                              "tap Canvas/HouseWindow/Panel/Purchase\n"
                              "dump World/Room/Backdrop\n"
                              "back\nadvance 0.3\n"
                              "tap Canvas/ShopButtons/Games\nadvance 0.3\n"
                              "tap " + card + "/Button\nadvance 0.3\n"
                              "tap Canvas/GamePurchasePanel/Panel/Purchase\n"
                              "advance 60\n"
                              "dump " + card + "\n"
                              "quit\n"));
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(DumpedComponent(first[0], "KeyboardComponent")["upgrades"], 1);
    EXPECT_EQ(DumpedComponent(first[1], "Image")["sprite"], "art/houses/house2.svg");
    EXPECT_EQ(DumpedComponent(first[2], "Game")["level"], 0);
    const std::string leftAtQuit = DumpedComponent(first[2], "Game")["timeLeft"];
    EXPECT_TRUE(leftAtQuit == "00:03:59" || leftAtQuit == "00:04:00") << leftAtQuit;

    // Two minutes away: the countdown goes on from what is left; then the advert finishes it.
    auto second = Dumps(Script(home,
                               "clock 2026-06-01T10:03:10\nwait scene 1\n"
                               "tap Canvas/OfflineEarningWindow/Panel/Collect\nadvance 0.3\n"
                               "dump " + card + "\n"
                               "dump World/Room/Backdrop\n"
                               "tap Canvas/ShopButtons/Games\nadvance 0.3\n"
                               "tap " + card + "/Button\nadvance 0.3\n"
                               "advance 2\n"
                               "tap Canvas/GamePurchasePanel/Panel/Advert\n"
                               "advert earn\n"
                               "advance 0.3\n"
                               "dump " + card + "\n"
                               "dump Canvas/GamePurchasePanel/Panel/Level\n"
                               "quit\n"));
    ASSERT_EQ(second.size(), 4u);
    const std::string left = DumpedComponent(second[0], "Game")["timeLeft"];
    EXPECT_GE(left, "00:01:40");
    EXPECT_LE(left, "00:02:00");
    EXPECT_EQ(DumpedComponent(second[1], "Image")["sprite"], "art/houses/house2.svg");
    EXPECT_EQ(DumpedComponent(second[2], "Game")["level"], 1);
    EXPECT_EQ(DumpedComponent(second[3], "Text")["text"], "MIDDLE");
}

}  // namespace
