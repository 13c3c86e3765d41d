// Fast-forward: the same script, run leaping over idle frames and stepping every frame, gives the
// same answers, dumps and save record, down to the breathing backdrop and the daily box's clip.
#include <gtest/gtest.h>

#include <string>

#include "support/Fixtures.h"
#include "support/Guides.h"
#include "support/Script.h"

namespace {

std::vector<nlohmann::json> Play(const std::string& mode) {
    VelmoraTest::TempDir home;
    VelmoraTest::MarkGuidesSeen(home.Path());
    const std::string script = "frames " + mode + R"(
clock 2026-03-01T09:00:00
advance 3
tap Canvas/StartStream
advance 0.35
tap Canvas/StreamScreen/ControlPanel/Like
advance 1.7
tap Canvas/StreamScreen/ControlPanel/Dislike
advance 2.05
tap Canvas/StreamScreen/ControlPanel/Like
advance 70
dump World/Stream
dump Canvas/StreamScreen/ControlPanel
dump Canvas/StreamScreen/Chat
dump Canvas/StartStream
dump World/Backdrop
dump Canvas/DailyBonusPanel/Panel/Box
advance 900.5
tree
dump World/Stream
dump World/Backdrop
dump Canvas/DailyBonusPanel/Panel/Box
dump Canvas/DailyBonusPanel/Panel/Box/Art
record
back
advance 1
dump Canvas/QuitGamePopup
)";
    auto result = VelmoraTest::RunScript(home.Path(), script, {.args = {"--seed", "5"}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    auto lines = std::move(result.answers);
    for (auto& line : lines) {
        line.erase("frames");  // the first answer names the mode
        if (line.contains("record") && line["record"].is_object()) line["record"].erase("saveTime");
    }
    return lines;
}

TEST(LeapTest, LeapingAndSteppingEveryFrameGiveTheSameGame) {
    const auto leapt = Play("leap");
    const auto stepped = Play("step");
    ASSERT_EQ(leapt.size(), stepped.size());
    ASSERT_GT(leapt.size(), 20u);
    for (size_t i = 0; i < leapt.size(); ++i) EXPECT_EQ(leapt[i], stepped[i]) << "line " << i + 1;
}

}  // namespace
