// Local notifications: the game's manager, the scheduler's store on disk, and the notifier
// helper, in process with a manual clock and as the real detached process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "app/Session.h"
#include "engine/StaticResets.h"
#include "game/Settings.h"
#include "game/notifications/NotificationsManager.h"
#include "platform/notifications/Autostart.h"
#include "platform/notifications/DesktopNotifications.h"
#include "platform/notifications/Notifier.h"
#include "platform/notifications/Wakeup.h"
#include "support/Fixtures.h"
#include "support/Guides.h"
#include "support/Process.h"
#include "support/Scripted.h"

extern char** environ;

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

bool Until(const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return done();
}

std::string HelperBinary() {
    return (std::filesystem::path(VELMORA_BINARY).parent_path() / N::kHelperName).string();
}

class NotificationsTest : public VelmoraTest::EngineTest {
protected:
    NotificationsTest() {
        // The login entry goes to the test's directory, never to the user's.
        setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
        unsetenv(N::kHelperEnv);
        NotificationsManager::Reset();
        Engine::ServiceSettings::Set(N::kBackendKey, "log");
        service = N::DesktopNotificationService::Install(*rt, dir.Path());
        // The game's lifecycle hands the store over at every pause and at the quit.
        lifecycle = std::make_unique<Velmora::App::Lifecycle>(*rt);
        lifecycle->Add(service);
        Activate();
        Frames(1);  // pauses reach components that have started
    }
    ~NotificationsTest() override {
        NotificationsManager::Reset();
        service.reset();
        unsetenv("XDG_CONFIG_HOME");
        unsetenv(N::kHelperEnv);
    }

    // Runs the helper in this process; its sleeps move the manual clock. `during` runs at each
    // sleep with the clock's time, so a test can act while the helper waits.
    // The helper starts on what the game has handed over, as the real one does.
    int RunHelper(std::function<void(Engine::DateTime)> during = {}) {
        Settle();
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
    // What the game has asked for is on disk (and the helper started) once this returns.
    void Settle() const { ASSERT_TRUE(service->WaitIdle(std::chrono::seconds(5))); }
    N::StoreData Stored() const {
        Settle();
        auto data = N::NotificationStore(dir.Path()).Read();
        EXPECT_TRUE(data.has_value());
        return data.value_or(N::StoreData{});
    }

    std::shared_ptr<N::DesktopNotificationService> service;
    std::unique_ptr<Velmora::App::Lifecycle> lifecycle;
    int sleeps = 0;
};

TEST_F(NotificationsTest, ScheduledNotificationsAreKeptOnDiskWithEveryField) {
    const Engine::DateTime fire(2026, 1, 18, 12, 0, 0);
    NotificationsManager::CreateNew("Are you still here?", "Hello!", fire, Engine::TimeSpan(1, 0, 0, 0));
    NotificationsManager::CreateNew("Battery is full!", "Charged.", fire.AddHours(1), Engine::TimeSpan::Zero());
    NotificationsManager::CreateNew("Twice", "Registered once", fire, Engine::TimeSpan::Zero());

    // A fresh scheduler on the same directory, as the helper or the next run sees it.
    const N::StoreData data = Stored();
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
        if (now > start.AddDays(5)) {
            NotificationsManager::CancelAll();  // the player is back
            Settle();
        }
    });
    EXPECT_EQ(code, 0);
    const auto log = Log();
    EXPECT_EQ(CountContaining(log, "Battery is full!"), 1u);
    EXPECT_EQ(CountContaining(log, "Are you still here?"), 3u);  // days 3, 4 and 5
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].rfind(start.AddMinutes(30).ToIsoString(), 0), 0u) << log[0];
    EXPECT_EQ(log[1].rfind(start.AddDays(3).ToIsoString(), 0), 0u) << log[1];
    EXPECT_TRUE(Stored().pending.empty());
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
    const auto data = Stored();
    EXPECT_TRUE(data.delivered.empty());
    EXPECT_TRUE(data.pending.empty());
    ASSERT_TRUE(service->WaitIdle(std::chrono::seconds(5)));
    EXPECT_EQ(CountContaining(Log(), "withdrawn"), 1u);
    NotificationsManager::ClearStatusBar();  // nothing more on display
    ASSERT_TRUE(service->WaitIdle(std::chrono::seconds(5)));
    EXPECT_EQ(CountContaining(Log(), "withdrawn"), 1u);
}

TEST_F(NotificationsTest, ADamagedStoreIsKeptAsideAndTheSchedulerStartsEmpty) {
    ASSERT_TRUE(Engine::WriteFileAtomically(dir.File("notifications.json"), "{\"pending\": [{\"id\": \"x\"}]}"));
    NotificationsManager::CreateNew("Fresh", "Start.", clock->Now(), Engine::TimeSpan::Zero());
    Settle();
    EXPECT_TRUE(std::filesystem::exists(dir.File("notifications.json.damaged")));
    EXPECT_EQ(Stored().pending.size(), 1u);
    EXPECT_TRUE(Engine::Log::Contains("Notification store " + dir.File("notifications.json") +
                                      " is damaged (id is not a whole number); kept as " +
                                      dir.File("notifications.json.damaged") + ", starting empty"));
}

