// The window's action keys on the real main scene: each presses its object through the pointer's
// routing, so it acts only where a pointer could, and M mutes or unmutes music and sounds together.
#include <gtest/gtest.h>

#include "app/KeyActions.h"
#include "app/Session.h"
#include "engine/Engine.h"
#include "game/Settings.h"
#include "game/windows/Window.h"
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

// The window's keys as a whole (what DesktopLoop maps SDL's keys to): the action keys work as
// before, and where their buttons cannot be touched Space and Enter press the focused control.
TEST_F(KeyActions, TheBoundKeysKeepTheirActionsBesideTheFocusKeys) {
    auto& panel = *rt().FindPath("Canvas/StreamScreen/ControlPanel")->GetComponent<Stream::ControlPanel>();
    const auto key = [&](Key k) {
        const bool queued = PressKey(rt(), k);
        rt().Frame(1.0 / 60);
        return queued;
    };
    const auto taker = [&] {
        const Engine::SceneObject* o = rt().LastPressTaker(kKeyPointerId);
        return o ? o->Path() : std::string();
    };
    EXPECT_TRUE(key(Key::Space));
    EXPECT_TRUE(stream().IsStarted());
    EXPECT_FALSE(rt().Router().Focus().RingShown());
    // Each verdict key, judged by whatever the message is: each goes to its button.
    const std::pair<Key, std::string> verdicts[] = {{Key::Left, "Dislike"}, {Key::A, "Dislike"}, {Key::Right, "Like"}, {Key::D, "Like"}};
    for (const auto& [k, button] : verdicts) {
        rt().RunFor(0.6);
        ASSERT_TRUE(panel.CurrentMessage());
        EXPECT_TRUE(key(k));
        EXPECT_EQ(taker(), "Canvas/StreamScreen/ControlPanel/" + button);
    }
    EXPECT_FALSE(rt().Router().Focus().RingShown()) << "the verdict arrows moved no focus";
    rt().RunFor(61);
    ASSERT_TRUE(VelmoraTest::Tap(rt(), "Canvas/RewardPopup/Panel/Collect"));
    rt().RunFor(0.5);

    // Escape asks whether to quit; there Space cannot start a stream: it shows the ring on the
    // first answer (two to choose from), Right moves it, Enter presses "No".
    EXPECT_TRUE(key(Key::Escape));
    rt().RunFor(0.5);
    ASSERT_TRUE(rt().FindPath("Canvas/QuitGamePopup")->GetComponent<Window>()->IsOppened());
    ASSERT_FALSE(rt().FindPath("Canvas/StreamScreen")->ActiveSelf());
    EXPECT_TRUE(key(Key::Space));
    EXPECT_FALSE(rt().FindPath("Canvas/StreamScreen")->ActiveSelf()) << "no stream started";
    EXPECT_TRUE(rt().Router().Focus().RingShown());
    EXPECT_EQ(rt().Router().Focus().Focused()->Path(), "Canvas/QuitGamePopup/Panel/Accept");
    EXPECT_TRUE(key(Key::Right));
    EXPECT_TRUE(key(Key::Enter));
    EXPECT_EQ(taker(), "Canvas/QuitGamePopup/Panel/Cancel");
    EXPECT_FALSE(rt().QuitRequested());
    rt().RunFor(0.5);
    EXPECT_FALSE(rt().FindPath("Canvas/QuitGamePopup")->GetComponent<Window>()->IsOppened());

    // M in the settings, as before.
    ASSERT_TRUE(VelmoraTest::Tap(rt(), "Canvas/TopBar/Settings"));
    rt().RunFor(0.5);
    EXPECT_TRUE(key(Key::M));
    EXPECT_FALSE(Settings::Music().IsChecked());
    // A paused game takes no key but back.
    rt().SetPaused(true);
    EXPECT_FALSE(PressKey(rt(), Key::Tab));
    EXPECT_FALSE(PressPadButton(rt(), PadButton::A));
    EXPECT_TRUE(PressKey(rt(), Key::Escape));
}

}  // namespace
}  // namespace Velmora::App
