// Local notifications: the game's manager, the scheduler's store on disk, and the notifier
// helper, in process with a manual clock and as the real detached process.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "game/notifications/NotificationsManager.h"
#include "platform/notifications/DesktopNotifications.h"
#include "platform/notifications/Notifier.h"
#include "support/Fixtures.h"

namespace {
namespace N = Velmora::Platform::Notifications;
using Velmora::Notifications::NotificationsManager;

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

size_t CountContaining(const std::vector<std::string>& lines, const std::string& part) {
    size_t n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
}

class NotificationsTest : public VelmoraTest::EngineTest {
protected:
    NotificationsTest() {
        Engine::ServiceSettings::Set(N::kBackendKey, "log");
        service = N::DesktopNotificationService::Install(*rt, dir.Path());
        Activate();
        Frames(1);  // pauses reach components that have started
    }

    // Runs the helper in this process; its sleeps move the manual clock. `during` runs at each
    // sleep with the clock's time, so a test can act while the helper waits.
    int RunHelper(std::function<void(Engine::DateTime)> during = {}) {
        N::NotifierOptions o;
        o.dataDir = dir.Path();
        o.clock = clock;
        o.pollSeconds = 1e9;
        o.backend = N::Backend::Log;
        o.sleep = [&](double s) {
            ++sleeps;
            clock->Advance(s);
            if (during) during(clock->Now());
        };
        return N::RunNotifier(o);
    }
    std::vector<std::string> Log() const { return Lines(service->LogPath()); }

    std::shared_ptr<N::DesktopNotificationService> service;
    int sleeps = 0;
};

TEST_F(NotificationsTest, ScheduledNotificationsAreKeptOnDiskWithEveryField) {
    const Engine::DateTime fire(2026, 1, 18, 12, 0, 0);
    NotificationsManager::CreateNew("Are you still here?", "Hello!", fire, Engine::TimeSpan(1, 0, 0, 0));
    NotificationsManager::CreateNew("Battery is full!", "Charged.", fire.AddHours(1), Engine::TimeSpan::Zero());
    NotificationsManager::CreateNew("Twice", "Registered once", fire, Engine::TimeSpan::Zero());

    // A fresh scheduler on the same directory, as the helper or the next run sees it.
    const N::StoreData data = N::NotificationStore(dir.Path()).Read();
    ASSERT_EQ(data.pending.size(), 3u);
    const auto& reminder = data.pending[0];
    EXPECT_EQ(reminder.channel, "default_id");
    EXPECT_EQ(reminder.title, "Are you still here?");
    EXPECT_EQ(reminder.text, "Hello!");
    EXPECT_EQ(reminder.fireTime, fire);
    EXPECT_EQ(reminder.repeatSeconds, 86400);
    EXPECT_TRUE(reminder.bigText);
    EXPECT_EQ(data.pending[1].repeatSeconds, 0);  // an interval of zero fires once
    EXPECT_NE(data.pending[0].id, data.pending[1].id);
    ASSERT_EQ(data.channels.count("default_id"), 1u);
    EXPECT_EQ(data.channels.at("default_id").name, "Notifications");
    EXPECT_EQ(data.channels.at("default_id").description, "Description");
    EXPECT_EQ(data.channels.at("default_id").importance, 3);
}

TEST_F(NotificationsTest, HelperDeliversWhenDueRepeatsDailyAndExitsWhenTheGameCancels) {
    const Engine::DateTime start = clock->Now();
    NotificationsManager::CreateNew("Battery is full!", "Charged.", start.AddMinutes(30), Engine::TimeSpan::Zero());
    NotificationsManager::CreateNew("Are you still here?", "Come back.", start.AddDays(3), Engine::TimeSpan(1, 0, 0, 0));
    std::vector<std::string> seenAtFourDays;
    const int code = RunHelper([&](Engine::DateTime now) {
        EXPECT_LE(now, start.AddDays(6)) << "the helper did not stop after the cancel";
        if (now > start.AddDays(5)) NotificationsManager::CancelAll();  // the player is back
    });
    EXPECT_EQ(code, 0);
    const auto log = Log();
    EXPECT_EQ(CountContaining(log, "Battery is full!"), 1u);
    EXPECT_EQ(CountContaining(log, "Are you still here?"), 3u);  // days 3, 4 and 5
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].rfind(start.AddMinutes(30).ToIsoString(), 0), 0u) << log[0];
    EXPECT_EQ(log[1].rfind(start.AddDays(3).ToIsoString(), 0), 0u) << log[1];
    EXPECT_TRUE(N::NotificationStore(dir.Path()).Read().pending.empty());
}