// The real helper process, started by the game's pause, delivering after the game has gone.
TEST_F(NotificationsTest, PauseStartsTheDetachedHelperWhichDeliversAndExits) {
    const std::string helper = HelperBinary();
    ASSERT_TRUE(std::filesystem::exists(helper)) << helper;
    setenv(N::kHelperEnv, helper.c_str(), 1);
    Engine::ServiceSettings::Set(N::kPollKey, "0.1");
    // The helper lives on the machine's clock.
    NotificationsManager::CreateNew("Battery is full!", "Charged.", Engine::SystemClock().Now().AddSeconds(1),
                                    Engine::TimeSpan::Zero());
    rt->SetPaused(true);
    ASSERT_TRUE(Until([&] { return CountContaining(Log(), "Battery is full!") == 1; }));
    EXPECT_TRUE(Until([&] { return !N::NotifierRunning(dir.Path()); })) << "the helper did not exit";
    EXPECT_FALSE(std::filesystem::exists(N::Autostart::EntryPath(dir.Path()))) << "nothing is pending any more";

    // Back in the game with a far notification: the resume's cancel ends the next helper.
    rt->SetPaused(false);
    NotificationsManager::CreateNew("Are you still here?", "Come back.", Engine::SystemClock().Now().AddDays(3),
                                    Engine::TimeSpan(1, 0, 0, 0));
    rt->SetPaused(true);
    ASSERT_TRUE(Until([&] { return N::NotifierRunning(dir.Path()); }));
    EXPECT_TRUE(std::filesystem::exists(N::Autostart::EntryPath(dir.Path())));
    NotificationsManager::ClearStatusBar();
    NotificationsManager::CancelAll();
    EXPECT_TRUE(Until([&] { return !N::NotifierRunning(dir.Path()); })) << "the helper did not exit";
    EXPECT_EQ(CountContaining(Log(), "Are you still here?"), 0u);
    EXPECT_FALSE(std::filesystem::exists(N::Autostart::EntryPath(dir.Path())));
}

