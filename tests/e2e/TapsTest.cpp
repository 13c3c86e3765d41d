// Taps as a player's finger makes them, through the driver's `tap` (the hit test and the pointer
// routing): a window takes every tap from the frame it opens, and a control that appears under the
// finger does not take the second tap of a double tap.
#include <gtest/gtest.h>

#include "app/Session.h"
#include "engine/StaticResets.h"
#include "game/Profile.h"
#include "support/Fixtures.h"
#include "support/Guides.h"
#include "support/Scripted.h"

namespace {

class TapsTest : public ::testing::Test {
protected:
    TapsTest() { VelmoraTest::MarkGuidesSeen(home.Path()); }
    ~TapsTest() override {
        game.Stop();
        Engine::StaticResets::ResetAll();
    }
    // A run of the game, through the loader into the main scene, the device clock set first.
    void Start(const std::string& clock = "") {
        game.Stop();
        Engine::StaticResets::ResetAll();
        Velmora::App::Options options;
        options.dataDir = home.Path();
        game.Start(options);
        Run("set adverts.load_seconds 0.5");
        Run("set notifications.backend log");
        if (!clock.empty()) Run("clock " + clock);
        Run("wait scene 1");
    }
    nlohmann::json Run(const std::string& line) { return game.Run(line); }
    bool Streaming() { return Run("dump Canvas/StreamScreen")["object"]["active"].get<bool>(); }

    VelmoraTest::TempDir home;
    VelmoraTest::ScriptedGame game;
};

TEST_F(TapsTest, AWindowTakesEveryTapFromTheFrameItOpensUntilItIsClosed) {
    Start();
    // Each window, opened by its control; the very next tap goes where "Start stream" stands.
    const struct {
        const char* opener;
        const char* window;
    } cases[] = {
        {"Canvas/ShopButtons/Games", "Canvas/GamesWindow"},
        {"Canvas/ShopButtons/Upgrades", "Canvas/UpgradesPanel"},
        {"Canvas/ShopButtons/Houses", "Canvas/HouseWindow"},
        {"Canvas/TopBar/Settings", "Canvas/Settings"},
        {"Canvas/SideColumn/Daily", "Canvas/DailyBonusPanel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        EXPECT_EQ(Run(std::string("tap ") + c.opener)["taken"], c.opener);
        EXPECT_EQ(Run("tap Canvas/StartStream")["taken"], c.window) << "the window, still growing, takes it";
        EXPECT_FALSE(Streaming());
        EXPECT_DOUBLE_EQ(Velmora::Profile::Energy().Amount(), Velmora::Profile::ENERGY_MAX_AMOUNT);
        Run("back");
        Run("advance 0.5");
    }
    // Closed, a window takes nothing any more.
    EXPECT_EQ(Run("tap Canvas/StartStream")["taken"], "Canvas/StartStream");
    EXPECT_TRUE(Streaming());
}

TEST_F(TapsTest, TheOfflineWindowTakesATapStraightAfterTheStart) {
    Start("2026-03-11T12:30:00");
    Run("advance 0.5");
    Run("quit");
    // Five hours later: the earnings of the time away are offered as the main scene appears.
    Start("2026-03-11T17:30:00");
    const auto window = Run("dump Canvas/OfflineEarningWindow")["object"];
    ASSERT_EQ(window["components"][1]["isOppened"], true) << window;
    EXPECT_LT(window["scale"][0].get<double>(), 0.5) << "still growing";
    EXPECT_EQ(Run("tap Canvas/StartStream")["taken"], "Canvas/OfflineEarningWindow");
    EXPECT_FALSE(Streaming());
    EXPECT_DOUBLE_EQ(Velmora::Profile::Energy().Amount(), Velmora::Profile::ENERGY_MAX_AMOUNT);
}

TEST_F(TapsTest, ADoubleTapOnAGamesPurchaseStartsNoAdvert) {
    Start();
    Velmora::Profile::Experience().Add(50);  // the first game's first level
    Run("advance 1");
    ASSERT_EQ(Run("advert state")["state"], "loaded");
    Run("tap Canvas/ShopButtons/Games");
    Run("advance 0.5");
    Run("tap Canvas/GamesWindow/Panel/Cards/Game1/Button");
    Run("advance 0.5");
    const std::string purchase = "Canvas/GamePurchasePanel/Panel/Purchase";
    const std::string advert = "Canvas/GamePurchasePanel/Panel/Advert";
    const auto first = Run("tap " + purchase);
    EXPECT_EQ(first["taken"], purchase);
    ASSERT_NE(Velmora::Profile::CurrentUpgradingGame(), nullptr);
    // The advert button now stands where the purchase stood: the second tap does nothing.
    const auto second = Run("tap " + advert);
    EXPECT_EQ(second["at"], first["at"]);
    EXPECT_EQ(second["taken"], nullptr);
    EXPECT_EQ(Run("advert state")["state"], "loaded");
    EXPECT_FALSE(Run("advert state")["paused"].get<bool>());
    EXPECT_EQ(Run("tap " + advert)["taken"], nullptr) << "a third tap of the same burst neither";
    // A moment later the advert is the player's to ask for.
    Run("advance 0.5");
    EXPECT_EQ(Run("tap " + advert)["taken"], advert);
    EXPECT_EQ(Run("advert state")["state"], "showing");
    Run("advert close");
}

}  // namespace
