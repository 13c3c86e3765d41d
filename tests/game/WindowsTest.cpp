// The window stack: open/close animations, the observer's sound and stack, the back key, and
// the quit and error windows.
#include <gtest/gtest.h>

#include "engine/SceneFile.h"
#include "game/windows/ErrorWindow.h"
#include "game/windows/QuitGamePopup.h"
#include "game/Settings.h"
#include "game/windows/WindowsObserver.h"
#include "game/audio/SoundPlayer.h"
#include "scenes/Scenes.h"
#include "support/Fixtures.h"
#include "support/Taps.h"

namespace {
using Velmora::Window;
using VelmoraTest::EngineTest;

// Records the application's quit.
class QuitProbe final : public Engine::SceneComponent {
public:
    // A count and not a flag, so a quit announced twice would show as 2.
    int quits = 0;
    void OnApplicationQuit() override { ++quits; }
};

// Builds a small scene with a sound source, a quit probe, the quit popup, two plain windows and
// the observer that ties them together. The constructor only wires them: a test can still change a
// window's settings before it calls Start.
class WindowsTest : public VelmoraTest::EngineTest {
protected:
    WindowsTest() {
        auto& soundObject = scene->CreateObject("Sound");
        sound = &soundObject.AddComponent<Engine::AudioSource>();
        soundObject.AddComponent<Velmora::Audio::SoundPlayer>()._source = sound;
        quitProbe = &scene->CreateObject("Probe").AddComponent<QuitProbe>();
        // The types must be registered before the next line builds the popup from its scene file.
        Velmora::Scenes::RegisterTypes();
        quit = Engine::SceneFile::Instantiate(*scene, nullptr, "quit-popup").GetComponent<Velmora::QuitGamePopup>();
        a = &MakeWindow<Window>("A");
        b = &MakeWindow<Window>("B");
        observer = &scene->CreateObject("WindowsObserver").AddComponent<Velmora::WindowsObserver>();
        observer->_quitGameWindow = quit;
        observer->_openCloseSound = {std::make_shared<Engine::AudioClip>(Engine::AudioClip{"audio/window.wav", 0.2}), 1};
    }

    template <class W>
    W& MakeWindow(const std::string& name) {
        auto& o = scene->CreateObject(name);
        // Windows begin at full size, so a scale of 0 after Start can only come from being hidden.
        o.transform.scale = {1, 1};
        return o.AddComponent<W>();
    }
    // Activates the scene and runs one frame. On return the windows that close on start are
    // hidden, so the tests begin from an empty stack.
    void Start() {
        Activate();
        Frames(1);
    }
    // Presses the back key and runs one frame, so that its effect can be checked at once.
    void Back() {
        rt->Input().PressBack();
        Frames(1);
    }
    size_t Sounds() const { return sound->History().size(); }
    // The stack lists the oldest window first. After A and then B open it is {A, B}, and the back
    // key looks at B.
    std::vector<Window*> Stack() const { return observer->WindowsStack(); }