// The machine goes down while a notification is pending; at the next login the desktop runs the
// login entry, whose helper delivers it and then takes the entry away.
TEST_F(NotificationsTest, NotificationsDueAfterARestartAreDeliveredByTheLoginEntry) {
    const std::string helper = HelperBinary();
    setenv(N::kHelperEnv, helper.c_str(), 1);
    Engine::ServiceSettings::Set(N::kPollKey, "0.1");
    NotificationsManager::CreateNew("Battery is full!", "Charged.", Engine::SystemClock().Now().AddSeconds(2),
                                    Engine::TimeSpan::Zero());
    rt->SetPaused(true);
    Settle();
    const std::string entry = N::Autostart::EntryPath(dir.Path());
    ASSERT_EQ(entry.rfind(dir.File("config/autostart/velmora-notifier-"), 0), 0u) << entry;
    ASSERT_GT(service->LastHelperPid(), 0);
    ::kill(service->LastHelperPid(), SIGKILL);
    ASSERT_TRUE(Until([&] { return !N::NotifierRunning(dir.Path()); }));
    ASSERT_EQ(Stored().pending.size(), 1u);

    std::string exec;
    for (const auto& line : Lines(entry))
        if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
    EXPECT_EQ(exec, helper + " --data-dir " + dir.Path() + " --backend log --poll 0.1 --answer-ms 2000 --autostart");
    const char* argv[] = {"/bin/sh", "-c", exec.c_str(), nullptr};
    pid_t login = 0;
    ASSERT_EQ(posix_spawn(&login, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    EXPECT_TRUE(Until([&] { return CountContaining(Log(), "Battery is full!") == 1 && !std::filesystem::exists(entry); }))
        << "the login's helper did not deliver and take its entry away";
    int status = 0;
    ::waitpid(login, &status, 0);
    EXPECT_EQ(CountContaining(Log(), "Battery is full!"), 1u);
    EXPECT_FALSE(std::filesystem::exists(entry));
}

// The first frame is the game in front: the helper would show old notifications over it.
TEST_F(NotificationsTest, TheHelperStartsOnlyWhenTheGameGoesAway) {
    setenv(N::kHelperEnv, dir.File("no-helper-here").c_str(), 1);
    NotificationsManager::CreateNew("Battery is full!", "Overdue.", clock->Now().AddHours(-1), Engine::TimeSpan::Zero());
    Settle();
    auto windowed = N::DesktopNotificationService::Install(*rt, dir.Path(), true);
    lifecycle->Add(windowed);
    Frames(3);
    const auto settled = [&] { return windowed->WaitIdle(std::chrono::seconds(5)); };
    ASSERT_TRUE(settled());
    EXPECT_EQ(windowed->HelperStarts(), 0);
    rt->SetPaused(true);
    ASSERT_TRUE(settled());
    EXPECT_EQ(windowed->HelperStarts(), 1);
    rt->SetPaused(false);
    rt->Quit();
    ASSERT_TRUE(settled());
    EXPECT_EQ(windowed->HelperStarts(), 2);
}

// From the resume's first step to the next pause, a running helper delivers nothing, even what
// falls due between the clear and the cancel; clearing alone keeps what is pending.
TEST_F(NotificationsTest, NothingIsDeliveredWhileTheGameIsInFront) {
    const Engine::DateTime start = clock->Now();
    NotificationsManager::CreateNew("Battery is full!", "Charged.", start.AddMinutes(10), Engine::TimeSpan::Zero());
    NotificationsManager::CreateNew("Game upgrade is finished!", "Done.", start.AddHours(2), Engine::TimeSpan::Zero());
    bool back = false;
    EXPECT_EQ(RunHelper([&](Engine::DateTime now) {
                  if (!back && now >= start.AddMinutes(5)) {
                      back = true;
                      NotificationsManager::ClearStatusBar();
                      Settle();
                  }
              }),
              0);
    EXPECT_TRUE(back);
    EXPECT_EQ(CountContaining(Log(), "delivered"), 0u);
    EXPECT_EQ(Stored().pending.size(), 2u);

    rt->SetPaused(true);  // away again
    EXPECT_EQ(RunHelper(), 0);
    EXPECT_EQ(CountContaining(Log(), "delivered"), 2u);
}

TEST_F(NotificationsTest, WhatTheGameHandsOverIsCheckedAndBounded) {
    const Engine::DateTime at = clock->Now().AddHours(1);
    const Engine::TimeSpan none = Engine::TimeSpan::Zero();
    // Repeats below an hour would flood the desktop and the log.
    NotificationsManager::CreateNew("Flood", "Every second.", at, Engine::TimeSpan(0, 0, 0, 1));
    NotificationsManager::CreateNew("Flood", "Every 59 minutes.", at, Engine::TimeSpan(0, 0, 59, 0));
    EXPECT_TRUE(Engine::Log::Contains("Notification refused (repeat interval shorter than an hour): Flood"));
    EXPECT_EQ(service->SendNotification({"Forged", "x", at}, "default_id\n2026-01-01T00:00:00 delivered"), 0);
    EXPECT_EQ(service->SendNotification({std::string(300, 't'), "x", at}, "default_id"), 0);
    EXPECT_TRUE(Stored().pending.empty());

    for (int i = 0; i < 70; ++i) NotificationsManager::CreateNew("Battery is full!", "Charged.", at, none);
    EXPECT_EQ(Stored().pending.size(), N::Limits::kPending);
    // One more is refused at once, with its line, and no id.
    EXPECT_EQ(service->SendNotification({"One too many", "x", at}, "default_id"), 0);
    EXPECT_TRUE(Engine::Log::Contains("Notification not scheduled (64 pending already): One too many"));
    EXPECT_EQ(Stored().pending.size(), N::Limits::kPending);
}

TEST_F(NotificationsTest, IdsWrapInsteadOfOverflowing) {
    ASSERT_TRUE(Engine::WriteFileAtomically(dir.File("notifications.json"), R"({"nextId": 2147483647})"));
    const Engine::DateTime at = clock->Now().AddHours(1);
    EXPECT_EQ(service->SendNotification({"A", "a", at}, "default_id"), INT_MAX);
    EXPECT_EQ(service->SendNotification({"B", "b", at}, "default_id"), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.File("notifications.json.damaged")));
}

TEST_F(NotificationsTest, AHostileTitleStaysOneLineInTheLogAndTheListsStayBounded) {
    const Engine::DateTime start = clock->Now();
    NotificationsManager::CreateNew("Battery\n2026-01-01T00:00:00 delivered #99 [x] forged", "a\r\nb", start,
                                    Engine::TimeSpan::Zero());
    NotificationsManager::CreateNew("Hourly", "Hello.", start, Engine::TimeSpan(0, 1, 0, 0));
    RunHelper([&](Engine::DateTime now) {
        if (now > start.AddDays(5)) {
            NotificationsManager::CancelAll();
            Settle();
        }
    });
    const auto log = Log();
    EXPECT_EQ(CountContaining(log, "forged"), 2u);  // delivered, then withdrawn to make room
    for (const auto& line : log) EXPECT_NE(line.rfind("2026-01-01T00:00:00", 0), 0u) << line;
    // Five days of hourly deliveries: the oldest ones are withdrawn to keep the list bounded.
    const size_t delivered = CountContaining(log, "[default_id]");
    EXPECT_GT(delivered, 120u);
    EXPECT_EQ(Stored().delivered.size(), N::Limits::kDelivered);
    EXPECT_EQ(CountContaining(log, "withdrawn"), delivered - N::Limits::kDelivered);
}

// Stores that are damaged or hostile are kept aside, whatever they hold or are.
TEST(NotificationStoreTest, AHostileOrDamagedStoreIsKeptAsideAndTheStoreStartsEmpty) {
    using Json = nlohmann::json;
    auto entry = [](int id) {
        return Json{{"id", id}, {"channel", "default_id"}, {"title", "T"}, {"text", "X"},
                    {"fireTime", "2026-01-16T12:00:00"}, {"repeatSeconds", 0}};
    };
    auto store = [](Json pending, Json extra = Json::object()) {
        Json j = {{"nextId", 5}, {"pending", std::move(pending)}};
        j.update(extra);
        return j.dump();
    };
    auto with = [&](const char* key, Json value) {
        Json e = entry(1);
        e[key] = std::move(value);
        return store(Json::array({e}));
    };
    Json many = Json::array();
    for (int i = 1; i <= 65; ++i) many.push_back(entry(i));
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        std::string reason;
    };
    auto text = [](std::string t) {
        return [t](const std::string& path) { ASSERT_TRUE(Engine::WriteFileAtomically(path, t)); };
    };
    const std::vector<Case> cases = {
        {"a line break in a channel", text(with("channel", "default_id\nforged")), "bad channel name"},
        {"a one-second repeat", text(with("repeatSeconds", 1)), "repeat interval shorter than an hour"},
        {"a negative repeat", text(with("repeatSeconds", -5)), "repeatSeconds out of range"},
        {"a title too long", text(with("title", std::string(300, 'x'))), "title is too long"},
        {"an id past the largest", text(with("id", 2147483648LL)), "id out of range"},
        {"a fractional id", text(with("id", 1.5)), "id is not a whole number"},
        {"nextId past the largest", text(store(Json::array(), {{"nextId", 2147483648LL}})), "nextId out of range"},
        {"two entries with one id", text(store(Json::array({entry(3), entry(3)}))),
         "two pending notifications with one id"},
        {"too many pending", text(store(many)), "pending has more than 64 entries"},
        {"a negative server id",
         text(store(Json::array(), {{"delivered", Json::array({{{"id", 1}, {"serverId", -1}, {"title", "T"},
                                                                {"deliveredAt", "2026-01-16T12:00:00"}}})}})),
         "serverId out of range"},
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "not a regular file"},
        {"a link to /dev/zero", [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); },
         "a symbolic link"},
        {"a file past the size limit", text(std::string(N::Limits::kFileBytes + 1, ' ')), "larger than the limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VelmoraTest::TempDir dir;
        Engine::Log::Reset();
        const std::string path = dir.File("notifications.json");
        c.make(path);
        N::NotificationStore store(dir.Path());
        const auto data = store.Read();
        ASSERT_TRUE(data.has_value());
        EXPECT_TRUE(data->pending.empty());
        EXPECT_TRUE(Engine::Log::Contains("Notification store " + path + " is damaged (" + c.reason + "); kept as " +
                                          path + ".damaged, starting empty"))
            << (Engine::Log::Recent().empty() ? "" : Engine::Log::Recent().back());
        EXPECT_TRUE(std::filesystem::is_symlink(path + ".damaged") || std::filesystem::exists(path + ".damaged"));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
        // The store goes on from empty.
        EXPECT_TRUE(store.Modify([](N::StoreData& d) {
            d.pending.push_back({1, "default_id", "T", "X", Engine::DateTime(2026, 1, 16)});
            return true;
        }));
        EXPECT_EQ(store.Read()->pending.size(), 1u);
    }
}

