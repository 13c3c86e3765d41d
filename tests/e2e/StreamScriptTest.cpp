// End to end through the real binary: a headless stream played by the driver, and a damaged data
// file stopping the start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/Guides.h"
#include "support/Script.h"

namespace {
namespace fs = std::filesystem;
using Json = nlohmann::json;

class BinaryTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("velmora-e2e-stream-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir / "home");
        VelmoraTest::MarkGuidesSeen((dir / "home").string());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Runs the binary on a script (standard input); returns the exit code. Answers and standard
    // error are kept. env: NAME=VALUE entries added to the environment.
    int Run(const std::string& script, const std::vector<std::string>& env = {}) {
        auto run = VelmoraTest::RunScript((dir / "home").string(), script, {.args = {"--seed", "11"}, .env = env});
        answers = std::move(run.answers);
        stderrText = std::move(run.err);
        return run.exitCode;
    }
    fs::path dir;
    std::vector<Json> answers;
    std::string stderrText;
};

TEST_F(BinaryTest, AHeadlessStreamTakesVerdictsEndsAfterSixtySecondsAndPaysItsReward) {
    const int code = Run(
        "wait scene 1\n"
        "scene\n"
        "tap Canvas/StartStream\n"
        "dump Canvas/StreamScreen\n"
        "tap Canvas/StreamScreen/ControlPanel/Like\n"
        "tap Canvas/StreamScreen/ControlPanel/Dislike\n"
        "tap Canvas/StreamScreen/ControlPanel/Like\n"
        "advance 61\n"
        "dump World/Stream\n"
        "dump Canvas/StreamScreen/Chat\n"
        "dump World/Audio/SoundPlayer\n"
        "dump Canvas/RewardPopup\n"
        "tap Canvas/RewardPopup/Panel/Collect\n"
        "advance 1\n"
        "dump Canvas/TopBar/Money/Text\n"
        "dump Canvas/TopBar/Experience/Text\n"
        "dump Canvas/StreamScreen\n"
        "dump Canvas/TopBar/Battery\n");
    ASSERT_EQ(code, 0) << stderrText;
    ASSERT_EQ(answers.size(), 18u);
    EXPECT_EQ(answers[1]["name"], "Main");
    EXPECT_EQ(answers[2]["taken"], "Canvas/StartStream");
    for (size_t i : {4u, 5u, 6u}) EXPECT_EQ(answers[i]["taken"], answers[i]["path"]) << "every verdict was taken";
    EXPECT_EQ(answers[3]["object"]["active"], true);  // the stream screen covers the canvas
    const Json& stream = VelmoraTest::DumpedComponent(answers[8], "Stream");
    EXPECT_EQ(stream["isStarted"], true);
    EXPECT_EQ(stream["time"]["current"], 60.0);

    // Replay the chat: with one viewer per right verdict, the count must match the marks.
    const std::string chat = VelmoraTest::DumpedComponent(answers[9], "Text")["text"];
    std::istringstream lines(chat);
    double viewers = 0;
    int judged = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(">(+)</color>") != std::string::npos) viewers += 1, ++judged;
        else if (line.find(">(-)</color>") != std::string::npos) viewers = std::max(0.0, viewers - 1), ++judged;
    }
    EXPECT_EQ(judged, 3);
    EXPECT_EQ(stream["viewersCount"], viewers);

    int verdictSounds = 0;
    for (const auto& h : VelmoraTest::DumpedComponent(answers[10], "AudioSource")["history"])
        verdictSounds += h.get<std::string>().find("audio/verdict_") != std::string::npos;
    EXPECT_EQ(verdictSounds, 3);

    // The reward popup pays what it shows; the counters follow, and the screen goes.
    const Json& popup = VelmoraTest::DumpedComponent(answers[11], "StreamRewardPopup");
    EXPECT_EQ(popup["isOppened"], true);
    const double money = popup["reward"]["money"], experience = popup["reward"]["experience"];
    EXPECT_EQ(experience, 25);
    std::ostringstream moneyText;
    moneyText << money << "$";
    EXPECT_EQ(VelmoraTest::DumpedComponent(answers[14], "Text")["text"], moneyText.str());
    EXPECT_EQ(VelmoraTest::DumpedComponent(answers[15], "Text")["text"], "25XP");
    EXPECT_EQ(answers[16]["object"]["active"], false);
    const Json& battery = VelmoraTest::DumpedComponent(answers[17], "BatteryView");
    EXPECT_EQ(battery["timerWork"], true);  // the stream took a unit: the recharge runs
}

TEST_F(BinaryTest, ADamagedDataFileStopsTheStartNamingFileAndField) {
    fs::create_directories(dir / "data");
    std::ofstream(dir / "data" / "games.json")
        << R"({"games": [{"title": "X", "image": "a.svg", "bonusType": "Sideways", "low": {}, "middle": {}, "high": {}}]})";
    const int code = Run("scene\n", {"VELMORA_DATA=" + (dir / "data").string()});
    EXPECT_NE(code, 0);
    EXPECT_TRUE(answers.empty());
    EXPECT_NE(stderrText.find("games.json"), std::string::npos) << stderrText;
    EXPECT_NE(stderrText.find("games[0].bonusType"), std::string::npos) << stderrText;
    EXPECT_NE(stderrText.find("Sideways"), std::string::npos) << stderrText;
}

}  // namespace
