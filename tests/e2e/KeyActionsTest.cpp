// The window's action keys on the real main scene: each presses its object through the pointer's
// routing, so it acts only where a pointer could, and M mutes or unmutes music and sounds together.
#include <gtest/gtest.h>

#include "app/KeyActions.h"
#include "app/Session.h"
#include "engine/Engine.h"
#include "game/Settings.h"
#include "game/stream/ControlPanel.h"
#include "game/stream/Stream.h"
#include "support/Fixtures.h"
#include "support/Taps.h"
#include "support/Guides.h"

namespace Velmora::App {
namespace {

class KeyActions : public ::testing::Test {
protected:
    KeyActions() {
        Options options;
        options.headless = true;
        options.dataDir = dir.Path();
        options.seed = 5;
        session = std::make_unique<Session>(options);
        VelmoraTest::MarkGuidesSeen();
        rt().RunFor(1.5);  // through the loader (a second, then sign-in and load) into the main scene
    }
    ~KeyActions() override {
        session.reset();
        Engine::Log::Reset();
        Engine::UserDirs::Reset();
    }
    Engine::Runtime& rt() { return session->Rt(); }
    Stream::Stream& stream() { return *rt().FindPath("World/Stream")->GetComponent<Stream::Stream>(); }
    int Press(KeyAction a) {
        const int taps = PressKeyAction(rt(), a);
        rt().Frame(1.0 / 60);
        return taps;
    }
    VelmoraTest::TempDir dir;
    std::unique_ptr<Session> session;
};

TEST_F(KeyActions, SpaceStartsAStreamAndTheVerdictKeysJudgeItsMessages) {
    ASSERT_EQ(rt().ActiveScene()->Name(), "Main");
    EXPECT_FALSE(stream().IsStarted());
    EXPECT_EQ(Press(KeyAction::StartStream), 1);
    EXPECT_TRUE(stream().IsStarted());

    // Three messages judged by key, each the right way: one viewer each.
    auto& panel = *rt().FindPath("Canvas/StreamScreen/ControlPanel")->GetComponent<Stream::ControlPanel>();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(panel.CurrentMessage()) << i;
        const bool positive = panel.CurrentMessage()->Type() == Stream::MessageType::Positive;
        EXPECT_EQ(Press(positive ? KeyAction::Like : KeyAction::Dislike), 1);
        rt().RunFor(0.5);
    }
    EXPECT_EQ(stream().ViewersCount(), 3);
    // A wrong verdict by key costs a viewer, as a wrong tap does.
    ASSERT_TRUE(panel.CurrentMessage());
    const bool positive = panel.CurrentMessage()->Type() == Stream::MessageType::Positive;
    EXPECT_EQ(Press(positive ? KeyAction::Dislike : KeyAction::Like), 1);
    EXPECT_EQ(stream().ViewersCount(), 2);
}

TEST_F(KeyActions, AKeyDoesNothingWhereAPointerCouldNotTouchItsObject) {
    // The quit question dims and blocks the screen: Space reaches nothing under it.
    rt().Input().PressBack();
    rt().RunFor(1);
    EXPECT_EQ(Press(KeyAction::StartStream), 0);
    EXPECT_FALSE(stream().IsStarted());
    // Closed again, the key works.
    rt().Input().PressBack();
    rt().RunFor(1);
    EXPECT_EQ(Press(KeyAction::StartStream), 1);
    EXPECT_TRUE(stream().IsStarted());

    // A paused game takes no key.
    rt().SetPaused(true);
    EXPECT_EQ(PressKeyAction(rt(), KeyAction::ToggleMute), 0);
}

TEST_F(KeyActions, MMutesBothSwitchesAndUnmutesBothWhenAllAreOff) {
    auto on = [] { return std::make_pair(Settings::Music().IsChecked(), Settings::Sounds().IsChecked()); };
    ASSERT_EQ(on(), std::make_pair(true, true));
    // The switches live in the settings popup: with it closed no pointer reaches them.
    EXPECT_EQ(Press(KeyAction::ToggleMute), 0);
    ASSERT_TRUE(VelmoraTest::Tap(rt(), "Canvas/TopBar/Settings"));
    rt().RunFor(0.5);
    EXPECT_EQ(Press(KeyAction::ToggleMute), 2);
    EXPECT_EQ(on(), std::make_pair(false, false));
    EXPECT_EQ(Press(KeyAction::ToggleMute), 2);
    EXPECT_EQ(on(), std::make_pair(true, true));

    // One switch on: M mutes, touching only that one.
    rt().FindPath("Canvas/Settings/Panel/Sounds")->GetComponent<Engine::Toggle>()->SetIsOn(false);
    EXPECT_EQ(on(), std::make_pair(true, false));
    EXPECT_EQ(Press(KeyAction::ToggleMute), 1);
    EXPECT_EQ(on(), std::make_pair(false, false));
}

}  // namespace
}  // namespace Velmora::App
