// The save cycle on the real main scene, with the real services of a headless session (the SQLite
// saved games and the notification store in a temporary directory): restore, collect, commit,
// the reminders, the advert-reward save, the connection check and the mends of the cycle.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/Session.h"
#include "game/GameManager.h"
#include "game/ISave.h"
#include "game/Profile.h"
#include "game/Settings.h"
#include "game/adverts/AdMob.h"
#include "game/assets/GameAssets.h"
#include "game/battery/BatteryView.h"
#include "game/boost/Boost.h"
#include "game/cloud/CloudStorage.h"
#include "game/cloud/GPGSManager.h"
#include "game/daily/DailyBonus.h"
#include "game/games/Game.h"
#include "game/notifications/NotificationsManager.h"
#include "game/offline/OfflineEarning.h"
#include "game/periphery/MonitorComponent.h"
#include "game/cloud/DateText.h"
#include "game/periphery/CameraComponent.h"
#include "platform/notifications/DesktopNotifications.h"
#include "platform/savedgames/SnapshotStore.h"
#include "scenes/Scenes.h"
#include "support/Fixtures.h"
#include "support/Scripted.h"
#include "support/Taps.h"
#include "support/Guides.h"

namespace Velmora {
namespace {
using Cloud::CloudStorage;
using Engine::DateTime;
using Engine::TimeSpan;

std::vector<std::string>* g_calls = nullptr;

// A component that keeps state in the record: what it saw, in the order it saw it.
class Probe : public Engine::SceneComponent, public ISave {
public:
    std::string tag = "probe";
    int collects = 0, inits = 0;
    double moneySeenAtInit = -1;
    TimeSpan absenceAtInit;
    void CollectData() override {
        ++collects;
        if (g_calls) g_calls->push_back(tag + " collect");
    }
    void InitData() override {
        ++inits;
        moneySeenAtInit = Profile::Money().Amount();
        absenceAtInit = GameManager::GetAbsenceTime();
        if (g_calls) g_calls->push_back(tag + " init");
    }
};

// A piece of periphery that keeps state (the camera, whose reload time the battery reads).
class ProbeCamera : public Periphery::CameraComponent {
public:
    void Start() override {}  // a bare piece, without the upgrades panel's widgets
    void CollectData() override {
        if (g_calls) g_calls->push_back("camera collect");
    }
    void InitData() override {
        if (g_calls) g_calls->push_back("camera init");
    }
};

// A component whose collection fails half-way, as the daily bonus's did at the calendar's end.
class FailingProbe : public Probe {
public:
    void CollectData() override {
        Probe::CollectData();
        throw std::out_of_range("date-time out of range");
    }
};

// Stands for the offline-earnings checker: opens its window on its first frame (after the
// restore it reads) and pays when the game goes to the background.
class OfflineProbe : public Engine::SceneComponent, public ISave {
public:
    Window* window = nullptr;
    bool restoredBeforeStart = false;
    int inits = 0;
    int StartOrder() const override { return 100; }
    void Start() override {
        restoredBeforeStart = inits > 0;
        window->Open();
    }
    void OnApplicationPause(bool paused) override {
        if (paused) Profile::Money().Add(25);
    }
    void CollectData() override {}
    void InitData() override { ++inits; }
};

class GameManagerTest : public ::testing::Test {
protected:
    GameManagerTest() {
        g_calls = &calls;
        Profile::Reset();
        Settings::Reset();
        Notifications::NotificationsManager::Reset();
        App::Options options;
        options.dataDir = home.Path();
        options.scene = Scenes::kDriverTestScene;  // the test opens the main scene itself
        game.Start(options);
        clock = dynamic_cast<Engine::ManualClock*>(&rt().Clock());
        clock->Set(DateTime(2026, 5, 4, 10, 0, 0));
    }
    ~GameManagerTest() override {
        game.Stop();
        g_calls = nullptr;
        Profile::Reset();
        Settings::Reset();
        Engine::Log::Reset();
        Engine::ServiceSettings::Reset();
        Engine::PlayerPrefs::Reset();
        Engine::UserDirs::Reset();
    }
    Engine::Runtime& rt() { return game.Rt(); }
    nlohmann::json Run(const std::string& line) { return game.Run(line); }
    void SignInAndLoad() {
        ASSERT_EQ(Run("sync signin")["signedIn"], true);
        ASSERT_EQ(Run("sync load")["status"], "Success");
    }
    // The real start: the loading scene signs in, loads and opens the main scene.
    void StartThroughTheLoader() {
        rt().LoadScene(Scenes::kLoadingScene);
        Run("wait scene 1");
        ASSERT_EQ(rt().ActiveScene()->BuildIndex(), Scenes::kMainScene);
        manager = rt().Find<GameManager>();
        ASSERT_NE(manager, nullptr);
    }
    // Builds the main scene; probes may be added before its first frame.
    void OpenMain() {
        rt().LoadScene(Scenes::kMainScene);
        manager = rt().Find<GameManager>();
        ASSERT_NE(manager, nullptr);
    }
    Probe& AddProbe(const std::string& under, const std::string& tag) {
        Engine::SceneObject* parent = rt().FindPath(under);
        auto& p = (parent ? parent->CreateChild(tag) : rt().ActiveScene()->CreateObject(tag)).AddComponent<Probe>();
        p.tag = tag;
        return p;
    }
    void Frame() { Run("advance 0.02"); }
    // The stored record as JSON ("null" when nothing was committed).
    nlohmann::json StoredJson() {
        const std::string text = Stored();
        return text.empty() ? nlohmann::json() : nlohmann::json::parse(text);
    }
    // The text of the snapshot's current version ("" when nothing was ever committed).
    std::string Stored() {
        Platform::SnapshotStore store(Platform::SnapshotStore::DefaultPath());
        auto opened = store.Open("local", "save", Engine::ConflictResolutionStrategy::UseLongestPlaytime);
        auto bytes = store.Read("local", "save", opened.value.Version).value;
        return {bytes.begin(), bytes.end()};
    }
    std::vector<Platform::Notifications::PendingNotification> Pending() {
        auto* s = dynamic_cast<Platform::Notifications::DesktopNotificationService*>(rt().Service<Engine::NotificationService>());
        EXPECT_TRUE(s->WaitIdle(std::chrono::seconds(5)));
        const auto data = s->Store().Read();
        EXPECT_TRUE(data.has_value());
        return data ? data->pending : std::vector<Platform::Notifications::PendingNotification>{};
    }