    // The scene owns all these components. The pointers are set in the constructor and are valid
    // only as long as the scene keeps the objects.
    Engine::AudioSource* sound = nullptr;
    QuitProbe* quitProbe = nullptr;
    Velmora::QuitGamePopup* quit = nullptr;
    Window* a = nullptr;
    Window* b = nullptr;
    Velmora::WindowsObserver* observer = nullptr;
};

TEST_F(WindowsTest, ObserverHidesWindowsThatCloseOnStartAndLeavesTheOthers) {
    b->CloseOnStart = false;
    // Half size is neither hidden nor fully open, so any interference by the observer would show.
    // It also shows that a window can be visible without counting as opened: IsOppened does not
    // follow the scale.
    b->Object().transform.scale = {0.5f, 0.5f};
    Start();
    EXPECT_EQ(a->Object().transform.scale.x, 0);
    EXPECT_FALSE(a->IsOppened());
    EXPECT_EQ(b->Object().transform.scale.x, 0.5f);
    EXPECT_FALSE(b->IsOppened());
    EXPECT_TRUE(Stack().empty());
    EXPECT_EQ(Sounds(), 0u);  // hiding at start is silent
}

TEST_F(WindowsTest, OpenAndCloseCountAtOnceAndAnimateOverAQuarterSecond) {
    Start();
    std::vector<std::string> seen;
    // Each handler notes whether the opened state had already changed when it was called. The
    // expected "counted" entries mean the state flips before the event is raised, so subscribers
    // can rely on it.
    a->OnOpen.Subscribe([&](Window& w) { seen.push_back("open " + w.Object().Name() + (w.IsOppened() ? " counted" : "")); });
    a->OnClose.Subscribe([&](Window& w) { seen.push_back("close " + w.Object().Name() + (w.IsOppened() ? "" : " counted")); });
    a->Open();
    EXPECT_TRUE(a->IsOppened());
    EXPECT_EQ(Stack(), std::vector<Window*>{a});
    Frames(6);  // 0.1 s of 0.25 s
    const float midway = a->Object().transform.scale.x;
    EXPECT_GT(midway, 0.1f);
    EXPECT_LT(midway, 1.0f);
    // With the 6 frames before, this makes 15 frames at 60 per second, exactly the 0.25 s of the
    // animation.
    Frames(9);
    EXPECT_FLOAT_EQ(a->Object().transform.scale.x, 1);
    a->Close();
    EXPECT_FALSE(a->IsOppened());
    EXPECT_TRUE(Stack().empty());
    Frames(15);
    EXPECT_FLOAT_EQ(a->Object().transform.scale.x, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"open A counted", "close A counted"}));
    EXPECT_EQ(Sounds(), 2u);
}

TEST_F(WindowsTest, WindowsOpenAndCloseWhileTheGameStandsStill) {
    Start();
    // A time scale of 0 freezes game time, so the windows must animate on a clock that the scale
    // does not touch. Otherwise a window opened in a halted game would stay at scale 0.
    rt->SetTimeScale(0);
    const double still = rt->GameTime();
    a->Open();
    Frames(15);
    EXPECT_FLOAT_EQ(a->Object().transform.scale.x, 1);
    a->Close();
    Frames(15);
    EXPECT_FLOAT_EQ(a->Object().transform.scale.x, 0);
    EXPECT_EQ(rt->GameTime(), still) << "the game itself stood still";
}

TEST_F(WindowsTest, BackKeyAsksToQuitAndTheNextOneTakesTheQuestionBack) {
    Start();
    Back();
    EXPECT_TRUE(quit->IsOppened());
    EXPECT_EQ(Stack(), std::vector<Window*>{quit});
    Back();
    EXPECT_FALSE(quit->IsOppened());
    EXPECT_TRUE(Stack().empty());
    // One sound for the question opening and one for it closing: the back key goes through the
    // same open and close as a button would.
    EXPECT_EQ(Sounds(), 2u);
    EXPECT_EQ(quitProbe->quits, 0);
}

TEST_F(WindowsTest, BackKeyClosesTheTopWindowOnlyWhenItIsClosable) {
    Start();
    a->Open();
    b->Closable = false;
    b->Open();
    // Repeated presses neither close B, nor reach past it to A, nor bring up the quit question.
    // The two sounds counted below come from the two openings alone.
    for (int i = 0; i < 3; ++i) Back();
    EXPECT_TRUE(b->IsOppened());
    EXPECT_TRUE(a->IsOppened());
    EXPECT_EQ(Stack(), (std::vector<Window*>{a, b}));
    EXPECT_EQ(Sounds(), 2u);
}

TEST_F(WindowsTest, ClosingAWindowBelowTheTopPopsTheTopEntryAndABackPressIsSpentOnIt) {
    Start();
    a->Open();
    b->Open();
    // Closing a window that has an entry removes the last entry, whichever window it belongs to:
    // {A, B} becomes {A}. B stays open without an entry, and A keeps one although it is closed.
    a->Close();  // its own button, while B stands above it
    EXPECT_EQ(Stack(), std::vector<Window*>{a});
    EXPECT_TRUE(b->IsOppened());
    const size_t before = Sounds();
    Back();  // pops A and closes it again: the sound plays, the quit question does not come
    EXPECT_TRUE(Stack().empty());
    EXPECT_FALSE(quit->IsOppened());
    EXPECT_EQ(Sounds(), before + 1);
    Frames(20);
    EXPECT_FLOAT_EQ(a->Object().transform.scale.x, 0);
}