TEST_F(NotificationsTest, HelperExitsAtOnceWhenNothingIsPendingAndAfterTheLastOneFires) {
    EXPECT_EQ(RunHelper(), 0);
    EXPECT_EQ(sleeps, 0);
    NotificationsManager::CreateNew("Game upgrade is finished!", "Done.", clock->Now().AddHours(2), Engine::TimeSpan::Zero());
    EXPECT_EQ(RunHelper(), 0);
    EXPECT_EQ(CountContaining(Log(), "Game upgrade is finished!"), 1u);
}

TEST_F(NotificationsTest, ASecondHelperLeavesTheWorkToTheOneRunning) {
    NotificationsManager::CreateNew("Daily", "Ready.", clock->Now().AddHours(1), Engine::TimeSpan::Zero());
    int inner = -1;
    RunHelper([&](Engine::DateTime) {
        if (inner != -1) return;
        N::NotifierOptions o;
        o.dataDir = dir.Path();
        o.clock = clock;
        o.sleep = [](double) { ADD_FAILURE() << "the second helper waited"; };
        o.backend = N::Backend::Log;
        o.lockAttempts = 1;
        inner = N::RunNotifier(o);
    });
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(CountContaining(Log(), "Daily"), 1u);  // delivered once, by the first
}

TEST_F(NotificationsTest, ClearStatusBarWithdrawsWhatWasDeliveredAndCancelAllThePending) {
    NotificationsManager::CreateNew("Battery is full!", "Charged.", clock->Now().AddMinutes(1), Engine::TimeSpan::Zero());
    RunHelper();
    NotificationsManager::CreateNew("Later", "Not yet.", clock->Now().AddDays(1), Engine::TimeSpan::Zero());
    NotificationsManager::ClearStatusBar();
    NotificationsManager::CancelAll();
    const auto data = N::NotificationStore(dir.Path()).Read();
    EXPECT_TRUE(data.delivered.empty());
    EXPECT_TRUE(data.pending.empty());
    EXPECT_EQ(CountContaining(Log(), "withdrawn"), 1u);
    NotificationsManager::ClearStatusBar();  // nothing more on display
    EXPECT_EQ(CountContaining(Log(), "withdrawn"), 1u);
}

TEST_F(NotificationsTest, ADamagedStoreIsKeptAsideAndTheSchedulerStartsEmpty) {
    ASSERT_TRUE(Engine::WriteFileAtomically(dir.File("notifications.json"), "{\"pending\": [{\"id\": \"x\"}]}"));
    NotificationsManager::CreateNew("Fresh", "Start.", clock->Now(), Engine::TimeSpan::Zero());
    EXPECT_TRUE(std::filesystem::exists(dir.File("notifications.json.damaged")));
    EXPECT_EQ(N::NotificationStore(dir.Path()).Read().pending.size(), 1u);
    EXPECT_TRUE(Engine::Log::Contains(
        "Notification store " + dir.File("notifications.json") + " is damaged ([json.exception.type_error.302] type must be "
        "number, but is string); kept as " + dir.File("notifications.json.damaged") + ", starting empty"));
}

// The real helper process, started by the game's pause, delivering after the game has gone.
TEST_F(NotificationsTest, PauseStartsTheDetachedHelperWhichDeliversAndExits) {
    const std::string helper = (std::filesystem::path(VELMORA_BINARY).parent_path() / N::kHelperName).string();
    ASSERT_TRUE(std::filesystem::exists(helper)) << helper;
    Engine::ServiceSettings::Set(N::kHelperKey, helper);
    Engine::ServiceSettings::Set("notifications.poll_seconds", "0.1");
    // The helper lives on the machine's clock.
    NotificationsManager::CreateNew("Battery is full!", "Charged.", Engine::SystemClock().Now().AddSeconds(1),
                                    Engine::TimeSpan::Zero());
    rt->SetPaused(true);
    auto until = [](const std::function<bool()>& done) {
        for (int i = 0; i < 200 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return done();
    };
    ASSERT_TRUE(until([&] { return CountContaining(Log(), "Battery is full!") == 1; }));
    EXPECT_TRUE(until([&] { return !N::NotifierRunning(dir.Path()); })) << "the helper did not exit";

    // Back in the game with a far notification: the resume's cancel ends the next helper.
    rt->SetPaused(false);
    NotificationsManager::CreateNew("Are you still here?", "Come back.", Engine::SystemClock().Now().AddDays(3),
                                    Engine::TimeSpan(1, 0, 0, 0));
    rt->SetPaused(true);
    ASSERT_TRUE(until([&] { return N::NotifierRunning(dir.Path()); }));
    NotificationsManager::CancelAll();
    EXPECT_TRUE(until([&] { return !N::NotifierRunning(dir.Path()); })) << "the helper did not exit";
    EXPECT_EQ(CountContaining(Log(), "Are you still here?"), 0u);
}

}  // namespace