    VelmoraTest::TempDir home;
    VelmoraTest::ScriptedGame game;
    Engine::ManualClock* clock = nullptr;
    GameManager* manager = nullptr;
    std::vector<std::string> calls;
};

TEST_F(GameManagerTest, FirstFrameBuildsTheAmountsFromTheRecordThenRestoresThePeripheryFirst) {
    SignInAndLoad();
    CloudStorage::Variables().Money = 12.5;
    CloudStorage::Variables().Experience = 3;
    CloudStorage::Variables().Battery = 2;
    OpenMain();
    AddProbe("World/Main Camera", "early");  // before every other object in the scene
    auto& hidden = AddProbe("", "hidden");
    hidden.Object().SetActive(false);
    rt().ActiveScene()->CreateObject("Camera piece").AddComponent<ProbeCamera>()._upgradeData =
        Assets::GameAssets::Get().Camera;
    EXPECT_EQ(manager->State(), GameManager::CycleState::NotStarted);
    Frame();
    EXPECT_EQ(manager->State(), GameManager::CycleState::Running);
    EXPECT_EQ(Profile::Money().Amount(), 12.5);
    EXPECT_EQ(Profile::Experience().Amount(), 3);
    EXPECT_EQ(Profile::Energy().Amount(), 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"camera init", "early init"}));  // the hidden one is skipped
    EXPECT_EQ(hidden.inits, 0);
    // A new game: nothing was ever saved, so there is no time away.
    EXPECT_EQ(GameManager::GetAbsenceTime(), TimeSpan::Zero());
    EXPECT_TRUE(Engine::Log::Contains("INITIALIZE"));
}

TEST_F(GameManagerTest, TheCheckerStartsAfterTheRestoreAndTheStackAndPaysBeforeTheCollection) {
    SignInAndLoad();
    OpenMain();
    auto& checker = rt().ActiveScene()->CreateObject("Offline").AddComponent<OfflineProbe>();
    checker.window = rt().FindPath("Canvas/QuitGamePopup")->GetComponent<Window>();
    Frame();
    EXPECT_TRUE(checker.restoredBeforeStart);
    Run("advance 1");
    EXPECT_TRUE(checker.window->IsOppened());  // the stack's hiding at start came before
    EXPECT_EQ(checker.window->Object().transform.scale.x, 1);
    Run("pause");
    EXPECT_EQ(CloudStorage::Variables().Money, 25);  // paid, then collected
}