// Another process keeps the store locked: the game's access gives up with a log line.
TEST_F(NotificationsTest, AStoreLockedByAnotherProcessIsGivenUpOnAndTheGameGoesOn) {
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const std::string lockPath = dir.File("notifications.lock");
    const pid_t child = fork();
    if (child == 0) {
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
        char c = 0;
        if (fd >= 0 && ::flock(fd, LOCK_EX) == 0 && ::write(ready[1], "x", 1) == 1 && ::read(release[0], &c, 1) < 0)
            _exit(1);
        _exit(0);
    }
    ASSERT_GT(child, 0);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    NotificationsManager::CreateNew("Battery is full!", "Charged.", clock->Now().AddHours(1), Engine::TimeSpan::Zero());
    NotificationsManager::ClearStatusBar();
    NotificationsManager::CancelAll();
    ASSERT_TRUE(service->WaitIdle(std::chrono::seconds(5)));
    EXPECT_TRUE(Engine::Log::Contains("The notification store is locked by another process; gave up after 500 ms (" +
                                      lockPath + ")"));
    EXPECT_TRUE(Engine::Log::Contains("Notification not scheduled: Battery is full!"));
    EXPECT_FALSE(service->Store().Read().has_value());
    ASSERT_EQ(::write(release[1], "x", 1), 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
    EXPECT_TRUE(service->Store().Read().has_value());
    // Nothing of the lost batch is taken for done: the next notification is stored with an id.
    const int id = service->SendNotification({"Later", "x", clock->Now().AddHours(1)}, "default_id");
    EXPECT_GT(id, 0);
    const auto data = Stored();
    ASSERT_EQ(data.pending.size(), 1u);
    EXPECT_EQ(data.pending[0].id, id);
}

// Requests made back to back go to the store together; whatever the batching, the store ends as
// the calls, applied one after the other, would leave it, and so does the claim to be in front.
TEST_F(NotificationsTest, RequestsMadeTogetherAreAppliedInTheOrderTheyCame) {
    setenv(N::kHelperEnv, dir.File("no-helper-here").c_str(), 1);
    const Engine::DateTime at = clock->Now().AddHours(1);
    auto send = [&](const char* title) { return service->SendNotification({title, "x", at}, "default_id"); };
    struct Case {
        const char* name;
        std::function<std::vector<int>()> calls;  // the ids the sends returned, in order
        std::vector<std::string> pending;
        bool front;
    };
    auto cancel = [&] { service->CancelAllScheduledNotifications(); };
    auto clear = [&] { service->CancelAllDisplayedNotifications(); };
    auto away = [&] { service->OnBackground(); };
    const std::vector<Case> cases = {
        {"cancel, send, away", [&] { cancel(); const int a = send("New"); away(); return std::vector{a}; }, {"New"}, false},
        {"send, cancel", [&] { send("New"); cancel(); return std::vector<int>{}; }, {}, true},
        {"clear, cancel, send, send, away",
         [&] { clear(); cancel(); const int a = send("A"); const int b = send("B"); away(); return std::vector{a, b}; },
         {"A", "B"}, false},
        {"send, away, cancel, send",
         [&] { send("A"); away(); cancel(); const int c = send("C"); return std::vector{c}; }, {"C"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        send("Old");
        Settle();
        const std::vector<int> ids = c.calls();
        const N::StoreData data = Stored();
        std::vector<std::string> titles;
        for (const auto& p : data.pending) titles.push_back(p.title);
        EXPECT_EQ(titles, c.pending);
        // The ids the game was given are the ones in the store.
        ASSERT_EQ(ids.size(), data.pending.size());
        for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(data.pending[i].id, ids[i]);
        EXPECT_EQ(service->Store().FrontHeld(), c.front);
        cancel();
    }
}

// The player pauses and quits while the resume's cancel still waits for the store (another
// process holds it a moment). A helper that copies the store as it finds it at its start shows
// that it was started only once the pause's notifications were on disk, and the service going
// away left nothing of the queue unwritten or unstarted.
TEST_F(NotificationsTest, TheQuitWritesEverythingAndStartsTheHelperOnIt) {
    const std::string data = dir.File("quit");
    std::filesystem::create_directories(data);
    const std::string helper = dir.File("recording-helper");
    {
        std::ofstream script(helper);
        script << "#!/bin/sh\ncat \"$2/notifications.json\" > \"$2/at-start.tmp\" && mv \"$2/at-start.tmp\" "
                  "\"$2/at-start.json\"\n";
    }
    ASSERT_EQ(::chmod(helper.c_str(), 0700), 0);
    setenv(N::kHelperEnv, helper.c_str(), 1);
    auto game = std::make_unique<N::DesktopNotificationService>(data, true);
    game->CancelAllScheduledNotifications();  // the start's
    ASSERT_TRUE(game->WaitIdle(std::chrono::seconds(5)));

    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const std::string lockPath = data + "/notifications.lock";
    const pid_t child = fork();
    if (child == 0) {
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
        char c = 0;
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(ready[1], "x", 1) != 1) _exit(1);
        // Held until the test has queued the rest behind the waiting cancel.
        if (::read(release[0], &c, 1) < 0) _exit(1);
        _exit(0);
    }
    ASSERT_GT(child, 0);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    // The service's thread has the lock file open only while it waits for the lock: nothing
    // else in this process opens it.
    auto waitingForTheLock = [&] {
        std::error_code ec;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
            std::error_code link;
            if (std::filesystem::read_symlink(fd.path(), link) == lockPath) return true;
        }
        return false;
    };
    game->CancelAllScheduledNotifications();  // the resume's
    bool waiting = false;
    for (int i = 0; i < 20000 && !(waiting = waitingForTheLock()); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    EXPECT_TRUE(waiting) << "the resume's cancel never reached the store's lock";
    const Engine::DateTime at = clock->Now().AddHours(1);
    std::vector<int> ids;
    for (const char* title : {"Battery is full!", "Game upgrade is finished!", "Are you still here?"})
        ids.push_back(game->SendNotification({title, "x", at}, "default_id"));
    game->OnBackground();
    ASSERT_EQ(::write(release[1], "x", 1), 1);  // well within the game's wait for the lock
    game.reset();
    int status = 0;
    ::waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);

    auto stored = N::NotificationStore(data).Read();
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->pending.size(), 3u);
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(stored->pending[i].id, ids[i]);
    EXPECT_TRUE(std::filesystem::exists(N::Autostart::EntryPath(data)));
    const std::string seen = data + "/at-start.json";
    ASSERT_TRUE(Until([&] { return std::filesystem::exists(seen); })) << "the helper was not started";
    const auto atStart = nlohmann::json::parse(std::ifstream(seen));
    ASSERT_EQ(atStart.at("pending").size(), 3u);
    EXPECT_EQ(atStart.at("pending")[2].at("title"), "Are you still here?");
}

