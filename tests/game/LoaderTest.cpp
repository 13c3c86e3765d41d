// The start-up loader on the real loading scene of a headless session: its progress values, its
// caption, its three failure messages and the road into the main scene.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Session.h"
#include "game/GameManager.h"
#include "game/GameStarter.h"
#include "game/Profile.h"
#include "game/cloud/CloudStorage.h"
#include "game/windows/ErrorWindow.h"
#include "platform/savedgames/SnapshotStore.h"
#include "scenes/Scenes.h"
#include "support/Fixtures.h"
#include "support/Scripted.h"

namespace Velmora {
namespace {

// Drives a headless session through the start-up sequence in short stretches of game time and
// reads the outcome from the scene's own slider, texts and error window. Open starts a session and
// records the percentage at each move of the bar, after which Advance lets time pass. The lookups
// need a running session, so Open comes before them. Profile, settings, log and user directories
// are static and outlive a session, so the destructor stops the game and then resets them, and a
// test that runs several sessions clears what it needs in between.
class LoaderTest : public ::testing::Test {
protected:
    LoaderTest() { Profile::Reset(); }
    ~LoaderTest() override {
        game.Stop();
        Profile::Reset();
        Engine::Log::Reset();
        Engine::ServiceSettings::Reset();
        Engine::PlayerPrefs::Reset();
        Engine::UserDirs::Reset();
    }
    // A session in the loading scene before its first frame; settings apply from the first frame.
    void Open(const std::vector<std::pair<std::string, std::string>>& settings = {}) {
        App::Options options;
        options.dataDir = home.Path();
        game.Start(options);
        for (const auto& [key, value] : settings) Engine::ServiceSettings::Set(key, value);
        auto* bar = rt().FindPath("Canvas/Progress")->GetComponent<Engine::Slider>();
        // The label is read inside the slider's event, so each entry is what the player sees at
        // that move. The label must already be updated when this runs: the first entry expected
        // below is 25%, not 0%.
        bar->OnValueChanged.Subscribe([this](float) { shown.push_back(Percent()); });
    }
    Engine::Runtime& rt() { return game.Rt(); }
    void Advance(double seconds) { game.Run("advance " + std::to_string(seconds)); }
    std::string Percent() { return rt().FindPath("Canvas/Progress/Percent")->GetComponent<Engine::Text>()->text; }
    float Bar() { return rt().FindPath("Canvas/Progress")->GetComponent<Engine::Slider>()->Value(); }
    ErrorWindow& Error() { return *rt().FindPath("Canvas/ErrorWindow")->GetComponent<ErrorWindow>(); }
    // Looks the object up anew on each call without a null check, so it may be used only while the
    // loading scene is active.
    GameStarter::Step Step() { return rt().FindPath("GameStarter")->GetComponent<GameStarter>()->CurrentStep(); }

