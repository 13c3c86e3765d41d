// Rewarded adverts end to end: the game's AdMob wrapper on the desktop advert player.
#include <gtest/gtest.h>

#include <thread>

#include "game/adverts/AdMob.h"
#include "game/adverts/AdMobRewardedAdButton.h"
#include "platform/adverts/DesktopAdverts.h"
#include "support/Fixtures.h"

namespace {
using Velmora::AdMob::AdMob;
using Velmora::Platform::Adverts::DesktopAdvertService;

// Writes the application's pause and resume into the shared journal.
class PauseJournal final : public Engine::SceneComponent {
public:
    // Points at the fixture's list and does not own it. It must be set before the first pause or
    // resume, since the handler uses it without a check.
    std::vector<std::string>* journal = nullptr;
    void OnApplicationPause(bool paused) override { journal->push_back(paused ? "pause" : "resume"); }
};

// Connects the wrapper, the desktop advert player, a button and a pause listener. Rewards, pauses
// and resumes all go into one journal, so a test can check the order across these objects and not
// just that each event happened.
class AdvertsTest : public VelmoraTest::EngineTest {
protected:
    AdvertsTest() {
        // Loading takes half a second here, so the tests wait 0.6 s to be past it. The setting is
        // made before the service is installed.
        Engine::ServiceSettings::Set("adverts.load_seconds", "0.5");
        service = DesktopAdvertService::Install(*rt);
        auto& adObject = scene->CreateObject("AdMob");
        adMob = &adObject.AddComponent<AdMob>();
        adMob->_config = std::make_shared<Velmora::AdMob::AdMobConfig>();
        adMob->AfterUserEarnedRewardedAdReward.Subscribe([this] { journal.push_back("after reward"); });
        scene->CreateObject("Journal").AddComponent<PauseJournal>().journal = &journal;
        auto& buttonObject = scene->CreateObject("AdButton");
        button = &buttonObject.AddComponent<Engine::Button>();
        buttonObject.AddComponent<Velmora::AdMob::AdMobRewardedAdButton>()._button = button;
        Activate();
        // Runs one frame after activation, so the components have started before a test asks for
        // adverts.
        rt->RunFor(1.0 / 60);
    }
    // Real time passes with the game in the background: only the advert player sees it.
    void WaitPaused(double seconds) {
        // Moves the clock in one jump and lets the advert player catch up once. No frame runs, so
        // whatever changes afterwards was done by the player itself.
        clock->Advance(seconds);
        service->Pump();
    }
    void Show() {
        // The reward is written to the journal at the moment the wrapper pays it. Nothing is
        // written if no advert is shown or the advert is left early.
        adMob->TryShowRewardedAd([this] { journal.push_back("reward"); });
    }
    // The result of the lookup is dereferenced unchecked, so the child must exist in the overlay.
    Engine::SceneObject& Overlay(const std::string& child) { return *rt->FindPath("AdvertOverlay/" + child); }

