// The energy battery on the real main scene: its catch-up on the time away, the recharge
// countdown, the indicator, the "battery is full" notification and the advert window.
#include <nlohmann/json.hpp>

#include "MainSceneFixture.h"
#include "game/Settings.h"
#include "game/notifications/NotificationsManager.h"
#include "platform/notifications/DesktopNotifications.h"

namespace Velmora::Testing {
namespace {

// Tests set up a state with Restore, which writes the inputs and then initialises the battery and
// the advert window, and end it with CollectData, which stores the time left and stops the
// countdown.
class BatteryTest : public MainSceneTest {
protected:
    // A camera giving `reload` seconds per unit, and a restore of `energy` units after `away`
    // seconds, the record holding `savedLeft` seconds of the countdown.
    void Restore(double energy, double reload, double away, double savedLeft) {
        // The reload time, the energy and the saved record all have to be in place before
        // InitData, which works out the catch-up from them.
        camera()._upgradeData = Piece(reload);
        SetEnergy(energy);
        auto& record = Cloud::CloudStorage::Variables();
        // An away time of 0 stands for a record that was never saved; a negative one puts the save
        // in the future, as after the clock was set back.
        record.SaveTime = away == 0 ? Engine::DateTime::MinValue() : rt->Clock().Now() - Engine::TimeSpan::FromSeconds(away);
        record.BatteryLeftTime = Engine::TimeSpan::FromSeconds(savedLeft);
        battery().InitData();
        adWindow().InitData();
    }
    Periphery::CameraComponent& camera() { return At<Periphery::CameraComponent>("World/Room/Camera"); }
    Engine::Text& countdown() { return At<Engine::Text>("Canvas/TopBar/Battery/Countdown"); }
    bool CountdownShown() { return countdown().Object().ActiveSelf(); }
    const std::string& Sprite() { return At<Engine::Image>("Canvas/TopBar/Battery/Image").sprite; }
};

TEST_F(BatteryTest, TheCatchUpAtInitialisationFollowsTheTimeAway) {
    Load();
    // Time away first uses up the saved countdown, then whole reloads. Away 1000 s with 120 s left
    // and a 300 s reload: one unit after 120 s, two more in 600 s of the remaining 880, and 280 s
    // into the next countdown, so energy goes from 1 to 4 with 20 s left. Starting from 2 the same
    // absence reaches 5, and the countdown ends at zero.
    struct Case {
        const char* what;
        double energy, reload, away, savedLeft;
        double energyAfter, leftAfter;
        bool counting;
    } cases[] = {
        {"full", 5, 300, 1000, 120, 5, 0, false},
        {"more than full counts as full", 7, 300, 1000, 120, 7, 0, false},
        {"never saved: a full reload", 3, 300, 0, 120, 3, 300, true},
        {"away exactly the saved left time", 3, 300, 120, 120, 4, 300, true},
        {"away shorter than the left time", 3, 300, 100, 120, 3, 20, true},
        {"worked example", 1, 300, 1000, 120, 4, 20, true},
        {"worked example reaching full", 2, 300, 1000, 120, 5, 0, false},
        {"away long enough for more than is missing", 0, 300, 100000, 120, 5, 0, false},
        {"clock set back", 3, 300, -50, 120, 3, 170, true},
        {"reload rounded up", 3, 299.2, 0, 0, 3, 300, true},
        {"reload never below one second", 3, 0.2, 0, 0, 3, 1, true},
    };
    for (const auto& c : cases) {
        Restore(c.energy, c.reload, c.away, c.savedLeft);
        EXPECT_EQ(Profile::Energy().Amount(), c.energyAfter) << c.what;
        EXPECT_EQ(battery().LeftTime().TotalSeconds(), c.leftAfter) << c.what;
        EXPECT_EQ(battery().TimerWork(), c.counting) << c.what;
        EXPECT_EQ(CountdownShown(), c.counting) << c.what;
        // The pictures stop at 5, so an energy of 7 still shows the full battery.
        const int n = std::min(5, static_cast<int>(c.energyAfter));
        EXPECT_EQ(Sprite(), "art/battery/battery" + std::to_string(n) + ".svg") << c.what;
        // Stops this case's countdown before the next Restore initialises the battery again.
        battery().CollectData();
    }
    Restore(1, 300, 1000, 120);
    EXPECT_EQ(countdown().text, "00:20");
}

// A return within the second of the save (the absence rounds to zero): nothing was missed, so
// the countdown goes on from the time that was left, not from a full reload.
TEST_F(BatteryTest, AReturnWithinTheSecondKeepsTheTimeLeft) {
    Load();
    // Only whole seconds of absence count: 1.4 s takes one second off 120 and leaves 119, while
    // 0.6 s takes nothing. With no saved countdown to go on from, a full reload of 300 s starts.
    struct Case {
        const char* what;
        double savedAgo, savedLeft;  // savedAgo < 0: never saved
        double leftAfter, energyAfter;
    } cases[] = {
        {"saved 0.6 s ago", 0.6, 120, 120, 3},
        {"saved just now", 0, 120, 120, 3},
        {"saved 1.4 s ago: one whole second", 1.4, 120, 119, 3},
        {"never saved: a full reload", -1, 120, 300, 3},
        {"saved without a countdown: a full reload", 0.6, 0, 300, 3},
    };
    for (const auto& c : cases) {
        // The record is filled in by hand because Restore reads an absence of 0 as never saved,
        // which is the very difference tested here.
        camera()._upgradeData = Piece(300);
        SetEnergy(3);
        auto& record = Cloud::CloudStorage::Variables();
        record.SaveTime = c.savedAgo < 0 ? Engine::DateTime::MinValue() : rt->Clock().Now().AddSeconds(-c.savedAgo);
        record.BatteryLeftTime = Engine::TimeSpan::FromSeconds(c.savedLeft);
        battery().InitData();
        EXPECT_EQ(battery().LeftTime().TotalSeconds(), c.leftAfter) << c.what;
        EXPECT_EQ(Profile::Energy().Amount(), c.energyAfter) << c.what;
        EXPECT_TRUE(battery().TimerWork()) << c.what;
        battery().CollectData();
    }
}

TEST_F(BatteryTest, TheCountdownRechargesUnitByUnitUntilFull) {
    Load();
    Restore(3, 2, 0, 0);
    // The extra hundredth carries the run safely past the one-second tick.
    rt->RunFor(1.01);
    EXPECT_EQ(countdown().text, "00:01");
    // The second tick ends the 2 s reload: energy rises from 3 to 4 and the countdown starts again
    // at 2.
    rt->RunFor(1);
    EXPECT_EQ(Profile::Energy().Amount(), 4);
    EXPECT_TRUE(battery().TimerWork());  // the next unit's countdown began at once
    EXPECT_EQ(countdown().text, "00:02");
    rt->RunFor(2);
    EXPECT_EQ(Profile::Energy().Amount(), 5);
    EXPECT_FALSE(battery().TimerWork());
    EXPECT_FALSE(CountdownShown());
    // Time beyond full must add nothing, and no scheduled work of the battery may stay behind.
    rt->RunFor(10);
    EXPECT_EQ(Profile::Energy().Amount(), 5);
    EXPECT_EQ(rt->Scheduler().CountOwnedBy(&battery()), 0u);
}

TEST_F(BatteryTest, SpendingFromFullStartsOneCountdownAndSpendingMoreLeavesIt) {
    Load();
    Restore(5, 10, 0, 0);
    // Dropping below full is what starts the countdown, here with the whole 10 s reload.
    Profile::Energy().Take(1);
    EXPECT_TRUE(battery().TimerWork());
    EXPECT_EQ(battery().LeftTime().TotalSeconds(), 10);
    rt->RunFor(3.01);
    // Three ticks have brought the countdown to 7; spending again must not put it back to 10.
    Profile::Energy().Take(1);
    EXPECT_EQ(battery().LeftTime().TotalSeconds(), 7);
    // A second scheduled countdown would make the time run down twice as fast.
    EXPECT_EQ(rt->Scheduler().CountOwnedBy(&battery()), 1u);
    // A stream start takes its unit the same way.
    EXPECT_EQ(countdown().text, "00:07");
}

TEST_F(BatteryTest, ALongReloadShowsOnlyMinutesAndSeconds) {
    Load();
    Restore(4, 3930, 0, 0);  // 1 h 5 min 30 s
    // The hour is dropped, not folded into the minutes: 3930 s would otherwise read 65:30.
    EXPECT_EQ(countdown().text, "05:30");
}

TEST_F(BatteryTest, TheAdvertWindowAddsOneUnitNeverAboveFullAndClosesWhenFull) {
    Load();
    rt->RunFor(0.2);
    // With a reload of 100 s the countdown cannot supply the missing unit during the test, so the
    // fifth one must come from the advert.
    Restore(4, 100, 0, 0);
    ASSERT_TRUE(Tap("Canvas/TopBar/Battery"));
    ASSERT_TRUE(adWindow().IsOppened());
    ASSERT_TRUE(Tap("Canvas/BatteryAdWindow/Panel/Watch"));
    ASSERT_TRUE(adverts->WatchToEnd());
    EXPECT_EQ(Profile::Energy().Amount(), 5);
    EXPECT_FALSE(battery().TimerWork());
    EXPECT_FALSE(CountdownShown());
    EXPECT_FALSE(adWindow().IsOppened());
    // At full the indicator offers nothing.
    EXPECT_TRUE(Tap("Canvas/TopBar/Battery"));
    // The tap itself still lands; it is the window that must stay closed.
    EXPECT_FALSE(adWindow().IsOppened());
    // A reward that arrives at full adds nothing and still closes the window.
    rt->RunFor(0.3);
    // Opened directly, since a tap on the indicator does not open the window at full.
    adWindow().Open();
    adWindow().ShowAd();
    ASSERT_TRUE(adverts->WatchToEnd());
    EXPECT_EQ(Profile::Energy().Amount(), 5);
    EXPECT_FALSE(adWindow().IsOppened());
}

TEST_F(BatteryTest, TheWindowClosesWhenTheCountdownFillsTheBatteryAndFollowsANewEnergyObject) {
    Load();
    Restore(4, 2, 0, 0);
    ASSERT_TRUE(Tap("Canvas/TopBar/Battery"));
    ASSERT_TRUE(adWindow().IsOppened());
    // Just past the 2 s reload: the window has to close on the change of energy, with no tap or
    // advert.
    rt->RunFor(2.1);
    EXPECT_EQ(Profile::Energy().Amount(), 5);
    EXPECT_FALSE(adWindow().IsOppened());
    // After a pause and a restore the window listens to the new amount object.
    battery().CollectData();
    adWindow().CollectData();
    // The long reload rules out the countdown, so the window can close only by hearing the Add
    // below on the energy object now in use.
    Restore(4, 100, 0, 0);
    adWindow().Open();
    // Goes from 4 to 5, the full amount that closes the window.
    Profile::Energy().Add(1);
    EXPECT_FALSE(adWindow().IsOppened());
}

TEST_F(BatteryTest, CollectionStoresTheLeftTimeAndSchedulesTheFullBatteryNotification) {
    Engine::ServiceSettings::Set("notifications.backend", "log");
    auto service = Platform::Notifications::DesktopNotificationService::Install(*rt, Dir().string(), false);
    Load();
    // 300 s were left at the save and 180 s have passed since.
    Restore(3, 300, 180, 300);  // 120 s left
    battery().CollectData();
    EXPECT_EQ(Cloud::CloudStorage::Variables().BatteryLeftTime.TotalSeconds(), 120);
    // The service must be idle before its store is read, or the notification might not have been
    // written yet.
    ASSERT_TRUE(service->WaitIdle(std::chrono::seconds(5)));
    auto pending = service->Store().Read()->pending;
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].title, Battery::BatteryView::NOTIFICATION_TITLE);
    EXPECT_EQ(pending[0].text, Battery::BatteryView::NOTIFICATION_TEXT);
    // Two units are missing: 120 s for the one under way plus a full 300 s for the next makes 420
    // s until full.
    EXPECT_EQ(pending[0].fireTime, rt->Clock().Now() + Engine::TimeSpan::FromSeconds(420));
    EXPECT_EQ(pending[0].repeatSeconds, 0);
    // The countdown stands still until the next restore.
    rt->RunFor(5);
    EXPECT_EQ(battery().LeftTime().TotalSeconds(), 120);

    // Removes the notification of the first half, so that the final check concerns only the two
    // collections below.
    Notifications::NotificationsManager::CancelAll();
    // A full battery has nothing to announce, so collecting it schedules nothing.
    Restore(5, 300, 0, 0);
    battery().CollectData();
    Restore(3, 300, 0, 0);
    // Here two units are missing, but the player's setting is off and must prevent the scheduling.
    Settings::Notifications().SetIsChecked(false);
    battery().CollectData();
    ASSERT_TRUE(service->WaitIdle(std::chrono::seconds(5)));
    EXPECT_TRUE(service->Store().Read()->pending.empty());
}

}  // namespace
}  // namespace Velmora::Testing
