// A game killed with SIGKILL through the real executable and its real SQLite store: what the next
// start finds. The autosave keeps all but the last half minute of play, the next start pays
// offline earnings only from the last save, and a game killed while the offline window's own
// advert is on screen keeps the plain reward.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "support/Fixtures.h"
#include "support/Guides.h"
#include "support/Script.h"

namespace {
using Json = nlohmann::json;

using Conversation = VelmoraTest::ScriptConversation;
using VelmoraTest::DumpedComponent;

std::vector<Json> Script(const VelmoraTest::TempDir& home, const std::string& lines) {
    return VelmoraTest::ScriptAnswers(home.Path(), lines);
}

// "MM/dd/yyyy HH:mm:ss" of the record, as the driver's clock command writes it.
std::string ClockText(const std::string& stored) {
    return stored.substr(6, 4) + "-" + stored.substr(0, 2) + "-" + stored.substr(3, 2) + "T" + stored.substr(11, 8);
}

// Seconds from one clock text ("yyyy-MM-ddTHH:mm:ss", the same day) to another.
int SecondsBetween(const std::string& from, const std::string& to) {
    auto secondsOfDay = [](const std::string& t) {
        return std::stoi(t.substr(11, 2)) * 3600 + std::stoi(t.substr(14, 2)) * 60 + std::stoi(t.substr(17, 2));
    };
    EXPECT_EQ(from.substr(0, 10), to.substr(0, 10));
    return secondsOfDay(to) - secondsOfDay(from);
}

TEST(KillTest, AKilledGameLosesAtMostTheLastHalfMinuteAndPaysOfflineOnlyFromTheLastSave) {
    VelmoraTest::TempDir home;
    VelmoraTest::MarkGuidesSeen(home.Path());
    std::string killedAt;
    Json kept;
    {
        Conversation game(home.Path());
        game.Ask("clock 2026-06-01T09:00:00");
        game.Ask("wait scene 1");
        game.Ask("tap Canvas/StartStream");
        for (const char* verdict : {"Like", "Dislike", "Like"})
            game.Ask(std::string("tap Canvas/StreamScreen/ControlPanel/") + verdict);
        game.Ask("advance 62");
        game.Ask("tap Canvas/RewardPopup/Panel/Collect");
        game.Ask("advance 0.1");  // the collected reward is saved in the next frame
        EXPECT_GT(game.Ask("record")["record"]["money"].get<double>(), 0);
        // Played on for 75 s more without buying anything.
        killedAt = game.Ask("advance 75")["now"];
        kept = game.Ask("record")["record"];
        const Json dump = game.Ask("dump GameManager");
        const Json& manager = DumpedComponent(dump, "GameManager");
        EXPECT_GE(manager["autosaves"].get<int>(), 4);
        EXPECT_EQ(manager["state"], "running");
        game.Kill();
    }
    const std::string savedAt = ClockText(kept["saveTime"]);
    EXPECT_LE(SecondsBetween(savedAt, killedAt), 30);
    EXPECT_GE(SecondsBetween(savedAt, killedAt), 0);

    // Back two hours after that save (the time the killed game was played before it is not
    // paid again).
    const std::string back = savedAt.substr(0, 11) + std::to_string(std::stoi(savedAt.substr(11, 2)) + 2) + savedAt.substr(13);
    auto next = Script(home, "clock " + back + "\nwait scene 1\nrecord\ndump GameManager\ndump Canvas/OfflineEarningWindow\nquit\n");
    ASSERT_EQ(next.size(), 6u);
    const Json& loaded = next[2]["record"];
    EXPECT_EQ(loaded["saveTime"], kept["saveTime"]);
    EXPECT_EQ(loaded["money"], kept["money"]);
    EXPECT_EQ(loaded["experience"], kept["experience"]);
    EXPECT_EQ(loaded["battery"], kept["battery"]);
    EXPECT_EQ(loaded["batteryLeftTimeTotalSeconds"], kept["batteryLeftTimeTotalSeconds"]);
    // Two hours, and the second the loader takes.
    const double away = DumpedComponent(next[3], "GameManager")["absenceSeconds"].get<double>();
    EXPECT_GE(away, 2 * 3600.0);
    EXPECT_LE(away, 2 * 3600.0 + 2);
    const Json& window = DumpedComponent(next[4], "OfflineEarningWindow");
    EXPECT_EQ(window["isOppened"], true);
    // The monitor's 5$ an hour for that time, to the cent.
    EXPECT_EQ(window["reward"].get<double>(), std::round(5 * away / 3600 * 100) / 100);
}

TEST(KillTest, AGameKilledWhileTheOfflineWindowsAdvertIsOnScreenKeepsThePlainReward) {
    VelmoraTest::TempDir home;
    VelmoraTest::MarkGuidesSeen(home.Path());
    auto first = Script(home, "clock 2026-06-01T09:00:00\nwait scene 1\nquit\n");
    ASSERT_EQ(first.size(), 3u);
    {
        Conversation game(home.Path());
        game.Ask("clock 2026-06-01T19:00:00");
        game.Ask("wait scene 1");
        game.Ask("advance 1.5");  // the first advert has loaded
        const Json dump = game.Ask("dump Canvas/OfflineEarningWindow");
        const Json& window = DumpedComponent(dump, "OfflineEarningWindow");
        ASSERT_EQ(window["isOppened"], true);
        EXPECT_EQ(window["reward"].get<double>(), 50);  // ten hours of the monitor's 5$
        game.Ask("tap Canvas/OfflineEarningWindow/Panel/CollectWithBonus");
        const Json advert = game.Ask("advert state");
        ASSERT_EQ(advert["showing"], true);
        ASSERT_EQ(advert["paused"], true);
        game.Kill();
    }
    auto next = Script(home, "clock 2026-06-01T19:10:00\nwait scene 1\nrecord\nquit\n");
    ASSERT_EQ(next.size(), 4u);
    EXPECT_EQ(next[2]["record"]["money"].get<double>(), 50);
}

}  // namespace