    std::shared_ptr<DesktopAdvertService> service;
    AdMob* adMob = nullptr;
    Engine::Button* button = nullptr;
    std::vector<std::string> journal;
};

TEST_F(AdvertsTest, AdvertLoadsAfterTheConfiguredTimeAndEnablesTheButtons) {
    adMob->CreateAds(true);
    // 0.3 s is short of the half second of loading, and the second 0.3 s goes past it. The button
    // follows the advert's state in both cases without being told by the test.
    rt->RunFor(0.3);
    EXPECT_FALSE(adMob->IsRewardedAdLoaded());
    EXPECT_FALSE(button->Interactable());
    rt->RunFor(0.3);
    EXPECT_TRUE(adMob->IsRewardedAdLoaded());
    EXPECT_TRUE(button->Interactable());
}

TEST_F(AdvertsTest, WatchedAdvertPausesPaysBeforeTheResumeAndLoadsTheNextOne) {
    adMob->CreateAds(true);
    rt->RunFor(0.6);
    Show();
    EXPECT_TRUE(rt->Paused());
    EXPECT_TRUE(Overlay("Screen").ActiveInHierarchy());
    EXPECT_EQ(Overlay("Screen/Countdown").GetComponent<Engine::Text>()->text, "Reward in 5 s");
    EXPECT_TRUE(adMob->IsRewardedAdLoaded());  // stays set until the advert is closed

    // The advert runs for 5 s. After 2.2 s there are 2.8 s left, which the countdown rounds up to
    // 3, and the bar stands at 2.2 / 5 = 0.44.
    WaitPaused(2.2);
    EXPECT_EQ(Overlay("Screen/Countdown").GetComponent<Engine::Text>()->text, "Reward in 3 s");
    EXPECT_NEAR(Overlay("Screen/Progress").GetComponent<Engine::Image>()->fillAmount, 0.44, 1e-3);
    EXPECT_EQ(journal, std::vector<std::string>{"pause"});

    // Completes the 5 s exactly. The reward and the event after it come before the resume, so the
    // game is already paid when it starts running again.
    WaitPaused(2.8);
    EXPECT_EQ(journal, (std::vector<std::string>{"pause", "reward", "after reward", "resume"}));
    EXPECT_FALSE(rt->Paused());
    EXPECT_FALSE(Overlay("Screen").ActiveInHierarchy());
    EXPECT_FALSE(adMob->IsRewardedAdLoaded());
    // The test does not ask for another advert: closing the first one starts the next load, which
    // again takes half a second.
    rt->RunFor(0.6);
    EXPECT_TRUE(adMob->IsRewardedAdLoaded());
}

TEST_F(AdvertsTest, ClosingBeforeTheEndPaysNothingAndLoadsTheNextOne) {
    adMob->CreateAds(true);
    rt->RunFor(0.6);
    Show();
    // Three of the five seconds have passed, so the reward is not yet earned when the close
    // control is clicked.
    WaitPaused(3);
    // Hands the click straight to the advert player, because WaitPaused runs no frame that could
    // deliver input.
    ASSERT_TRUE(service->PointerClick(rt->ScreenRect(Overlay("Screen/Close")).Center()));
    EXPECT_EQ(journal, (std::vector<std::string>{"pause", "resume"}));
    EXPECT_FALSE(adMob->IsRewardedAdLoaded());
    rt->RunFor(0.6);
    EXPECT_TRUE(adMob->IsRewardedAdLoaded());
}

TEST_F(AdvertsTest, ClosedEarlySettingEndsTheAdvertWithoutReward) {
    Engine::ServiceSettings::Set("adverts.closed_early", "true");
    adMob->CreateAds(true);
    rt->RunFor(0.6);
    Show();
    // Ten seconds is twice the advert's length, so the missing reward is due to the setting and
    // not to too short a wait.
    WaitPaused(10);
    EXPECT_EQ(journal, (std::vector<std::string>{"pause", "resume"}));
}

TEST_F(AdvertsTest, FailedLoadLeavesAdvertsUnavailableForTheRun) {
    Engine::ServiceSettings::Set("adverts.load_fails", "true");
    adMob->CreateAds(true);
    rt->RunFor(0.6);
    // Loading could succeed from here on, yet the advert stays unavailable for five more seconds:
    // a failed load is not tried again by itself. The later Show is then ignored and the game does
    // not pause.
    Engine::ServiceSettings::Set("adverts.load_fails", "false");
    rt->RunFor(5);
    EXPECT_FALSE(adMob->IsRewardedAdLoaded());
    EXPECT_FALSE(button->Interactable());
    Show();
    EXPECT_FALSE(rt->Paused());
    EXPECT_EQ(service->State()["state"], "failed");
}

TEST_F(AdvertsTest, SecondShowWhileTheAdvertIsOnScreenIsIgnoredAndPaysOnce) {
    adMob->CreateAds(true);
    rt->RunFor(0.6);
    Show();
    // Each Show passes a reward callback of its own. The single "reward" in the journal means the
    // second callback was dropped, not kept to be paid along with the first.
    Show();  // a double tap
    WaitPaused(5);
    EXPECT_EQ(journal, (std::vector<std::string>{"pause", "reward", "after reward", "resume"}));
}

// Another loaded advert (another unit, another part of the game) asked to show while one is on
// screen is ignored: one pause, one reward, one resume, and the game runs again.
TEST_F(AdvertsTest, ASecondLoadedAdvertShownWhileOneIsOnScreenIsIgnored) {
    // Created directly from the service, beside the wrapper's own advert. Its handlers write
    // entries of their own, so a reward or close sent to the wrong advert would appear in the
    // journal.
    auto other = service->CreateRewardedAd("another-unit");
    other->OnUserEarnedReward.Subscribe([this](const Engine::AdReward&) { journal.push_back("other reward"); });
    other->OnAdClosed.Subscribe([this] { journal.push_back("other closed"); });
    other->LoadAd({});
    adMob->CreateAds(true);
    rt->RunFor(0.6);
    ASSERT_TRUE(other->IsLoaded());
    ASSERT_TRUE(adMob->IsRewardedAdLoaded());
    Show();
    ASSERT_TRUE(rt->Paused());
    WaitPaused(1);
    other->Show();
    // Together with the 1 s before the other advert's Show this makes the full 5 s, so the ignored
    // call neither restarted nor lengthened the countdown.
    WaitPaused(4);
    EXPECT_EQ(journal, (std::vector<std::string>{"pause", "reward", "after reward", "resume"}));
    EXPECT_FALSE(rt->Paused());
    EXPECT_FALSE(service->Showing());
    EXPECT_TRUE(other->IsLoaded()) << "the ignored advert is still there to be shown later";
    // Checks that the game really runs again: 0.5 s at 60 frames per second has to give exactly 30
    // more frames, and game time has to move on.
    const auto frames = rt->FrameCount();
    const double gameTime = rt->GameTime();
    rt->RunFor(0.5);
    EXPECT_EQ(rt->FrameCount(), frames + 30);
    EXPECT_GT(rt->GameTime(), gameTime);
    EXPECT_FALSE(rt->Paused());
}

TEST_F(AdvertsTest, EveryNotificationRunsOnTheMainThread) {
    const auto main = std::this_thread::get_id();
    // Each callback adds one entry, so the comparison with two true values also proves that both
    // of them ran, once each.
    std::vector<bool> onMain;
    adMob->CreateAds(true);
    rt->RunFor(0.6);
    adMob->AfterUserEarnedRewardedAdReward.Subscribe([&] { onMain.push_back(std::this_thread::get_id() == main); });
    adMob->TryShowRewardedAd([&] { onMain.push_back(std::this_thread::get_id() == main); });
    service->WatchToEnd();
    EXPECT_EQ(onMain, (std::vector<bool>{true, true}));
}

TEST_F(AdvertsTest, InitialisationCallsBackInTheNextFrameOnTheMainThread) {
    bool done = false;
    service->Initialize([&] { done = true; });
    EXPECT_FALSE(done);  // never inside the call, as the loader expects of a real service
    rt->RunFor(1.0 / 60);
    EXPECT_TRUE(done);
}

TEST_F(AdvertsTest, ShowWithoutAnAdvertDoesNothingAndAnEmptyCallbackIsAFault) {
    Show();
    EXPECT_FALSE(rt->Paused());
    // No advert has been requested here and the call still throws, so an empty callback is refused
    // whether or not there is an advert to show.
    EXPECT_THROW(adMob->TryShowRewardedAd({}), std::invalid_argument);
}

TEST(AdMobConfigTest, AssetGivesTheReleaseUnitAndADamagedFileIsNamed) {
    VelmoraTest::TempDir dir;
    Engine::WriteFileAtomically(dir.File("good.json"), R"({"REWARDED_ID": "unit-7"})");
    EXPECT_EQ(Velmora::AdMob::AdMobConfig::FromFile(dir.File("good.json"))->REWARDED_ID, "unit-7");
    // A file without the key is accepted and falls back to the test unit, while a value of the
    // wrong type, like the number 5 below, is an error.
    Engine::WriteFileAtomically(dir.File("empty.json"), "{}");
    EXPECT_EQ(Velmora::AdMob::AdMobConfig::FromFile(dir.File("empty.json"))->REWARDED_ID,
              Velmora::AdMob::AdMobConfig::TEST_REWARDED_ID);
    Engine::WriteFileAtomically(dir.File("bad.json"), R"({"REWARDED_ID": 5})");
    // Written with try and catch because the message matters: it must name the damaged file so
    // that it can be found.
    try {
        Velmora::AdMob::AdMobConfig::FromFile(dir.File("bad.json"));
        FAIL() << "a damaged asset was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("bad.json"), std::string::npos);
    }
    EXPECT_EQ(Velmora::AdMob::AdMobConfig::LoadAsset()->REWARDED_ID, "velmora-rewarded-main");
}

}  // namespace