// Ids come from the game (set aside in the store ahead) and from the helper (a delivery the
// server never answered is scheduled again under a new id): none is given twice, across batches,
// a store that already holds entries, and a second run on the same directory.
TEST_F(NotificationsTest, IdsStayUniqueAcrossBatchesRunsAndTheHelpersOwn) {
    ASSERT_TRUE(Engine::WriteFileAtomically(dir.File("notifications.json"), R"({"nextId": 3, "pending": [
        {"id": 3, "channel": "default_id", "title": "Kept", "text": "x", "fireTime": "2030-01-01T00:00:00", "repeatSeconds": 0},
        {"id": 5, "channel": "default_id", "title": "Kept", "text": "x", "fireTime": "2030-01-01T00:00:00", "repeatSeconds": 0}],
        "delivered": [{"id": 7, "serverId": 0, "title": "Shown", "deliveredAt": "2026-01-01T00:00:00"}]})"));
    std::set<int> given = {3, 5, 7};
    const Engine::DateTime at = clock->Now().AddHours(1);
    auto note = [&](int id) {
        EXPECT_GT(id, 0);
        EXPECT_TRUE(given.insert(id).second) << "id " << id << " given twice";
    };
    N::NotificationStore helper(dir.Path());
    auto helperSchedulesAgain = [&] {
        ASSERT_TRUE(helper.Modify([&](N::StoreData& d) {
            const int id = d.AllocateId();
            note(id);
            d.pending.push_back({id, "default_id", "Again", "x", at});
            return true;
        }));
    };
    for (int round = 0; round < 12; ++round) {
        for (int i = 0; i < 3; ++i) note(service->SendNotification({"Game", "x", at}, "default_id"));
        if (round % 2) Settle();
        if (round % 3 == 0) helperSchedulesAgain();
    }
    {
        N::DesktopNotificationService nextRun(dir.Path());
        for (int i = 0; i < 3; ++i) note(nextRun.SendNotification({"Next run", "x", at}, "default_id"));
        note(service->SendNotification({"Game", "x", at}, "default_id"));
    }
    const N::StoreData data = Stored();
    EXPECT_FALSE(std::filesystem::exists(dir.File("notifications.json.damaged")));
    std::set<int> stored;
    for (const auto& p : data.pending) EXPECT_TRUE(stored.insert(p.id).second) << p.id;
    for (const auto& d : data.delivered) stored.insert(d.id);
    EXPECT_EQ(stored, given);
}

