// Offline earnings: the reward from the games and the monitor, the window the checker opens on
// the main scene's first frame, and paying exactly once by button, advert, pause or quit.
#include "ComebackTestSupport.h"
#include "game/Extensions.h"
#include "game/adverts/AdMob.h"
#include "platform/adverts/DesktopAdverts.h"

namespace Velmora::Testing {
namespace {
using Games::BonusTypes;
using Games::Levels;

class OfflineEarningTest : public ComebackSceneTest {
protected:
    // The main scene up to its first frame, away for `hours` with a monitor of `monitor` per hour
    // and one offline game card worth `game` per hour.
    void StartAfter(double hours, double monitor, double game = 0) {
        SavedAgo(hours * 3600);
        // The restore on the first frame gives the card its level from the record.
        if (game > 0) Record().Games.push_back({"Night shift", Levels::Low, {}});
        Load();
        At<Periphery::MonitorComponent>("World/Room/Monitor")._upgradeData = Piece(monitor);
        if (game > 0) rt->FindAll<Games::Game>(true).front()->_data = GameOf("Night shift", BonusTypes::OfflineMoneyEearning, game);
        Frames(1);
    }
    // Before the main scene, as the loading scene leaves it.
    void WithAdverts() {
        Engine::ServiceSettings::Set("adverts.load_seconds", "0.1");
        adverts = Platform::Adverts::DesktopAdvertService::Install(*rt);
        adMob = &rt->PersistentScene().CreateObject("AdMob").AddComponent<AdMob::AdMob>();
        adMob->_config = std::make_shared<AdMob::AdMobConfig>();
        adMob->CreateAds(true);
        rt->RunFor(0.2);
        ASSERT_TRUE(adMob->IsRewardedAdLoaded());
    }
    // A player's tap on one of the window's buttons.
    ::testing::AssertionResult TapWindow(const char* name) { return Tap(std::string("Canvas/OfflineEarningWindow/Panel/") + name); }
    void TearDown() override {
        adverts.reset();
        Engine::ServiceSettings::Reset();
        ComebackSceneTest::TearDown();
    }
    std::shared_ptr<Platform::Adverts::DesktopAdvertService> adverts;
    AdMob::AdMob* adMob = nullptr;
};

TEST_F(OfflineEarningTest, TheRewardAddsTheGamesForTheWholeTimeAndTheMonitorForUpToTwoDays) {
    const struct {
        const char* what;
        double hours, monitor, game;
        double reward;  // 0: no window
    } cases[] = {
        {"monitor only, 100 hours", 100, 10, 0, 480},
        {"a game and the monitor, 100 hours", 100, 10, 5, 980},
        {"half an hour", 0.5, 10, 5, 7.5},
        {"rounded away to nothing", 1, 0.004, 0, 0},
        {"a cent", 1, 0.01, 0, 0.01},
        {"clock set back", -5, 10, 5, 0},
    };
    for (const auto& c : cases) {
        Profile::Reset();
        Cloud::CloudStorage::Reset();
        StartAfter(c.hours, c.monitor, c.game);
        auto& window = OfflineWindow();
        EXPECT_EQ(window.IsOppened(), c.reward > 0) << c.what;
        if (c.reward > 0) {
            EXPECT_DOUBLE_EQ(window.Reward(), c.reward) << c.what;
            EXPECT_LT(window.Object().transform.scale.x, 1) << c.what << ": grows from nothing";
            Frames(30);
            EXPECT_EQ(window.Object().transform.scale.x, 1) << c.what << ": not hidden again by the window stack";
        } else {
            EXPECT_EQ(window.Object().transform.scale.x, 0) << c.what;
        }
    }
    // The message names the whole time away, not the two days paid for the monitor.
    Cloud::CloudStorage::Reset();
    StartAfter(100, 10);
    EXPECT_EQ(At<Engine::Text>("Canvas/OfflineEarningWindow/Panel/Text").text,
              "Your offline reward:\n<color=green>480$</color>\nfor " +
                  Extensions::GetTimeSmartText(Engine::TimeSpan::FromHours(100), true));
    EXPECT_TRUE(Engine::Log::Contains("Offline reward: 480 for " + Extensions::GetTimeSmartText(Engine::TimeSpan::FromHours(100), true)));
}

TEST_F(OfflineEarningTest, ANewGameOffersNothing) {
    Load();
    Frames(2);
    EXPECT_FALSE(OfflineWindow().IsOppened());
    EXPECT_EQ(OfflineWindow().Object().transform.scale.x, 0);
}

TEST_F(OfflineEarningTest, CollectingPaysOnceAndTheWindowStaysShutAfterwards) {
    StartAfter(100, 10);
    const double before = Profile::Money().Amount();
    BackKey();  // not closable: that would throw the reward away
    EXPECT_TRUE(OfflineWindow().IsOppened());
    ASSERT_TRUE(TapWindow("Collect"));
    OfflineWindow().Collect();  // a second tap while the window shrinks
    EXPECT_EQ(Profile::Money().Amount(), before + 480);
    EXPECT_FALSE(OfflineWindow().IsOppened());

    // Away and back: nothing more, no second offer.
    rt->SetPaused(true);
    rt->SetPaused(false);
    Frames(2);
    rt->Quit();
    EXPECT_EQ(Profile::Money().Amount(), before + 480);
    EXPECT_FALSE(OfflineWindow().IsOppened());
}

TEST_F(OfflineEarningTest, APauseOrAQuitWhileTheWindowIsOpenPaysThePlainReward) {
    StartAfter(100, 10);
    rt->SetPaused(true);
    EXPECT_EQ(Profile::Money().Amount(), 480);
    EXPECT_EQ(Record().Money, 480);  // paid before the game manager collected
    EXPECT_FALSE(OfflineWindow().IsOppened());
    rt->SetPaused(false);

    Profile::Reset();
    Cloud::CloudStorage::Reset();
    StartAfter(100, 10);
    rt->Quit();  // closing the window quits without a pause
    EXPECT_EQ(Profile::Money().Amount(), 480);
    EXPECT_EQ(Record().Money, 480);
}

// The advert's own pause pays the plain reward, so that the pause's save holds it; the
// advert's reward then pays the other half: twice the reward in all, once.
TEST_F(OfflineEarningTest, TheAdvertPaysTwiceTheRewardOnceAndItsOwnPauseSavesThePlainReward) {
    WithAdverts();
    StartAfter(100, 10);
    ASSERT_TRUE(TapWindow("CollectWithBonus"));
    ASSERT_TRUE(adverts->Showing());
    EXPECT_TRUE(rt->Paused());
    EXPECT_EQ(Profile::Money().Amount(), 480);
    EXPECT_EQ(Record().Money, 480);  // what a game killed during the advert keeps
    EXPECT_TRUE(OfflineWindow().IsOppened());
    adverts->WatchToEnd();
    EXPECT_FALSE(rt->Paused());
    EXPECT_EQ(Profile::Money().Amount(), 960);
    EXPECT_EQ(Record().Money, 960);  // the save after an earned advert
    EXPECT_FALSE(OfflineWindow().IsOppened());
    Frames(2);
    rt->SetPaused(true);
    rt->Quit();
    EXPECT_EQ(Profile::Money().Amount(), 960);
    EXPECT_EQ(Record().Money, 960);
}

TEST_F(OfflineEarningTest, AnAdvertLeftEarlyKeepsThePlainRewardAndStillOffersTheOtherHalf) {
    WithAdverts();
    StartAfter(100, 10);
    ASSERT_TRUE(TapWindow("CollectWithBonus"));
    adverts->Close();
    EXPECT_FALSE(rt->Paused());
    EXPECT_EQ(Profile::Money().Amount(), 480);
    EXPECT_TRUE(OfflineWindow().IsOppened());
    Frames(2);
    // Another advert pays the other half, and only that.
    rt->RunFor(0.2);
    ASSERT_TRUE(adMob->IsRewardedAdLoaded());
    ASSERT_TRUE(TapWindow("CollectWithBonus"));
    EXPECT_EQ(Profile::Money().Amount(), 480);
    adverts->WatchToEnd();
    EXPECT_EQ(Profile::Money().Amount(), 960);
    EXPECT_FALSE(OfflineWindow().IsOppened());

    // Left early again, then collected: nothing more than the plain reward.
    Profile::Reset();
    Cloud::CloudStorage::Reset();
    StartAfter(100, 10);
    rt->RunFor(0.2);
    // The button became able to take a tap (the advert loaded) where the last tap went down.
    VelmoraTest::AfterTheTapGuard(*rt);
    ASSERT_TRUE(TapWindow("CollectWithBonus"));
    adverts->Close();
    ASSERT_TRUE(TapWindow("Collect"));
    EXPECT_EQ(Profile::Money().Amount(), 480);
    EXPECT_FALSE(OfflineWindow().IsOppened());
    rt->SetPaused(true);
    EXPECT_EQ(Record().Money, 480);
}

// Quitting (closing the window, or a phone ending the game) while the window's own advert is on
// screen: the game was collected at the advert's pause, and the record it saved holds the plain
// reward.
TEST_F(OfflineEarningTest, AQuitWhileItsOwnAdvertIsOnScreenSavesThePlainReward) {
    WithAdverts();
    StartAfter(100, 10);
    ASSERT_TRUE(TapWindow("CollectWithBonus"));
    ASSERT_TRUE(adverts->Showing());
    rt->Quit();
    EXPECT_EQ(Profile::Money().Amount(), 480);
    EXPECT_EQ(Record().Money, 480);
}

}  // namespace
}  // namespace Velmora::Testing
