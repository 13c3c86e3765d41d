// The streamer at the desk, through the real executable: at rest (blinking now and then) before a
// stream, playing and talking while one runs, and at rest again once it has ended.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/Fixtures.h"
#include "support/Guides.h"
#include "support/Script.h"

namespace {
using VelmoraTest::DumpedComponent;

TEST(Streamer, SitsAtTheDeskAndPlaysAndTalksOnlyWhileAStreamRuns) {
    VelmoraTest::TempDir home;
    VelmoraTest::MarkGuidesSeen(home.Path());
    VelmoraTest::ScriptConversation game(home.Path(), {.args = {"--seed", "3"}});
    game.Ask("wait scene 1");
    game.Ask("advance 1");

    // Where the streamer sits: on the chair, beside the desk, and on screen.
    const auto streamer = game.Ask("dump World/Room/Streamer");
    const auto chair = game.Ask("dump World/Room/Chair");
    EXPECT_EQ(streamer["object"]["rect"], chair["object"]["rect"]);
    EXPECT_TRUE(streamer["object"]["activeInHierarchy"]);

    // The mouth's pictures over a few moments, and the animator's state.
    auto watch = [&](const char* step) {
        std::set<std::string> mouths;
        for (int i = 0; i < 8; ++i) {
            game.Ask(std::string("advance ") + step);
            const auto mouth = game.Ask("dump World/Room/Streamer/Head/Mouth");
            mouths.insert(DumpedComponent(mouth, "Image")["sprite"].get<std::string>());
        }
        const auto dump = game.Ask("dump World/Room/Streamer");
        return std::make_pair(DumpedComponent(dump, "Animator")["state"].get<std::string>(), mouths);
    };
    const auto before = watch("0.1");
    EXPECT_EQ(before.first, "Idle");
    EXPECT_EQ(before.second, std::set<std::string>{"art/streamer/mouth-closed.svg"});

    game.Ask("tap Canvas/StartStream");
    const auto during = watch("0.1");
    EXPECT_EQ(during.first, "Streaming");
    EXPECT_EQ(during.second, (std::set<std::string>{"art/streamer/mouth-closed.svg", "art/streamer/mouth-open.svg"}));

    game.Ask("advance 62");  // the stream's minute is over
    const auto after = watch("0.1");
    EXPECT_EQ(after.first, "Idle");
    EXPECT_EQ(after.second, std::set<std::string>{"art/streamer/mouth-closed.svg"});
    game.Kill();
}

}  // namespace