// The store emptied and refilled behind the game's back (deleted, or found damaged and started
// again) may hold an id the game had set aside: two entries with one id would make the whole file
// unreadable, so the notification is stored under a free one.
TEST_F(NotificationsTest, AnIdSetAsideButTakenMeanwhileIsNotStoredTwice) {
    const Engine::DateTime at = clock->Now().AddHours(1);
    const int first = service->SendNotification({"First", "x", at}, "default_id");
    ASSERT_GT(first, 0);
    Settle();
    const int next = first + 1;  // the first of those set aside
    ASSERT_TRUE(N::NotificationStore(dir.Path()).Modify([&](N::StoreData& d) {
        d = {};
        d.nextId = next + 1;
        d.pending.push_back({next, "default_id", "Someone else's", "x", at});
        return true;
    }));
    EXPECT_EQ(service->SendNotification({"Second", "x", at}, "default_id"), next);
    const N::StoreData data = Stored();
    EXPECT_FALSE(std::filesystem::exists(dir.File("notifications.json.damaged")));
    ASSERT_EQ(data.pending.size(), 2u);
    EXPECT_NE(data.pending[0].id, data.pending[1].id);
    EXPECT_TRUE(Engine::Log::Contains("Notification id #" + std::to_string(next) + " was taken in the store; Second is #" +
                                      std::to_string(data.pending[1].id)));
}

// services.json lives in the data directory, where anyone who can write a file would choose the
// program the game runs at every pause: the helper's path never comes from there.
TEST_F(NotificationsTest, TheHelperPathComesFromTheEnvironmentOrTheGamesOwnDirectoryOnly) {
    ASSERT_TRUE(Engine::WriteFileAtomically(dir.File("services.json"), R"({"notifications.helper": "/bin/false"})"));
    Engine::ServiceSettings::Load(dir.Path());
    // No such setting: the entry is left out at load.
    EXPECT_FALSE(Engine::ServiceSettings::Keys().count("notifications.helper"));
    EXPECT_EQ(Engine::ServiceSettings::Get("notifications.helper"), "");
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(N::DesktopNotificationService::HelperPath(), (self.parent_path() / N::kHelperName).string());
    setenv(N::kHelperEnv, "velmora-notifier", 1);  // not a full path: looked up nowhere in particular
    EXPECT_EQ(N::DesktopNotificationService::HelperPath(), (self.parent_path() / N::kHelperName).string());
    setenv(N::kHelperEnv, "/opt/velmora/velmora-notifier", 1);
    EXPECT_EQ(N::DesktopNotificationService::HelperPath(), "/opt/velmora/velmora-notifier");
    EXPECT_EQ(service->HelperCommand().front(), "/opt/velmora/velmora-notifier");
}