namespace {
TEST_F(AdvertsTest, PausedFramesDriveTheAdvertAndItsCloseControlTakesTheClick) {
    adMob->CreateAds(true);
    rt->RunFor(0.6);
    Show();
    const double gameTime = rt->GameTime();
    // The window loop keeps calling Frame while the game is in the background.
    rt->RunFor(2.2);
    EXPECT_EQ(Overlay("Screen/Countdown").GetComponent<Engine::Text>()->text, "Reward in 3 s");
    // The frames of the last 2.2 s moved the advert's countdown on but added nothing to game time.
    EXPECT_EQ(rt->GameTime(), gameTime);  // the game itself stands still
    const Engine::Vec2 close = rt->ScreenRect(Overlay("Screen/Close")).Center();
    // The click takes the ordinary input path here, unlike the tests that call the advert player
    // directly. The frame after it lets the click be handled.
    rt->Input().PointerDown(close);
    rt->Input().PointerUp(close);
    rt->RunFor(1.0 / 60);
    EXPECT_EQ(journal, (std::vector<std::string>{"pause", "resume"}));
    EXPECT_FALSE(rt->Paused());
}

TEST_F(AdvertsTest, AdvertStaysInFrontWhenTheApplicationIsBroughtBackUnderIt) {
    adMob->CreateAds(true);
    rt->RunFor(0.6);
    Show();
    // Causes the first "resume" in the journal. The advert is still showing, so the next frame
    // pauses the game again, which is the second "pause".
    rt->SetPaused(false);  // the window restored while the advert is on screen
    rt->RunFor(1.0 / 60);
    EXPECT_TRUE(rt->Paused());
    // The advert carries on from where it was, pays once at its end, and only then does the last
    // resume come.
    rt->RunFor(5);
    EXPECT_EQ(journal, (std::vector<std::string>{"pause", "resume", "pause", "reward", "after reward", "resume"}));
    EXPECT_FALSE(rt->Paused());
}
}  // namespace
