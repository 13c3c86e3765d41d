// The mentor's guides on the real main scene: once per installation, one at a time, typed on
// real time while the game stands still, and the taps that finish, advance and close them.
#include <cmath>
#include <nlohmann/json.hpp>

#include "MainSceneFixture.h"
#include "game/guide/ScreenGuide.h"

namespace Velmora::Testing {
namespace {

class GuideTest : public MainSceneTest {
protected:
    Engine::Text& text() { return At<Engine::Text>("Canvas/Guide/Panel/Speech/Text"); }
    Engine::Animator& mentor() { return At<Engine::Animator>("Canvas/Guide/Panel/Mentor"); }
    bool Shown() { return rt->FindPath("Canvas/Guide/Panel")->ActiveSelf(); }
    void Skip() { guideView().Skip(); }
};

TEST_F(GuideTest, TheWelcomeComesOnTheFirstFrameFreezesTheGameAndIsMarkedWhenDismissed) {
    Load(false);
    EXPECT_FALSE(Shown());
    rt->RunFor(0.25);
    ASSERT_TRUE(Shown());
    EXPECT_EQ(rt->TimeScale(), 0);
    EXPECT_EQ(At<Engine::Text>("Canvas/Guide/Panel/Speech/Title").text, "WELCOME");
    // A tap during typing completes the message; the next types the next; the last closes.
    Skip();
    EXPECT_EQ(text().text, "Hello there!\nMy name is Amanda and I'll be your mentor.");
    EXPECT_FALSE(guideView().IsAnimationPlaying());
    Skip();
    EXPECT_TRUE(guideView().IsAnimationPlaying());
    EXPECT_EQ(text().text, "");
    Skip();
    EXPECT_EQ(text().text, "Stay with me and I'll show you how to make this guy the coolest streamer ever.");
    EXPECT_FALSE(Engine::PlayerPrefs::HasKey("guide_welcome"));
    Skip();
    EXPECT_FALSE(Shown());
    EXPECT_EQ(rt->TimeScale(), 1);
    EXPECT_TRUE(Engine::PlayerPrefs::HasKey("guide_welcome"));
    // Dismissed once: never again, also when built anew with the same title.
    guides().PlayGuideByIndex(0);
    guides().PlayGuide(Guide::GuideItem("Welcome", {"Something else"}));
    rt->RunFor(1);
    EXPECT_FALSE(Shown());
}

TEST_F(GuideTest, EachLetterHasItsOwnMomentSoAMessageTakesItsLengthTimesTheLetterTime) {
    Load();
    const std::string message(55, 'x');
    guides().PlayGuide(Guide::GuideItem("Long", {message}));
    rt->RunFor(0.21);
    ASSERT_TRUE(Shown());
    const double start = rt->RealTime();
    // Frames of 1/60 s: the last letter must come in the first frame at or after 55 x 0.075 s.
    while (text().text.size() < message.size()) {
        rt->Frame(1.0 / 60);
        const double elapsed = rt->RealTime() - start;
        ASSERT_LT(elapsed, 55 * Guide::GuideView::LETTER_SECONDS + 1.0 / 60 + 1e-9);
        EXPECT_LE(text().text.size(), static_cast<size_t>(std::floor(elapsed / Guide::GuideView::LETTER_SECONDS + 1e-6)) + 1);
    }
    EXPECT_GE(rt->RealTime() - start, 55 * Guide::GuideView::LETTER_SECONDS - 1.0 / 60);
    rt->Frame(1.0 / 60);
    EXPECT_FALSE(guideView().IsAnimationPlaying());
}

TEST_F(GuideTest, ATapInTheFirstLetterTimeShowsTheWholeMessageAndAOneMessageGuideClosesOnTheSecond) {
    Load();
    guides().PlayGuide(Guide::GuideItem("Houses test", {"Short one."}));
    rt->RunFor(0.21);
    ASSERT_TRUE(Shown());
    EXPECT_EQ(text().text, "");
    Skip();
    EXPECT_EQ(text().text, "Short one.");
    EXPECT_TRUE(Shown());
    Skip();
    EXPECT_FALSE(Shown());
    EXPECT_TRUE(Engine::PlayerPrefs::HasKey("guide_houses test"));
}

TEST_F(GuideTest, OneGuideAtATimeTheNextComesAfterTheFirstAndADuplicateRequestIsDropped) {
    Load();
    guides().PlayGuide(Guide::GuideItem("First", {"One."}));
    guides().PlayGuide(Guide::GuideItem("Second", {"Two."}));
    guides().PlayGuide(Guide::GuideItem("Second", {"Two again."}));
    rt->RunFor(0.25);
    ASSERT_TRUE(guideView().Guide());
    EXPECT_EQ(guideView().Guide()->Key(), "guide_first");
    guides().PlayGuide(Guide::GuideItem("First", {"One again."}));  // on screen: dropped
    rt->RunFor(5);
    EXPECT_EQ(guideView().Guide()->Key(), "guide_first");
    Skip();
    Skip();
    EXPECT_FALSE(Shown());
    rt->RunFor(0.15);
    EXPECT_FALSE(Shown());
    rt->RunFor(0.1);
    ASSERT_TRUE(Shown());
    EXPECT_EQ(guideView().Guide()->Key(), "guide_second");
    Skip();
    EXPECT_EQ(text().text, "Two.");
    Skip();
    rt->RunFor(1);
    EXPECT_FALSE(Shown());  // the duplicate of the second never comes
    EXPECT_FALSE(guideView().Guide());
}

TEST_F(GuideTest, WhileAGuideSpeaksGameTimeStandsStillAndTheMentorTalksOnRealTime) {
    Load();
    Engine::PlayerPrefs::DeleteKey("guide_stream");
    ASSERT_TRUE(Tap("Canvas/StartStream"));  // the stream guide follows the stream's start
    rt->RunFor(0.25);
    ASSERT_TRUE(Shown());
    EXPECT_EQ(guideView().Guide()->Key(), "guide_stream");
    const double gameTime = rt->GameTime();
    const auto current = stream().Time()->Current();
    rt->RunFor(0.2);
    EXPECT_EQ(mentor().CurrentState(), "Talking");
    EXPECT_TRUE(mentor().GetBool("isPlaying"));
    const double talked = mentor().StateTime();
    rt->RunFor(3);
    EXPECT_EQ(rt->GameTime(), gameTime);
    EXPECT_EQ(stream().Time()->Current(), current);
    EXPECT_NE(mentor().StateTime(), talked);  // her animation runs on
    Skip();
    rt->RunFor(0.1);
    EXPECT_EQ(mentor().CurrentState(), "Idle");
    for (int i = 0; i < 5; ++i) Skip();
    EXPECT_FALSE(Shown());
    rt->RunFor(2);
    EXPECT_GT(stream().Time()->Current(), current);
}

// The upgrades panel's own guide, as its prefab declares it: the player's tap on the shop button
// opens the panel, and its guide plays while the panel grows to its full size.
TEST_F(GuideTest, AScreenGuidePlaysItsGuideWhenItsWindowOpens) {
    Load();
    Engine::PlayerPrefs::DeleteKey("guide_periphery");
    auto& panel = At<Window>("Canvas/UpgradesPanel");
    auto& control = At<Guide::ScreenGuide>("Canvas/UpgradesPanel");
    ASSERT_EQ(control._window.Get(), &panel);
    ASSERT_EQ(control._controller.Get(), &guides());
    ASSERT_TRUE(Tap("Canvas/ShopButtons/Upgrades"));
    rt->RunFor(0.25);
    ASSERT_TRUE(guideView().Guide());
    EXPECT_EQ(guideView().Guide()->Key(), "guide_periphery");
    // The window went on growing while the game stood still.
    EXPECT_EQ(panel.Object().transform.scale.x, 1);

    control._stream = &stream();
    EXPECT_THROW(control.CheckFields(), Engine::FieldError);
}

TEST_F(GuideTest, EachScreenPlaysItsOwnGuideTheFirstTimeItOpens) {
    Load();
    const struct {
        const char* opener;
        const char* key;
    } cases[] = {
        {"Canvas/ShopButtons/Upgrades", "guide_periphery"},
        {"Canvas/ShopButtons/Houses", "guide_houses"},
        {"Canvas/ShopButtons/Games", "guide_games"},
        {"Canvas/SideColumn/Daily", "guide_daily"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Engine::PlayerPrefs::DeleteKey(c.key);
        ASSERT_TRUE(Tap(c.opener));
        rt->RunFor(0.25);
        ASSERT_TRUE(guideView().Guide());
        EXPECT_EQ(guideView().Guide()->Key(), c.key);
        while (Shown()) Skip();
        EXPECT_TRUE(Engine::PlayerPrefs::HasKey(c.key));
        rt->Input().PressBack();  // the window closes
        rt->RunFor(0.5);
        // Seen once: opening the screen again plays nothing.
        ASSERT_TRUE(Tap(c.opener));
        rt->RunFor(0.25);
        EXPECT_FALSE(Shown());
        rt->Input().PressBack();
        rt->RunFor(0.5);
    }
}

TEST_F(GuideTest, OnlyTheSixBuiltInIndexesPlay) {
    Load();
    EXPECT_THROW(guides().PlayGuideByIndex(6), std::out_of_range);
    EXPECT_THROW(guides().PlayGuideByIndex(-1), std::out_of_range);
    ASSERT_EQ(guides().Guides().size(), 6u);
    EXPECT_EQ(guides().Guides()[5].Title, "DAILY");
    EXPECT_EQ(guides().Guides()[5].Key(), "guide_daily");
}

}  // namespace
}  // namespace Velmora::Testing