// Back after a long absence (the machine was off, or asleep): an overdue repeating notification
// is delivered once, and its next time is after now, one period at most ahead.
TEST_F(NotificationsTest, AnOverdueRepeatingNotificationIsDeliveredOnceAndMovesPastNow) {
    const Engine::TimeSpan day(1, 0, 0, 0);
    struct Case {
        const char* name;
        Engine::TimeSpan overdue;
    };
    const std::vector<Case> cases = {
        {"a second", Engine::TimeSpan(0, 0, 0, 1)},
        {"exactly one period", day},
        {"five days and two hours", Engine::TimeSpan(5, 2, 0, 0)},
        {"ten periods and three seconds", Engine::TimeSpan(10, 0, 0, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NotificationsManager::CancelAll();
        rt->SetPaused(true);  // away: the cancel's claim to be in front ends
        const Engine::DateTime back = clock->Now();
        NotificationsManager::CreateNew("Are you still here?", "Come back.", back - c.overdue, day);
        const size_t before = CountContaining(Log(), "Are you still here?");
        std::vector<Engine::DateTime> next;
        RunHelper([&](Engine::DateTime now) {
            if (next.empty()) {
                const auto pending = N::NotificationStore(dir.Path()).Read()->pending;
                if (!pending.empty()) next.push_back(pending[0].fireTime);
            }
            if (now > back.AddHours(12)) {
                NotificationsManager::CancelAll();
                Settle();
            }
        });
        rt->SetPaused(false);
        EXPECT_EQ(CountContaining(Log(), "Are you still here?") - before, 1u);
        ASSERT_EQ(next.size(), 1u);
        EXPECT_GT(next[0], back);
        EXPECT_LE(next[0], back + day);
        // Still on the notification's own hour: a whole number of periods from its first time.
        EXPECT_EQ((next[0] - (back - c.overdue)).Ticks() % day.Ticks(), 0);
    }
}

// The player's switch covers every notification: with it off a pause leaves nothing pending, no
// helper and no login entry; switching it off withdraws what is pending at once.
TEST_F(NotificationsTest, WithNotificationsOffNothingIsScheduledAndSwitchingOffWithdrawsWhatIsPending) {
    setenv(N::kHelperEnv, dir.File("no-helper-here").c_str(), 1);
    const std::string entry = N::Autostart::EntryPath(dir.Path());
    NotificationsManager::CreateNew("You daily bonus is ready!", "Come back.", clock->Now().AddHours(5),
                                    Engine::TimeSpan::Zero());
    rt->SetPaused(true);
    Settle();
    ASSERT_EQ(Stored().pending.size(), 1u);
    ASSERT_TRUE(std::filesystem::exists(entry));
    EXPECT_EQ(service->HelperStarts(), 1);

    Velmora::Settings::Notifications().SetIsChecked(false);
    EXPECT_TRUE(Stored().pending.empty());
    EXPECT_FALSE(std::filesystem::exists(entry));

    rt->SetPaused(false);
    NotificationsManager::CreateNew("You daily bonus is ready!", "Come back.", clock->Now().AddHours(5),
                                    Engine::TimeSpan::Zero());
    NotificationsManager::CreateNew("Battery is full!", "Charged.", clock->Now().AddHours(1), Engine::TimeSpan::Zero());
    rt->SetPaused(true);
    Settle();
    EXPECT_TRUE(Stored().pending.empty());
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(service->HelperStarts(), 1) << "a helper was started with nothing to deliver";
    EXPECT_EQ(RunHelper(), 0);
    EXPECT_EQ(CountContaining(Log(), "delivered"), 0u);

    rt->SetPaused(false);
    Velmora::Settings::Notifications().SetIsChecked(true);
    NotificationsManager::CreateNew("Battery is full!", "Charged.", clock->Now().AddHours(1), Engine::TimeSpan::Zero());
    EXPECT_EQ(Stored().pending.size(), 1u);
}

// Nothing but the next fire time (or the game) wakes the helper: three days ahead is one sleep,
// not one a second.
TEST_F(NotificationsTest, TheHelperSleepsUntilTheNextFireTime) {
    const Engine::DateTime start = clock->Now();
    NotificationsManager::CreateNew("Are you still here?", "Come back.", start.AddDays(3), Engine::TimeSpan::Zero());
    Settle();
    N::NotifierOptions o;  // the helper's own defaults
    o.dataDir = dir.Path();
    o.clock = clock;
    o.backend = N::Backend::Log;
    o.sleep = [&](double s) {
        ++sleeps;
        clock->Advance(s);
        if (sleeps == 100) {  // many more would be one a second: stop the helper
            NotificationsManager::CancelAll();
            Settle();
        }
    };
    EXPECT_EQ(N::RunNotifier(o), 0);
    EXPECT_EQ(sleeps, 1);
    EXPECT_EQ(CountContaining(Log(), "Are you still here?"), 1u);
    ASSERT_FALSE(Log().empty());
    EXPECT_EQ(Log()[0].rfind(start.AddDays(3).ToIsoString(), 0), 0u) << Log()[0];
}

// The real helper sleeping on a notification days ahead wakes for what the game does: a nearer
// notification handed over by the next pause is delivered on time, and the return to the game
// ends the helper at once.
TEST_F(NotificationsTest, TheSleepingHelperWakesForTheGamesChanges) {
    const std::string helper = HelperBinary();
    setenv(N::kHelperEnv, helper.c_str(), 1);  // no poll setting: the helper's own sleep
    NotificationsManager::CreateNew("Are you still here?", "Come back.", Engine::SystemClock().Now().AddDays(3),
                                    Engine::TimeSpan(1, 0, 0, 0));
    rt->SetPaused(true);
    ASSERT_TRUE(Until([&] { return N::NotifierRunning(dir.Path()); }));
    ASSERT_EQ(service->HelperCommand(), (std::vector<std::string>{helper, "--data-dir", dir.Path(), "--backend", "log",
                                                                  "--answer-ms", "2000", "--autostart"}));
    // Another game session (the same player, back and away again) adds one due at once; the
    // helper it starts leaves the work to the one sleeping.
    {
        N::DesktopNotificationService again(dir.Path(), true);
        again.SendNotification({"Battery is full!", "Charged.", Engine::SystemClock().Now()}, "default_id");
        again.OnBackground();
        ASSERT_TRUE(again.WaitIdle(std::chrono::seconds(5)));
    }
    EXPECT_TRUE(Until([&] { return CountContaining(Log(), "Battery is full!") == 1; }))
        << "the sleeping helper did not see the new notification";
    rt->SetPaused(false);
    NotificationsManager::ClearStatusBar();
    NotificationsManager::CancelAll();
    EXPECT_TRUE(Until([&] { return !N::NotifierRunning(dir.Path()); })) << "the helper did not see the game come back";
    EXPECT_EQ(CountContaining(Log(), "Are you still here?"), 0u);
}

TEST(NotifierWakeupTest, ASleepEndsWhenTheStoreIsReplacedAndNotForOtherFiles) {
    VelmoraTest::TempDir dir;
    N::Wakeup wakeup(dir.Path());
    ASSERT_TRUE(wakeup.Watching());
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        wakeup.Sleep(120);
        woke = true;
    });
    // Files beside the store (the log, the locks) do not end it.
    ASSERT_TRUE(Engine::WriteFileAtomically(dir.File("notifications.log"), "x\n"));
    { std::ofstream(dir.File("notifications.lock")) << ""; }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(woke) << "woken by another file";
    ASSERT_TRUE(Engine::WriteFileAtomically(dir.File("notifications.json"), "{}"));
    EXPECT_TRUE(Until([&] { return woke.load(); }));
    sleeper.join();
    // A change made while nobody slept ends the next sleep at once: nothing is missed.
    ASSERT_TRUE(Engine::WriteFileAtomically(dir.File("notifications.json"), "{\"nextId\": 2}"));
    const auto before = std::chrono::steady_clock::now();
    wakeup.Sleep(120);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(60));
    // And a short sleep ends by itself.
    wakeup.Sleep(0.01);
}