TEST_F(GameManagerTest, PauseCollectsCommitsAndRemindsAndResumeCancelsAndRestoresMinusTheTimeAway) {
    SignInAndLoad();
    OpenMain();
    auto& probe = AddProbe("", "probe");
    auto& game = *rt().FindPath("Canvas/GamesWindow/Panel/Cards/Game1")->GetComponent<Games::Game>();
    Frame();
    Profile::Money().Add(40);
    Profile::Energy().Take(1);
    game.SetLevel(Games::Levels::Low);
    game.StartTimer(TimeSpan::FromMinutes(90));
    Profile::SetCurrentUpgradingGame(&game);

    clock->Set(DateTime(2026, 5, 4, 11, 0, 0));
    const DateTime pausedAt = clock->Now();
    Run("pause");
    EXPECT_EQ(manager->State(), GameManager::CycleState::Collected);
    EXPECT_EQ(probe.collects, 1);
    const auto& record = CloudStorage::Variables();
    EXPECT_EQ(record.SaveTime, pausedAt);
    EXPECT_EQ(record.Money, 40);
    EXPECT_EQ(record.Battery, 4);
    Run("advance 0");  // the commit's answer
    EXPECT_EQ(Stored(), Cloud::SaveCodec::ToText(record));
    auto pending = Pending();
    // The battery, a unit short, and the daily bonus's wait schedule their own in the collection,
    // before the reminders.
    ASSERT_EQ(pending.size(), 4u);
    EXPECT_EQ((std::set<std::string>{pending[0].title, pending[1].title}),
              (std::set<std::string>{"Battery is full!", "You daily bonus is ready!"}));
    pending.erase(pending.begin(), pending.begin() + 2);
    EXPECT_EQ(pending[0].title, "Are you still here?");
    EXPECT_EQ(pending[0].fireTime, pausedAt.AddDays(3));
    EXPECT_EQ(pending[0].repeatSeconds, 86400);
    EXPECT_EQ(pending[1].title, "Game upgrade is finished!");
    EXPECT_EQ(pending[1].text, game.Data().Title + " is completed upgrade to Middle level.");
    EXPECT_EQ(pending[1].fireTime, pausedAt.AddMinutes(90));
    EXPECT_EQ(pending[1].repeatSeconds, 0);
    const auto log = Engine::Log::Recent();
    EXPECT_EQ(log.back(), "COLLECT");

    // Ten minutes and a half away: whole seconds count.
    EXPECT_EQ(probe.absenceAtInit, TimeSpan::Zero());
    Run("advance 600.5");
    AmountValue* before = &Profile::Money();
    Run("resume");
    EXPECT_EQ(manager->State(), GameManager::CycleState::Running);
    EXPECT_NE(&Profile::Money(), before);  // new amounts, without the old subscribers
    EXPECT_EQ(Profile::Money().Amount(), 40);
    EXPECT_EQ(probe.inits, 2);
    EXPECT_EQ(probe.absenceAtInit, TimeSpan::FromSeconds(600));
    EXPECT_TRUE(Pending().empty());
}

// The savers are looked up once and kept while nothing comes, goes or is switched: each change
// between two pauses counts at the next one.
TEST_F(GameManagerTest, EachPauseCollectsFromTheSaversActiveAtThatMoment) {
    SignInAndLoad();
    OpenMain();
    auto& kept = AddProbe("", "kept");
    auto& hidden = AddProbe("", "hidden");
    auto& disabled = AddProbe("", "disabled");
    auto& doomed = AddProbe("", "doomed");
    Frame();
    const auto pauseAndResume = [&] {
        calls.clear();
        Run("pause");
        Run("resume");
        auto collected = std::set<std::string>();
        for (const auto& c : calls)
            if (c.ends_with(" collect")) collected.insert(c.substr(0, c.size() - 8));
        return collected;
    };
    EXPECT_EQ(pauseAndResume(), (std::set<std::string>{"kept", "hidden", "disabled", "doomed"}));
    EXPECT_EQ(pauseAndResume(), (std::set<std::string>{"kept", "hidden", "disabled", "doomed"}));

    hidden.Object().SetActive(false);
    disabled.SetEnabled(false);
    rt().Destroy(doomed.Object());
    AddProbe("", "late");
    Frame();
    EXPECT_EQ(pauseAndResume(), (std::set<std::string>{"kept", "late"}));

    hidden.Object().SetActive(true);
    disabled.SetEnabled(true);
    Frame();
    EXPECT_EQ(pauseAndResume(), (std::set<std::string>{"kept", "hidden", "disabled", "late"}));
    EXPECT_EQ(kept.collects, 4);
}

