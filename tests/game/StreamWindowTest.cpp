// The stream screen and the reward popup on the real main scene: starting with and without
// energy, the display of a stream, the reward text, paying, doubling, and the mends around them.
#include <nlohmann/json.hpp>

#include "MainSceneFixture.h"

namespace Velmora::Testing {
namespace {

class StreamWindowTest : public MainSceneTest {
protected:
    // A stream played to its end with one right verdict; the popup is then open.
    void PlayStream() {
        ASSERT_TRUE(Tap("Canvas/StartStream"));
        Judge(true);
        rt->RunFor(61);
        ASSERT_TRUE(popup().IsOppened());
    }
    void Judge(bool right) {
        auto& panel = At<Stream::ControlPanel>("Canvas/StreamScreen/ControlPanel");
        const bool positive = panel.CurrentMessage()->Type() == Stream::MessageType::Positive;
        ASSERT_TRUE(Tap(positive == right ? "Canvas/StreamScreen/ControlPanel/Like" : "Canvas/StreamScreen/ControlPanel/Dislike"));
    }
};

TEST_F(StreamWindowTest, WithoutAWholeUnitOfEnergyTheBatteryAdvertIsOfferedAndNothingStarts) {
    Load();
    for (double energy : {0.0, 0.5}) {
        SetEnergy(energy);
        window().TryStartStream();
        EXPECT_FALSE(stream().IsStarted()) << energy;
        EXPECT_FALSE(rt->FindPath("Canvas/StreamScreen")->ActiveSelf()) << energy;
        EXPECT_EQ(Profile::Energy().Amount(), energy);
        EXPECT_TRUE(adWindow().IsOppened()) << energy;
        // Asking again while it is open does not stack it twice.
        window().TryStartStream();
        EXPECT_EQ(At<WindowsObserver>("WindowsObserver").WindowsStack().size(), 1u);
        adWindow().Close();
        rt->RunFor(0.5);
    }
}

TEST_F(StreamWindowTest, OneUnitStartsAStreamAndTheScreenShowsItsClockViewersAndProgress) {
    Load();
    SetEnergy(1);
    ASSERT_TRUE(Tap("Canvas/StartStream"));
    EXPECT_EQ(Profile::Energy().Amount(), 0);
    EXPECT_TRUE(rt->FindPath("Canvas/StreamScreen")->ActiveSelf());
    auto& time = At<Engine::Text>("Canvas/StreamScreen/Header/Time");
    auto& viewers = At<Engine::Text>("Canvas/StreamScreen/Header/Viewers/Text");
    auto& bar = At<Engine::Slider>("Canvas/StreamScreen/Header/Progress/Fill");
    EXPECT_EQ(time.text, "00:00:00");
    EXPECT_EQ(viewers.text, "0");
    EXPECT_EQ(bar.Value(), 0);
    Judge(true);
    rt->RunFor(30.01);
    EXPECT_EQ(time.text, "00:00:30");
    EXPECT_EQ(viewers.text, "1");
    EXPECT_FLOAT_EQ(bar.Value(), 0.5f);
    rt->RunFor(31);
    EXPECT_EQ(time.text, "00:01:00");
    EXPECT_EQ(bar.Value(), 1);
    EXPECT_TRUE(popup().IsOppened());
    EXPECT_TRUE(rt->FindPath("Canvas/StreamScreen")->ActiveSelf());  // shown behind the popup
}

TEST_F(StreamWindowTest, NoSecondStreamStartsWhileOneRunsOrItsRewardWaits) {
    Load();
    int stops = 0;
    stream().OnStop.Subscribe([&] { ++stops; });
    ASSERT_TRUE(Tap("Canvas/StartStream"));
    rt->RunFor(10);
    window().TryStartStream();
    EXPECT_EQ(Profile::Energy().Amount(), 4);
    rt->RunFor(51);
    EXPECT_EQ(stops, 1);
    const double shown = popup().Reward().Money;
    // With the reward still on screen a start is refused too: the reward would be overwritten.
    window().TryStartStream();
    rt->RunFor(61);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(Profile::Energy().Amount(), 4);
    EXPECT_EQ(popup().Reward().Money, shown);
    // Once collected, the next stream may start.
    ASSERT_TRUE(Tap("Canvas/RewardPopup/Panel/Collect"));
    rt->RunFor(0.5);
    EXPECT_FALSE(rt->FindPath("Canvas/StreamScreen")->ActiveSelf());
    ASSERT_TRUE(Tap("Canvas/StartStream"));
    EXPECT_EQ(Profile::Energy().Amount(), 3);
}

TEST_F(StreamWindowTest, TheRewardTextShowsMoneyAndExperienceHalfAsLargeAgain) {
    Load();
    auto& text = At<Engine::Text>("Canvas/RewardPopup/Panel/Text");
    text.fontSize = 40;
    popup().Show({0, 25}, [] {});
    EXPECT_EQ(text.text, "Your reward:\n<b><size=60><color=green>+0$</color>\n<color=yellow>+25XP</color></size></b>");
    text.fontSize = 33.7f;  // the widget's size counts as a whole number
    popup().Show({1234.5, 30}, [] {});
    EXPECT_EQ(text.text, "Your reward:\n<b><size=49.5><color=green>+1.23K$</color>\n<color=yellow>+30XP</color></size></b>");
}

TEST_F(StreamWindowTest, CollectingPaysTheShownRewardOnceHidesTheScreenAndOffersTheEnergyGuide) {
    Load();
    Engine::PlayerPrefs::DeleteKey("guide_energy");
    PlayStream();
    const auto reward = popup().Reward();
    EXPECT_GT(reward.Money, 0);
    // A quick second tap lands while the popup shrinks: it pays nothing more.
    ASSERT_TRUE(Tap("Canvas/RewardPopup/Panel/Collect"));
    Tap("Canvas/RewardPopup/Panel/Collect");
    EXPECT_EQ(Profile::Money().Amount(), reward.Money);
    EXPECT_EQ(Profile::Experience().Amount(), reward.Experience);
    EXPECT_FALSE(popup().IsOppened());
    EXPECT_FALSE(rt->FindPath("Canvas/StreamScreen")->ActiveSelf());
    rt->RunFor(0.3);
    ASSERT_TRUE(guideView().Guide());
    EXPECT_EQ(guideView().Guide()->Key(), "guide_energy");
    EXPECT_EQ(guideView().Guide()->Texts, std::vector<std::string>{Stream::StreamWindow::ENERGY_GUIDE_TEXT});
}

TEST_F(StreamWindowTest, TheAdvertDoublesExactlyWhatWasShown) {
    Load();
    rt->RunFor(0.2);
    ASSERT_TRUE(adMob->IsRewardedAdLoaded());
    PlayStream();
    const auto shown = popup().Reward();
    ASSERT_TRUE(Tap("Canvas/RewardPopup/Panel/Double"));
    ASSERT_TRUE(adverts->Showing());
    ASSERT_TRUE(adverts->WatchToEnd());
    EXPECT_EQ(Profile::Money().Amount(), 2 * shown.Money);
    EXPECT_EQ(Profile::Experience().Amount(), 2 * shown.Experience);
    EXPECT_FALSE(popup().IsOppened());
}

TEST_F(StreamWindowTest, AnAdvertNotReadyOrLeftEarlyPaysNothingAndThePopupStaysForCollecting) {
    Engine::ServiceSettings::Set("adverts.closed_early", "true");
    Load();
    rt->RunFor(0.2);
    PlayStream();
    const auto shown = popup().Reward();
    popup().WatchAd();
    ASSERT_TRUE(adverts->Showing());
    adverts->Close();
    EXPECT_EQ(Profile::Money().Amount(), 0);
    EXPECT_TRUE(popup().IsOppened());
    // No advert loaded yet: the button rests and the operation does nothing.
    popup().WatchAd();
    EXPECT_FALSE(adverts->Showing());
    ASSERT_TRUE(Tap("Canvas/RewardPopup/Panel/Collect"));
    EXPECT_EQ(Profile::Money().Amount(), shown.Money);
}

TEST_F(StreamWindowTest, TheBackKeyDoesNotThrowTheRewardAway) {
    Load();
    PlayStream();
    rt->Input().PressBack();
    rt->RunFor(0.5);
    EXPECT_TRUE(popup().IsOppened());
    EXPECT_EQ(popup().Object().transform.scale.x, 1);
    EXPECT_FALSE(At<QuitGamePopup>("Canvas/QuitGamePopup").IsOppened());
}

TEST_F(StreamWindowTest, AfterTheEndTheModerationPanelTakesNoMoreVerdicts) {
    Load();
    PlayStream();
    auto& chat = At<Stream::Chat>("Canvas/StreamScreen/Chat");
    auto& panel = At<Stream::ControlPanel>("Canvas/StreamScreen/ControlPanel");
    const size_t lines = chat.Messages().size();
    const double viewers = stream().ViewersCount();
    const std::string message = panel.CurrentMessage()->Text();
    Tap("Canvas/StreamScreen/ControlPanel/Like");
    Tap("Canvas/StreamScreen/ControlPanel/Dislike");
    rt->RunFor(10);
    EXPECT_EQ(chat.Messages().size(), lines);
    EXPECT_EQ(stream().ViewersCount(), viewers);
    EXPECT_EQ(panel.CurrentMessage()->Text(), message);  // no new message cycle
    EXPECT_EQ(rt->Scheduler().CountOwnedBy(&panel), 0u);
}

TEST_F(StreamWindowTest, ThePopupsActOnlyWhileOpen) {
    Load();
    rt->RunFor(0.2);
    // The quit question's Cancel, tapped twice: the second tap must not pop another window.
    SetEnergy(0);
    window().TryStartStream();
    ASSERT_TRUE(adWindow().IsOppened());
    rt->Input().PressBack();  // closes the advert window
    rt->Frame(1.0 / 60);
    rt->Input().PressBack();  // asks to quit
    rt->Frame(1.0 / 60);
    auto& observer = At<WindowsObserver>("WindowsObserver");
    ASSERT_EQ(observer.WindowsStack().size(), 1u);
    auto& quit = At<QuitGamePopup>("Canvas/QuitGamePopup");
    quit.Cancel();
    quit.Cancel();
    quit.Accept();
    EXPECT_FALSE(rt->QuitRequested());
    EXPECT_TRUE(observer.WindowsStack().empty());
    // A closed advert window shows no advert.
    adWindow().ShowAd();
    EXPECT_FALSE(adverts->Showing());
    // A closed reward popup pays nothing.
    popup().Collect();
    EXPECT_EQ(Profile::Money().Amount(), 0);
}

}  // namespace
}  // namespace Velmora::Testing