// A sleep measured in local time across a change of summer time ends at the change, and the
// rest is measured again from there.
TEST(NotifierWakeupTest, ALongSleepEndsAtAChangeOfTheOffsetFromUtc) {
    if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin")) GTEST_SKIP() << "no time zone data";
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    const double change = 1774746000;  // 2026-03-29 01:00 UTC: 02:00 becomes 03:00 in Berlin
    EXPECT_EQ(N::Wakeup::Deadline(change - 3600, 3 * 3600), change);
    EXPECT_EQ(N::Wakeup::Deadline(change - 3600.5, 600), change - 3600.5 + 600);  // none on the way
    EXPECT_EQ(N::Wakeup::Deadline(change, 3600), change + 3600);
    EXPECT_EQ(N::Wakeup::Deadline(change - 10 * 86400.0, 9 * 86400.0), change - 9 * 86400.0);  // a day at most
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// A game killed while writing its store leaves its temporary file; the next start removes it,
// and only it: not a live process's, not a link, not what a link points to.
TEST(NotificationStoreTest, TemporaryFilesOfKilledWritersAreRemovedAtTheNextStart) {
    VelmoraTest::TempDir dir;
    int status = 0;
    auto gone = [&] {
        const pid_t pid = fork();
        if (pid == 0) _exit(0);
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        return pid;
    };
    const pid_t dead = gone(), dead2 = gone();
    const pid_t alive = fork();
    if (alive == 0) {
        ::pause();
        _exit(0);
    }
    ASSERT_GT(alive, 0);
    const std::string killed = dir.File("notifications.json.tmp" + std::to_string(dead));
    const std::string working = dir.File("notifications.json.tmp" + std::to_string(alive));
    const std::string mine = dir.File("notifications.json.tmp" + std::to_string(::getpid()));
    const std::string target = dir.File("precious");
    const std::string link = dir.File("notifications.json.tmp" + std::to_string(dead2));
    const std::string other = dir.File("window.json.tmp" + std::to_string(dead));
    for (const auto& f : {killed, working, mine, target, other}) ASSERT_TRUE(Engine::WriteFileAtomically(f, "{\"x\": 1}"));
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    {
        N::NotificationStore store(dir.Path());
        ASSERT_TRUE(store.Read().has_value());
    }
    ::kill(alive, SIGKILL);
    ::waitpid(alive, &status, 0);
    EXPECT_FALSE(std::filesystem::exists(killed));
    EXPECT_TRUE(Engine::Log::Contains("Removed " + killed + ", left by a process that ended while writing the notification store"));
    EXPECT_TRUE(std::filesystem::exists(working)) << "its writer is still running";
    EXPECT_FALSE(std::filesystem::exists(mine)) << "a process before this one with the same id left it";
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::exists(other));
    // The helper's start does the same.
    N::NotificationStore store(dir.Path());
    ASSERT_TRUE(Engine::WriteFileAtomically(killed, "{}"));
    ASSERT_TRUE(store.Modify([](N::StoreData&) { return false; }));
    EXPECT_FALSE(std::filesystem::exists(killed));
}

TEST(NotifierCommandTest, HelpPrintsTheUsageAndSucceeds) {
    for (const char* flag : {"--help", "-h"}) {
        SCOPED_TRACE(flag);
        const auto r = VelmoraTest::RunProcess({HelperBinary(), flag});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.rfind("usage: velmora-notifier --data-dir DIR", 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
    const auto bad = VelmoraTest::RunProcess({HelperBinary(), "--poll"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.err, "velmora-notifier: --poll needs a value\n");
}

// The driver's `set notifications.headless_helper on` takes effect at the next pause of a
// headless run.
TEST(HeadlessHelperTest, TheDriversSettingStartsTheHelperAtTheNextPause) {
    VelmoraTest::TempDir home;
    VelmoraTest::MarkGuidesSeen(home.Path());
    setenv("XDG_CONFIG_HOME", (home.Path() + "/xdg").c_str(), 1);
    setenv(N::kHelperEnv, (home.Path() + "/no-helper-here").c_str(), 1);
    Engine::StaticResets::ResetAll();
    {
        Velmora::App::Options options;
        options.dataDir = home.Path();
        VelmoraTest::ScriptedGame game(options);
        auto run = [&](const std::string& line) { return game.Run(line); };
        run("set notifications.backend log");
        run("wait scene 1");
        auto* service = dynamic_cast<N::DesktopNotificationService*>(game.Rt().Service<Engine::NotificationService>());
        ASSERT_NE(service, nullptr);
        run("pause");
        ASSERT_TRUE(service->WaitIdle(std::chrono::seconds(10)));
        EXPECT_EQ(service->HelperStarts(), 0);  // a headless run keeps the store only
        run("resume");
        run("set notifications.headless_helper on");
        run("pause");
        ASSERT_TRUE(service->WaitIdle(std::chrono::seconds(10)));
        EXPECT_EQ(service->HelperStarts(), 1) << "the setting was taken and ignored";
        EXPECT_FALSE(run("notifications")["pending"].empty());
        run("resume");
        run("set notifications.headless_helper off");
        run("pause");
        ASSERT_TRUE(service->WaitIdle(std::chrono::seconds(10)));
        EXPECT_EQ(service->HelperStarts(), 1);
        game.Session().Shutdown();
    }
    Engine::StaticResets::ResetAll();
    unsetenv("XDG_CONFIG_HOME");
    unsetenv(N::kHelperEnv);
}

}  // namespace