TEST_F(WindowsTest, AWindowOpenedTwiceStandsTwiceAndOneBackPressRemovesBoth) {
    Start();
    a->Open();
    a->Open();
    EXPECT_EQ(Stack(), (std::vector<Window*>{a, a}));
    EXPECT_EQ(Sounds(), 2u);
    // The back key pops the top entry and closes A, and that close removes the remaining entry, so
    // {A, A} is empty after one press.
    Back();
    EXPECT_TRUE(Stack().empty());
    EXPECT_FALSE(a->IsOppened());
}

TEST_F(WindowsTest, ClosingAWindowNeverOpenedPlaysTheSoundAndLeavesTheStack) {
    Start();
    b->Open();
    // A has no entry, so its closing takes nothing off the stack and B keeps its place. The sound
    // plays all the same: one for B's opening and one for this close.
    a->Close();
    EXPECT_EQ(Stack(), std::vector<Window*>{b});
    EXPECT_EQ(Sounds(), 2u);
}

TEST_F(WindowsTest, NormalizeHidesAtOnceSilentlyAndLeavesTheStack) {
    Start();
    a->Open();
    Frames(3);  // the grow is under way
    // Normalize skips what Close does around the animation: the scale is 0 at once, the entry
    // stays on the stack, and the only sound is the one from Open.
    a->Normalize();
    EXPECT_FALSE(a->IsOppened());
    EXPECT_EQ(a->Object().transform.scale.x, 0);
    // Half a second is twice the length of the animation, so a grow left running would have
    // brought the scale back above 0.
    Frames(30);
    EXPECT_EQ(a->Object().transform.scale.x, 0);  // the grow does not come back
    EXPECT_EQ(Stack(), std::vector<Window*>{a});
    EXPECT_EQ(Sounds(), 1u);
}

TEST_F(WindowsTest, QuitPopupAcceptQuitsThroughTheQuitHandlingAndCancelCloses) {
    Start();
    Back();
    ASSERT_TRUE(VelmoraTest::Tap(*rt, "QuitGamePopup/Panel/Cancel"));
    EXPECT_FALSE(quit->IsOppened());
    EXPECT_TRUE(Stack().empty());
    EXPECT_FALSE(rt->QuitRequested());
    // Opens the same popup a second time, so Accept is tried after an earlier Cancel and not only
    // on a fresh window.
    Back();
    ASSERT_TRUE(quit->IsOppened());
    ASSERT_TRUE(VelmoraTest::Tap(*rt, "QuitGamePopup/Panel/Accept"));
    EXPECT_TRUE(rt->QuitRequested());
    EXPECT_EQ(quitProbe->quits, 1);
}

// Uses the plain engine fixture, which has no windows observer. The error window therefore has to
// hide itself on activation, before any frame runs, and a single OutputMessage call both sets the
// text and opens the window.
TEST_F(EngineTest, ErrorWindowStartsHiddenWithoutObserverShowsItsMessageAndItsButtonQuits) {
    Velmora::Scenes::RegisterTypes();
    auto& o = Engine::SceneFile::Instantiate(*scene, nullptr, "error-window");
    auto& window = *o.GetComponent<Velmora::ErrorWindow>();
    auto& probe = scene->CreateObject("Probe").AddComponent<QuitProbe>();
    Activate();
    EXPECT_EQ(o.transform.scale.x, 0);
    EXPECT_FALSE(window.IsOppened());
    window.OutputMessage("Check your internet connection!");
    EXPECT_EQ(window._text->text, "Check your internet connection!");
    EXPECT_TRUE(window.IsOppened());
    Frames(20);
    EXPECT_FLOAT_EQ(o.transform.scale.x, 1);
    ASSERT_TRUE(VelmoraTest::Tap(*rt, "ErrorWindow/Panel/Button"));
    EXPECT_TRUE(rt->QuitRequested());
    EXPECT_EQ(probe.quits, 1);
}

}  // namespace