    VelmoraTest::TempDir home;
    VelmoraTest::ScriptedGame game;
    std::vector<std::string> shown;  // the percentage at every move of the bar
};

TEST_F(LoaderTest, ANewPlayerGoesThroughEveryStepIntoTheMainSceneWithTheDefaultRecord) {
    Open();
    Advance(0.5);
    EXPECT_EQ(Percent(), "0%");
    EXPECT_EQ(Step(), GameStarter::Step::Waiting);
    EXPECT_EQ(rt().FindPath("Canvas/Caption")->GetComponent<Engine::Text>()->text, "Loading");
    // Brings the total to 1.02 seconds. The start still waits at 0.5 seconds and is signing in by
    // now, so the first wait ends between the two.
    Advance(0.52);
    EXPECT_EQ(Step(), GameStarter::Step::SigningIn);
    EXPECT_EQ(Percent(), "25%");
    Advance(0.5);
    // Asserted rather than expected, because the checks below need the objects of the main scene.
    ASSERT_EQ(rt().ActiveScene()->BuildIndex(), Scenes::kMainScene);
    // Whole numbers only, although 0.6 and 0.7 times 100 are not whole in single precision.
    EXPECT_EQ(shown, (std::vector<std::string>{"25%", "50%", "60%", "70%", "85%"}));
    EXPECT_TRUE(Cloud::CloudStorage::Loaded());
    // The default record, but for the first daily wait, which begins at the first start.
    Cloud::CloudVariables expected;
    // This moment depends on the clock, so it is copied into the expected record to let the
    // comparison of whole records hold. The next two checks cover the value itself: it is set, and
    // it is not later than now.
    expected.DailyBonus.Point = Cloud::CloudStorage::Variables().DailyBonus.Point;
    EXPECT_NE(expected.DailyBonus.Point, Engine::DateTime::MinValue());
    EXPECT_LE(expected.DailyBonus.Point, rt().Clock().Now());
    EXPECT_EQ(Cloud::CloudStorage::Variables(), expected);
    EXPECT_EQ(rt().Find<GameManager>()->State(), GameManager::CycleState::Running);
    EXPECT_EQ(Profile::Energy().Amount(), Profile::ENERGY_MAX_AMOUNT);
    // The first rewarded advert is on its way and the wrapper serves the main scene.
    EXPECT_NE(rt().FindPath("AdMob"), nullptr);
}

TEST_F(LoaderTest, EachFailureStopsAtItsStepWithItsMessage) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> settings;
        const char* message;
        // Where the bar stands when the start fails, which tells how far it came: 0 without a
        // network, 0.25 at the sign-in and 0.5 at the saved game.
        float bar;
        const char* heldLine;  // why later saves are held, or null
    } cases[] = {
        {"no network", {{"savedgames.network", "off"}}, "Check your internet connection!", 0, nullptr},
        {"sign-in refused", {{"savedgames.signin", "false"}}, "Sign in error!", 0.25f, nullptr},
        {"open times out", {{"savedgames.open_status", "TimeoutError"}}, "Saved game loading error!", 0.5f,
         "Saves are held until a load succeeds: the saved-games service did not answer (network) (TimeoutError)"},
        {"read fails", {{"savedgames.read_status", "InternalError"}}, "Saved game loading error!", 0.5f,
         "Saves are held until a load succeeds: the saved-games service failed (InternalError)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game.Stop();
        // Settings are static, and those of one case must not reach the next: a refused sign-in
        // left in place would stop the "open times out" case at 0.25 instead of 0.5.
        Engine::ServiceSettings::Reset();
        Engine::Log::Reset();
        shown.clear();
        Open(c.settings);
        // A start without failures is in the main scene after 1.52 seconds, so three seconds are
        // enough to show that this one has really stopped.
        Advance(3);
        EXPECT_EQ(Step(), GameStarter::Step::Failed);
        EXPECT_EQ(rt().ActiveScene()->BuildIndex(), Scenes::kLoadingScene);
        EXPECT_TRUE(Error().IsOppened());
        EXPECT_EQ(Error()._text->text, c.message);
        EXPECT_FLOAT_EQ(Bar(), c.bar);
        if (c.heldLine) {
            EXPECT_TRUE(Engine::Log::Contains(c.heldLine));
        }
    }
    // Without a network nothing was asked of the saved-games service.
    game.Stop();
    Engine::ServiceSettings::Reset();
    // The sessions above ran in the home directory and may have left a store there. The check that
    // no store file exists needs a directory of its own, which is why Open is not used here.
    VelmoraTest::TempDir fresh;
    App::Options options;
    options.dataDir = fresh.Path();
    game.Start(options);
    Engine::ServiceSettings::Set("savedgames.network", "off");
    Advance(3);
    EXPECT_FALSE(Cloud::CloudStorage::IsAuthenticated());
    EXPECT_FALSE(std::filesystem::exists(Platform::SnapshotStore::DefaultPath()));
}

TEST_F(LoaderTest, ADamagedStoredGameStopsTheStartAndIsKept) {
    {
        std::filesystem::create_directories(home.Path() + "/data");
        // The root is set before the default path is asked for, so that the store is prepared
        // under the same directory that Open gives the session. The surrounding block ends this
        // store's life before the session starts.
        Engine::UserDirs::SetRoot(home.Path());
        Platform::SnapshotStore store(Platform::SnapshotStore::DefaultPath());
        store.EnsurePlayer("local", "p");
        auto m = store.Open("local", "save", Engine::ConflictResolutionStrategy::UseLongestPlaytime).value;
        // The text is well-formed JSON, so it is refused for what it holds and not for its syntax.
        const std::string damaged = R"({"saveTime":"01/01/0001 00:00:00","battery":9})";
        store.Commit("local", "save", m.Version, "d", Engine::TimeSpan::FromHours(1), {damaged.begin(), damaged.end()});
    }
    Open();
    Advance(3);
    EXPECT_EQ(Error()._text->text, "Saved game loading error!");
    EXPECT_TRUE(Engine::Log::Contains(
        "Saves are held until a load succeeds: the stored game is damaged or was refused (BadInputError)"));
    // Quitting and shutting down come before the store is read again, so that a save written on
    // the way out would show up in the comparison.
    game.Answer("quit");
    game.Session().Shutdown();
    Platform::SnapshotStore store(Platform::SnapshotStore::DefaultPath());
    auto m = store.Open("local", "save", Engine::ConflictResolutionStrategy::UseLongestPlaytime).value;
    auto bytes = store.Read("local", "save", m.Version).value;
    // Compares byte for byte, so even the same record encoded afresh would fail.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), R"({"saveTime":"01/01/0001 00:00:00","battery":9})");
}

TEST_F(LoaderTest, TheCaptionCyclesThroughFourStatesOfPointEightSeconds) {
    Open({{"savedgames.signin", "false"}});  // the loading scene stays
    std::vector<std::string> seen;
    // Reading i is taken after 0.8 times i seconds: one before the first frame, then eight from
    // 0.8 to 6.4 seconds, which make two full rounds of the four captions.
    for (int i = 0; i < 9; ++i) {
        seen.push_back(rt().FindPath("Canvas/Caption")->GetComponent<Engine::Text>()->text);
        Advance(0.8);
    }
    EXPECT_EQ(seen[0], "Loading");  // before the first frame: the scene's own text
    EXPECT_EQ(std::vector<std::string>(seen.begin() + 1, seen.end()),
              (std::vector<std::string>{"Loading", "Loading.", "Loading..", "Loading...", "Loading", "Loading.",
                                        "Loading..", "Loading..."}));
}

}  // namespace
}  // namespace Velmora