TEST_F(GameManagerTest, WithNotificationsOffAPauseSchedulesNothing) {
    SignInAndLoad();
    OpenMain();
    Frame();
    Settings::Notifications().SetIsChecked(false);
    Run("pause");
    // Not the reminder, and not the daily bonus's either: the switch covers them all.
    EXPECT_TRUE(Pending().empty());
    EXPECT_TRUE(Engine::Log::Contains("COLLECT"));
}

// Closing a minimised window: the quit finds everything collected and committed at the pause.
TEST_F(GameManagerTest, AQuitRightAfterAPauseDoesNotCollectAgain) {
    SignInAndLoad();
    OpenMain();
    auto& probe = AddProbe("", "probe");
    Frame();
    Run("pause");
    const DateTime pausedAt = CloudStorage::Variables().SaveTime;
    Run("advance 3600");
    Run("quit");
    game.Session().Shutdown();
    EXPECT_EQ(probe.collects, 1);
    EXPECT_EQ(CloudStorage::Variables().SaveTime, pausedAt);
    EXPECT_EQ(Stored(), Cloud::SaveCodec::ToText(CloudStorage::Variables()));
}

// The quit hands its reminders to the notification service's thread, and another process holds
// the store a moment: the session's shutdown still leaves them on disk before the process ends.
TEST_F(GameManagerTest, TheQuitsRemindersAreOnDiskWhenTheSessionHasShutDown) {
    SignInAndLoad();
    OpenMain();
    Frame();
    Pending();  // the start's requests are done: the quit's are answered at once
    const std::string dir = Engine::UserDirs::DataDir();
    const int held = ::open((dir + "/notifications.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::thread release([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // within the game's wait
        ::close(held);
    });
    Run("quit");
    game.Session().Shutdown();
    // The file as it is, not waiting for anyone's lock.
    std::ifstream in(dir + "/notifications.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    release.join();
    const auto stored = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(stored.is_object()) << text;
    std::set<std::string> titles;
    for (const auto& p : stored.value("pending", nlohmann::json::array())) titles.insert(p.value("title", ""));
    EXPECT_TRUE(titles.count("Are you still here?")) << text;
}

TEST_F(GameManagerTest, NothingIsCollectedBeforeTheFirstRestoreNorCommittedBeforeALoad) {
    // A quit before the main scene's first frame: the amounts still hold zero.
    SignInAndLoad();
    CloudStorage::Variables().Money = 77;
    OpenMain();
    auto& probe = AddProbe("", "probe");
    rt().SetPaused(true);
    rt().SetPaused(false);
    rt().Quit();
    game.Session().Shutdown();
    EXPECT_EQ(probe.collects, 0);
    EXPECT_EQ(CloudStorage::Variables().Money, 77);
    EXPECT_EQ(Stored(), "");
}

TEST_F(GameManagerTest, AMainSceneStartedWithoutALoadPlaysButNeverWritesOverTheStoredGame) {
    ASSERT_EQ(Run("sync signin")["signedIn"], true);
    OpenMain();
    Frame();
    Profile::Money().Add(5);
    Run("pause");
    Run("advance 0");
    EXPECT_TRUE(Engine::Log::Contains("Saved game not written: no saved game has been loaded in this run"));
    EXPECT_EQ(Stored(), "");
    Run("resume");
    EXPECT_EQ(Profile::Money().Amount(), 5);  // the session's own record goes on
}

TEST_F(GameManagerTest, AnAmountThatIsNotANumberNeverReachesTheStore) {
    SignInAndLoad();
    OpenMain();
    Frame();
    Run("pause");
    Run("advance 0");
    const std::string good = Stored();
    Run("resume");
    Profile::SetMoney(std::make_shared<AmountValue>(std::nan("")));
    Run("pause");
    Run("advance 0");
    EXPECT_EQ(Stored(), good);
    EXPECT_EQ(Run("sync save")["written"], false);
}

// While the advert has the game paused: the reward is saved with the pause's save time, and the
// resume restores from a record that holds it.
TEST_F(GameManagerTest, AnEarnedAdvertIsSavedWithThePausesSaveTimeAndRestoredAtTheResume) {
    StartThroughTheLoader();
    auto& probe = AddProbe("", "probe");
    auto* adMob = rt().Find<AdMob::AdMob>();
    ASSERT_NE(adMob, nullptr);
    Run("set adverts.load_seconds 0.1");
    adMob->CreateAds(true);
    Run("advance 0.2");
    const DateTime pausedAt = clock->Now();
    adMob->TryShowRewardedAd([&] {
        calls.push_back("reward");
        Profile::Money().Add(100);
    });
    ASSERT_EQ(manager->State(), GameManager::CycleState::Collected);
    calls.clear();
    Run("advert earn");
    EXPECT_EQ(calls, (std::vector<std::string>{"reward", "probe collect", "probe init"}));
    EXPECT_EQ(probe.moneySeenAtInit, 100);
    EXPECT_EQ(CloudStorage::Variables().SaveTime, pausedAt);
    EXPECT_EQ(CloudStorage::Variables().Money, 100);
    Run("advance 0");
    EXPECT_EQ(Stored(), Cloud::SaveCodec::ToText(CloudStorage::Variables()));
    EXPECT_EQ(manager->State(), GameManager::CycleState::Running);
}

TEST_F(GameManagerTest, ARewardHandledWhileRunningIsSavedAsOfNowAndRestoredAtOnce) {
    StartThroughTheLoader();
    AddProbe("", "probe");
    auto* adMob = rt().Find<AdMob::AdMob>();
    ASSERT_NE(adMob, nullptr);
    calls.clear();
    adMob->AfterUserEarnedRewardedAdReward.Raise();
    EXPECT_EQ(calls, (std::vector<std::string>{"probe collect", "probe init"}));
    EXPECT_EQ(CloudStorage::Variables().SaveTime, clock->Now());
    EXPECT_EQ(manager->State(), GameManager::CycleState::Running);
    Run("advance 0");
    EXPECT_EQ(Stored(), Cloud::SaveCodec::ToText(CloudStorage::Variables()));
}

TEST_F(GameManagerTest, TheManagerLeavesTheAdvertWrapperWhenTheSceneGoes) {
    StartThroughTheLoader();
    auto* adMob = rt().Find<AdMob::AdMob>();
    ASSERT_NE(adMob, nullptr);
    const size_t subscribed = adMob->AfterUserEarnedRewardedAdReward.Count();
    rt().LoadScene(Scenes::kDriverTestScene);
    EXPECT_EQ(adMob->AfterUserEarnedRewardedAdReward.Count(), subscribed - 1);
    adMob->AfterUserEarnedRewardedAdReward.Raise();  // nobody left to call
}

TEST_F(GameManagerTest, LosingTheConnectionOpensTheErrorWindowOnceAndItStays) {
    SignInAndLoad();
    OpenMain();
    Frame();
    auto* window = rt().FindPath("Canvas/ErrorWindow")->GetComponent<ErrorWindow>();
    int opened = 0;
    window->OnOpen.Subscribe([&](Window&) { ++opened; });
    Run("set savedgames.network off");
    Run("advance 1");
    EXPECT_TRUE(window->IsOppened());
    EXPECT_EQ(window->_text->text, "Lost internet connection!");
    Run("advance 1");
    EXPECT_EQ(opened, 1);
    Run("set savedgames.network on");
    Run("advance 1");
    EXPECT_TRUE(window->IsOppened());
}

// The machine sleeps with the game on screen: the pause is stamped at the last frame before the
// sleep, so the resume finds the whole time asleep.
TEST_F(GameManagerTest, ASleepBetweenTwoFramesIsAPauseAndAResumeThatCatchUp) {
    SignInAndLoad();
    OpenMain();
    auto& probe = AddProbe("", "probe");
    Frame();
    const DateTime lastFrame = clock->Now();
    clock->Advance(1800);
    rt().Frame(1.0 / 60);
    EXPECT_EQ(probe.collects, 1);
    EXPECT_EQ(probe.inits, 2);
    EXPECT_EQ(CloudStorage::Variables().SaveTime, lastFrame);
    EXPECT_EQ(probe.absenceAtInit, TimeSpan::FromSeconds(1800));
}

// An error inside a frame is logged and the game goes on; the quit still saves.
TEST_F(GameManagerTest, AnErrorInATapLeavesTheGameRunningAndTheQuitStillSaves) {
    SignInAndLoad();
    OpenMain();
    Frame();
    auto* start = rt().FindPath("Canvas/StartStream");
    ASSERT_NE(start, nullptr);
    // A programming fault behind a button, like taking more than there is.
    start->GetComponent<Engine::Button>()->OnClick.Subscribe([] { Profile::Money().Take(1); });
    Run("tap Canvas/StartStream");
    EXPECT_TRUE(Engine::Log::Contains("Error in Button pointer event: Попытка отнять ресурсов больше чем есть!"));
    Run("advance 1");
    EXPECT_EQ(manager->State(), GameManager::CycleState::Running);
    Profile::Money().Add(3);
    Run("quit");
    game.Session().Shutdown();
    EXPECT_NE(Stored().find("\"money\":3.0"), std::string::npos) << Stored();
}

// ---------------------------------------------------------------- the autosave

class AutosaveTest : public GameManagerTest {
protected:
    // Signed in, loaded, the main scene running with the mentor's guides seen.
    void StartPlaying() {
        VelmoraTest::MarkGuidesSeen();
        SignInAndLoad();
        OpenMain();
        Frame();
        ASSERT_EQ(manager->State(), GameManager::CycleState::Running);
    }
    template <class T>
    T& At(const std::string& path) {
        Engine::SceneObject* o = rt().FindPath(path);
        T* c = o ? o->GetComponent<T>() : nullptr;
        if (!c) throw std::runtime_error("no component at " + path);
        return *c;
    }
    BoostSystem::Boost& Boost() { return At<BoostSystem::Boost>("Canvas/Boost"); }
    Battery::BatteryView& Battery() { return At<Battery::BatteryView>("Canvas/TopBar/Battery"); }
    static nlohmann::json WithoutSaveTime(nlohmann::json record) {
        record.erase("saveTime");
        return record;
    }
    size_t TasksOf(const Engine::SceneComponent& c) { return rt().Scheduler().CountOwnedBy(&c); }
};

// Half a minute of play with countdowns running and nothing bought: saved with the time, and
// nothing stopped, restarted, detached or scheduled.
TEST_F(AutosaveTest, TheRunningGameSavesEveryHalfMinuteWithoutStoppingAnything) {
    StartPlaying();
    Profile::Energy().Take(1);  // the battery's countdown starts
    Boost().CreateBoost(2, Velmora::Time(TimeSpan::FromHours(1)));
    const size_t moneyListeners = Profile::Money().OnAmountChanged.Count();
    const DateTime started = clock->Now();
    Pending();  // the start's cancel is done
    Engine::Log::Reset();

    Run("advance 29.9");
    EXPECT_EQ(StoredJson(), nlohmann::json());  // nothing before the half minute
    Run("advance 0.2");
    const nlohmann::json stored = StoredJson();
    ASSERT_TRUE(stored.is_object());
    EXPECT_EQ(stored["saveTime"], Cloud::WriteDateText(started.AddSeconds(30)));
    EXPECT_EQ(stored["battery"], 4.0);
    // As the countdowns stood at the save: they began a frame after the restore.
    EXPECT_NEAR(stored["batteryLeftTimeTotalSeconds"].get<double>(), 600 - 30, 1);
    EXPECT_NEAR(stored["boost"]["currentTimeTotalSeconds"].get<double>(), 30, 1);

    // Everything ran on as before: one countdown each, still counting, still attached.
    EXPECT_EQ(manager->State(), GameManager::CycleState::Running);
    EXPECT_EQ(TasksOf(Battery()), 1u);
    EXPECT_EQ(TasksOf(Boost()), 1u);
    EXPECT_EQ(Profile::Money().OnAmountChanged.Count(), moneyListeners);
    Run("advance 10");
    EXPECT_EQ(Battery().LeftTime(), TimeSpan::FromSeconds(600 - 40));
    EXPECT_EQ(Boost().Time()->Current(), TimeSpan::FromSeconds(40));
    // Not a pause: no reminders, no battery or daily-bonus notification, no COLLECT.
    EXPECT_TRUE(Pending().empty());
    EXPECT_FALSE(Engine::Log::Contains("COLLECT"));

    // And again half a minute later.
    Run("advance 20.1");
    EXPECT_EQ(StoredJson()["saveTime"], Cloud::WriteDateText(started.AddSeconds(60)));
    EXPECT_EQ(Cloud::GPGSManager::CommitsSucceeded(), 2u);
}

// An autosave writes what a pause would (only the save time and the pause's side effects
// differ), so a component that keeps fields without writing them at an autosave fails here.
TEST_F(AutosaveTest, AnAutosaveWritesTheRecordAPauseWould) {
    StartPlaying();
    auto& game = At<Games::Game>("Canvas/GamesWindow/Panel/Cards/Game1");
    game.SetLevel(Games::Levels::Low);
    game.StartTimer(TimeSpan::FromMinutes(90));
    Profile::SetCurrentUpgradingGame(&game);
    Profile::Energy().Take(2);
    Boost().CreateBoost(3, Velmora::Time(TimeSpan::FromHours(6)));
    CloudStorage::Variables().Monitor = 3;
    rt().FindPath("World/Room/Monitor")->GetComponent<Periphery::MonitorComponent>()->InitData();
    Run("advance 12.5");
    manager->RequestSave();
    Run("advance 0.02");
    const nlohmann::json autosaved = nlohmann::json::parse(Cloud::SaveCodec::ToText(CloudStorage::Variables()));
    ASSERT_GE(autosaved["games"].size(), 1u);
    EXPECT_EQ(autosaved["games"].at(0)["leftTimeTotalSeconds"], 90 * 60 - 12);
    Run("pause");
    const nlohmann::json paused = nlohmann::json::parse(Cloud::SaveCodec::ToText(CloudStorage::Variables()));
    EXPECT_EQ(WithoutSaveTime(autosaved), WithoutSaveTime(paused));
}

// A purchase, a collected reward or a bonus: saved in the next frame; what happens in one frame
// makes one commit, and the next comes no sooner than the spacing allows.
TEST_F(AutosaveTest, WhatThePlayerGainsOrSpendsIsSavedInTheNextFrameOnceAFrame) {
    StartPlaying();
    const uint64_t before = Cloud::GPGSManager::CommitsSucceeded();
    Profile::Money().Add(10);  // a collected reward
    Profile::Money().Add(5);
    Profile::Experience().Add(3);
    Profile::Money().Take(2);  // a purchase
    EXPECT_EQ(StoredJson(), nlohmann::json());  // not inside the frame that changed them
    Frame();
    EXPECT_EQ(Cloud::GPGSManager::WritesUnanswered(), 1);  // handed over, answered in the next frame
    Frame();
    EXPECT_EQ(Cloud::GPGSManager::WritesUnanswered(), 0);
    EXPECT_EQ(Cloud::GPGSManager::CommitsSucceeded(), before + 1);
    EXPECT_EQ(StoredJson()["money"], 13.0);
    EXPECT_EQ(StoredJson()["experience"], 3.0);

    Profile::Money().Add(1);
    Run("advance 0.5");
    EXPECT_EQ(StoredJson()["money"], 13.0);  // within the spacing: not yet
    Run("advance 0.6");
    EXPECT_EQ(StoredJson()["money"], 14.0);
    EXPECT_EQ(Cloud::GPGSManager::CommitsSucceeded(), before + 2);

    // A daily bonus that gives a boost changes no amount, and is saved all the same.
    auto& daily = At<Daily::DailyBonus>("Canvas/SideColumn/Daily");
    CloudStorage::Variables().DailyBonus.Point = clock->Now().AddDays(-1).AddSeconds(-5);
    CloudStorage::Variables().DailyBonus.Day = 3;
    daily.InitData();
    ASSERT_TRUE(daily.IsReady());
    Run("advance 2");
    daily.OnBonusTaked();
    Run("advance 0.05");
    const nlohmann::json stored = StoredJson();
    EXPECT_EQ(stored["dailyBonus"]["currentDay"], 4);
    EXPECT_EQ(stored["boost"]["value"], 2.0);
    EXPECT_EQ(stored["money"], 14.0);
}

// A kill after an autosave: the next start measures the time away from it, so the time played
// is never paid again as offline earnings.
TEST_F(AutosaveTest, TheNextStartMeasuresTheTimeAwayFromTheLastAutosave) {
    StartPlaying();
    Run("advance 95");
    const nlohmann::json stored = StoredJson();
    ASSERT_TRUE(stored.is_object());
    const std::string savedAt = stored["saveTime"];
    EXPECT_EQ(savedAt, Cloud::WriteDateText(CloudStorage::Variables().SaveTime));
    EXPECT_LE(clock->Now() - CloudStorage::Variables().SaveTime, TimeSpan::FromSeconds(30));
    // The killed process's record is the stored one: load it as the next start would.
    const DateTime autosavedAt = CloudStorage::Variables().SaveTime;
    CloudStorage::Variables() = {};
    ASSERT_EQ(Run("sync load")["status"], "Success");
    EXPECT_EQ(Cloud::WriteDateText(CloudStorage::Variables().SaveTime), savedAt);
    clock->Set(autosavedAt.AddHours(2));
    EXPECT_EQ(GameManager::GetAbsenceTime(), TimeSpan::FromHours(2));
}

// While the offline reward waits on screen, a save as of now would lose it with a killed game
// (the next start would measure the time away from that save): the autosave waits for it.
TEST_F(AutosaveTest, NoAutosaveWhileTheOfflineRewardWaitsToBeCollected) {
    VelmoraTest::MarkGuidesSeen();
    SignInAndLoad();
    CloudStorage::Variables().SaveTime = clock->Now().AddHours(-10);
    ASSERT_EQ(Run("sync save")["written"], true);
    const std::string before = Stored();
    OpenMain();
    Frame();
    auto* window = rt().FindPath("Canvas/OfflineEarningWindow")->GetComponent<OfflineEarning::OfflineEarningWindow>();
    ASSERT_TRUE(window->IsOppened());
    Run("advance 65");
    EXPECT_EQ(Stored(), before);
    Run("advance 1");
    ASSERT_TRUE(VelmoraTest::Tap(rt(), "Canvas/OfflineEarningWindow/Panel/Collect"));
    Run("advance 0.1");
    EXPECT_EQ(StoredJson()["money"], window->Reward());
    EXPECT_EQ(StoredJson()["saveTime"], Cloud::WriteDateText(CloudStorage::Variables().SaveTime));
}

// ---------------------------------------------------------------- a saver that fails

TEST_F(GameManagerTest, OneComponentsFailedCollectionCostsOnlyItsOwnMembers) {
    SignInAndLoad();
    OpenMain();
    auto& failing = rt().ActiveScene()->CreateObject("Failing").AddComponent<FailingProbe>();
    failing.tag = "failing";
    auto& after = AddProbe("", "after");
    Frame();
    Profile::Money().Add(42);
    Run("pause");
    Run("advance 0");
    EXPECT_EQ(failing.collects, 1);
    EXPECT_EQ(after.collects, 1);  // the components after it are collected too
    bool logged = false;
    for (const auto& line : Engine::Log::Recent())
        logged |= line.rfind("CollectData of ", 0) == 0 && line.find(" at Failing failed: date-time out of range") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_TRUE(Engine::Log::Contains("COLLECT"));
    EXPECT_EQ(StoredJson(), nlohmann::json::parse(Cloud::SaveCodec::ToText(CloudStorage::Variables())));
    EXPECT_EQ(StoredJson()["money"], 42.0);
}

// The device clock on the calendar's last day: the daily bonus's day after it does not exist.
TEST_F(GameManagerTest, OnTheCalendarsLastDayThePauseAndTheQuitStillSave) {
    clock->Set(DateTime(9999, 12, 31, 23, 0, 0));
    SignInAndLoad();
    OpenMain();
    Frame();
    Profile::Money().Add(7);
    Run("pause");
    Run("advance 0");
    EXPECT_NE(Stored().find("\"money\":7.0"), std::string::npos) << Stored();
    EXPECT_NE(Stored().find("12/31/9999 23:00"), std::string::npos) << Stored();
    for (const auto& line : Engine::Log::Recent()) EXPECT_EQ(line.find("DailyBonus at"), std::string::npos) << line;
    Run("resume");
    Profile::Money().Add(1);
    Run("quit");
    game.Session().Shutdown();
    EXPECT_NE(Stored().find("\"money\":8.0"), std::string::npos) << Stored();
}

}  // namespace
}  // namespace Velmora
