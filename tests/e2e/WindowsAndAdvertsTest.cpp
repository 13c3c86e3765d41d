// The window stack and the advert player through the automation driver: the real executable
// for the scenes' paths and the back key, an in-process session for the advert commands.
#include <gtest/gtest.h>

#include "app/Session.h"
#include "game/adverts/AdMob.h"
#include "support/Fixtures.h"
#include "support/Guides.h"
#include "support/Script.h"
#include "support/Scripted.h"

namespace {

TEST(WindowsDriverTest, BackKeyAsksToQuitInTheMainSceneAndAcceptQuits) {
    VelmoraTest::TempDir home;
    VelmoraTest::MarkGuidesSeen(home.Path());
    const auto r = VelmoraTest::RunScript(home.Path(),
        "scene\n"
        "wait scene 1\n"
        "dump Canvas/ErrorWindow\n"
        "back\n"
        "advance 0.5\n"
        "dump Canvas/QuitGamePopup\n"
        "dump WindowsObserver\n"
        "tap Canvas/StartStream\n"  // under the open question: the popup's shade takes it
        "dump Canvas/StreamScreen\n"
        "back\n"
        "dump WindowsObserver\n"
        "dump AdMob\n"
        "advert state\n"
        "dump World/Main Camera\n"
        "back\n"
        "tap Canvas/QuitGamePopup/Panel/Accept\n"
        "advance 1\n");
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    const auto& lines = r.answers;
    ASSERT_EQ(lines.size(), 16u) << r.out;  // the quit ends the run
    EXPECT_EQ(lines[0]["name"], "Loading");  // a run starts in the loading scene
    EXPECT_EQ(lines[1]["name"], "Main");
    EXPECT_EQ(lines[2]["object"]["scale"][0], 0);  // the error window starts hidden
    EXPECT_EQ(lines[5]["object"]["scale"][0], 1);
    EXPECT_EQ(lines[5]["object"]["components"][1]["isOppened"], true);
    EXPECT_EQ(lines[6]["object"]["components"][0]["windowsStack"], nlohmann::json::array({"Canvas/QuitGamePopup"}));
    EXPECT_EQ(lines[7]["taken"], "Canvas/QuitGamePopup");
    EXPECT_EQ(lines[8]["object"]["active"], false) << "the stream started";
    EXPECT_EQ(lines[10]["object"]["components"][0]["windowsStack"], nlohmann::json::array());
    // The advert wrapper made in the loading scene lives on in the main scene.
    EXPECT_EQ(lines[11]["object"]["components"][0]["rewardedId"], "velmora-rewarded-main");
    // The loader has started loading the first advert.
    EXPECT_EQ(lines[12]["state"], "loading");
    EXPECT_EQ(lines[13]["object"]["path"], "World/Main Camera");
    EXPECT_EQ(lines[15]["taken"], "Canvas/QuitGamePopup/Panel/Accept");
}

class AdvertCommandsTest : public ::testing::Test {
protected:
    AdvertCommandsTest() {
        Velmora::App::Options options;
        options.dataDir = home.Path();
        game.Start(options);
        Run("set adverts.load_seconds 0.5");
        Run("set notifications.backend log");
        Run("wait scene 1");  // through the loader into the main scene
    }
    ~AdvertCommandsTest() override {
        game.Stop();
        Engine::StaticResets::ResetAll();
    }
    nlohmann::json Run(const std::string& line) { return game.Run(line); }
    VelmoraTest::TempDir home;
    VelmoraTest::ScriptedGame game;
};

TEST_F(AdvertCommandsTest, DriverWatchesOrClosesTheAdvertOnScreen) {
    auto* adMob = game.Rt().Find<Velmora::AdMob::AdMob>();
    ASSERT_NE(adMob, nullptr);
    int rewards = 0;
    adMob->CreateAds(true);
    Run("advance 0.6");
    EXPECT_EQ(Run("advert state")["state"], "loaded");

    adMob->TryShowRewardedAd([&] { ++rewards; });
    auto state = Run("advert state");
    EXPECT_EQ(state["state"], "showing");
    EXPECT_EQ(state["paused"], true);
    EXPECT_EQ(Run("dump AdvertOverlay/Screen/Countdown")["object"]["components"][0]["text"], "Reward in 5 s");
    Run("advance 2");  // paused: only the clock moves, and the player catches up when asked
    EXPECT_DOUBLE_EQ(Run("advert state")["secondsLeft"].get<double>(), 3);
    state = Run("advert earn");
    EXPECT_EQ(rewards, 1);
    EXPECT_EQ(state["paused"], false);
    EXPECT_EQ(state["state"], "loading");

    Run("advance 0.6");
    adMob->TryShowRewardedAd([&] { ++rewards; });
    state = Run("advert close");
    EXPECT_EQ(rewards, 1);
    EXPECT_EQ(state["paused"], false);
    EXPECT_FALSE(game.Answer("advert close")["ok"].get<bool>());
}

}  // namespace
