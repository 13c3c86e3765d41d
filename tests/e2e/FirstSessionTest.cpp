// A new player's first session through the real executable: the mentor greets, a stream is
// played and moderated, its reward doubled with the local advert, the counters follow, and when
// the energy has run out the battery advert is offered.
#include <gtest/gtest.h>

#include <string>

#include "support/Fixtures.h"
#include "support/Script.h"

namespace {

// Plays one long script from an empty data directory in a single run, then checks its answers by
// position. Repeat builds the repeated taps and streams, and Component picks one component out of
// a dumped object. The numbers beside the script lines are answer indexes, so adding or removing a
// command moves every later check. The path goes through the welcome guide, a stream with its
// reward doubled, the energy guide, four more streams and a start without energy.
std::string Repeat(const std::string& line, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += line;
    return out;
}

// Returns the first component of that type as a reference into the dump, so the dump must outlive
// it; a temporary would leave it dangling. A missing type throws with the whole dump in the
// message.
const nlohmann::json& Component(const nlohmann::json& dump, const std::string& type) {
    for (const auto& c : dump["object"]["components"])
        if (c["type"] == type) return c;
    throw std::runtime_error("no component " + type + " in " + dump.dump());
}

TEST(FirstSession, GreetedStreamedDoubledAndOfferedEnergyWhenItRunsOut) {
    VelmoraTest::TempDir home;
    const std::string tapGuide = "tap Canvas/Guide/Panel\n";
    // One full stream in four commands, hence four answers. The 61 seconds are enough to bring up
    // the reward popup, which is then collected without doubling.
    const std::string stream = "tap Canvas/StartStream\nadvance 61\ntap Canvas/RewardPopup/Panel/Collect\nadvance 0.5\n";
    // Multi-command pieces count with all their answers: four streams of four commands fill 29 to
    // 44. Indexes 0 to 50 make the 51 answers asserted below.
    const std::string script = "wait scene 1\n"
                               "advance 0.5\n"
                               "dump Canvas/Guide/Panel\n"                       // 2: the welcome
                               "tap Canvas/StartStream\n"                         // 3: the mentor's shade takes it
                               + Repeat(tapGuide, 4) +                            // 4-7
                               "dump Canvas/Guide/Panel\n"                        // 8
                               "tap Canvas/StartStream\n"                         // 9
                               "advance 0.5\n"                                    // 10
                               "dump Canvas/Guide/Panel\n"                        // 11: the stream guide
                               + Repeat(tapGuide, 6) +                            // 12-17
                               "tap Canvas/StreamScreen/ControlPanel/Like\n"      // 18
                               "advance 61\n"                                     // 19
                               "dump Canvas/RewardPopup\n"                        // 20
                               "tap Canvas/RewardPopup/Panel/Double\n"            // 21
                               "advert earn\n"                                    // 22
                               "advance 0.5\n"                                    // 23
                               "dump Canvas/TopBar/Money/Text\n"                  // 24
                               "dump Canvas/TopBar/Experience/Text\n"             // 25
                               "dump Canvas/Guide/Panel\n"                        // 26: the energy guide
                               + Repeat(tapGuide, 2) +                            // 27-28
                               Repeat(stream, 4) +                                // 29-44
                               "dump Canvas/TopBar/Battery/Image\n"               // 45
                               "tap Canvas/StartStream\n"                         // 46
                               "advance 0.5\n"                                    // 47
                               "dump Canvas/BatteryAdWindow\n"                    // 48
                               "dump Canvas/StreamScreen\n"                       // 49
                               "dump Canvas/TopBar/Experience/Text\n";            // 50
    const auto r = VelmoraTest::RunScript(home.Path(), script, {.args = {"--seed", "7"}});
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    const auto& a = r.answers;
    ASSERT_EQ(a.size(), 51u) << r.out;
    // Stops at the first failed command, since the checks below read fields that a failed answer
    // need not have.
    for (const auto& answer : a) ASSERT_TRUE(answer["ok"].get<bool>()) << answer;

    EXPECT_EQ(Component(a[2], "GuideView")["guide"], "guide_welcome");
    // The same tap is sent twice. With the guide up its panel takes it and no stream starts; after
    // four taps on the guide it reaches the button at answer 9.
    EXPECT_EQ(a[3]["taken"], "Canvas/Guide/Panel");
    EXPECT_EQ(a[8]["object"]["active"], false);
    EXPECT_EQ(a[9]["taken"], "Canvas/StartStream");
    EXPECT_EQ(Component(a[11], "GuideView")["guide"], "guide_stream");
    EXPECT_EQ(a[18]["taken"], "Canvas/StreamScreen/ControlPanel/Like");

    const auto& popup = Component(a[20], "StreamRewardPopup");
    // The key is spelled this way in the dump and has to match it letter for letter.
    ASSERT_EQ(popup["isOppened"], true);
    // The reward is read from the popup instead of being fixed here, so the check follows whatever
    // the seeded stream paid.
    const double money = popup["reward"]["money"];
    EXPECT_EQ(a[21]["taken"], "Canvas/RewardPopup/Panel/Double");
    EXPECT_EQ(a[22]["paused"], false);
    std::ostringstream doubled;
    // A stream's default format gives up to six significant digits and no trailing zeros, so twice
    // 3.2 reads "6.4$". The counter must match that text exactly, which also means that a new
    // player starts with no money.
    doubled << 2 * money << "$";
    EXPECT_EQ(Component(a[24], "Text")["text"], doubled.str());
    // The experience after the first stream, whose reward was doubled.
    EXPECT_EQ(Component(a[25], "Text")["text"], "50XP");
    EXPECT_EQ(Component(a[26], "GuideView")["guide"], "guide_energy");

    // Four more streams spend the battery: the fifth start offers the advert instead.
    EXPECT_EQ(Component(a[45], "Image")["sprite"], "art/battery/battery0.svg");
    EXPECT_EQ(Component(a[48], "BatteryAdWindow")["isOppened"], true);
    // The advert window replaces the stream: the same tap must not have opened the stream screen
    // as well.
    EXPECT_EQ(a[49]["object"]["active"], false);
    // The four streams collected without doubling add 100 to the earlier 50, or 25 apiece on
    // average, half of what the doubled one gave.
    EXPECT_EQ(Component(a[50], "Text")["text"], "150XP");
}

}  // namespace
