// Delivery to notification servers on a private D-Bus session: one that answers, one that answers
// late, one that never answers, and one that restarts and hands the same ids to other programs.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "engine/DeviceClock.h"
#include "platform/notifications/DesktopNotifications.h"
#include "platform/notifications/Notifier.h"
#include "support/Fixtures.h"

// Drives the game's notification code end to end against a real D-Bus message bus. The fixture
// starts a dbus-daemon process and then a server that runs on its own thread and records what it
// is asked to do. The tests put due entries in a store in a temporary directory, deliver them with
// Notifier and Delivery, withdraw them through the game's service, and compare the store with the
// server's records. The bus must be up before the server starts, since the server connects by the
// address the bus prints. Lists shared between threads are guarded by the server's mutex, and the
// behaviour switches are atomics.
extern char** environ;

namespace {
namespace N = Velmora::Platform::Notifications;
using Clock = std::chrono::steady_clock;

// GDBus checks incoming calls against this description before they reach Call, so the argument
// types here must match what clients send: Notify takes susssasa{sv}i and answers u.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>)";

// A private session bus (dbus-daemon), for the test's lifetime.
class SessionBus {
public:
    // Blocks until the daemon has printed its address, which also proves that it is listening. On
    // success the address is published to the whole process through the environment.
    bool Start() {
        int out[2];
        if (pipe(out) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the write end of the pipe, which is where
        // --print-address=1 sends the address.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
        const int rc = posix_spawnp(&_daemon, "dbus-daemon", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to give up its copy of the write end. Otherwise the read loop would never
        // see end of file if the daemon exited without printing anything.
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            // A failed spawn leaves the pid unspecified; zero tells the destructor that there is
            // no process to end.
            _daemon = 0;
            return false;
        }
        // Reads byte by byte and stops at the newline. The daemon stays in the foreground with its
        // output open, so reading until end of file would hang.
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n') address += c;
        close(out[0]);
        // No address means the daemon closed its output early. The pid stays set, so the
        // destructor still reaps the process.
        if (address.empty()) return false;
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        return true;
    }
    // With --nofork the spawned pid is the daemon itself, so the signal reaches it and waitpid
    // leaves no zombie. The check for a positive pid matters because kill with pid 0 would signal
    // the test's own process group.
    ~SessionBus() {
        if (_daemon > 0) {
            kill(_daemon, SIGTERM);
            int status = 0;
            waitpid(_daemon, &status, 0);
        }
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    std::string address;

private:
    pid_t _daemon = 0;
};

// A minimal notification server with a connection of its own, so that a second one on the same
// bus is a new server session. Its answers can be late, or never come.
class NotificationServer {
public:
    // Ids count up from firstId, so two notifications on a default server get 101 and 102.
    explicit NotificationServer(uint32_t firstId = 101) : _nextId(firstId) {}
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> shown;  // summary, body
    std::vector<uint32_t> closeRequests;                     // answered or not
    // Atomic because the test changes it while the server's thread is running; it is read once for
    // each Notify.
    std::atomic<int> notifyDelayMs{0};                       // < 0: Notify is never answered
    std::atomic<bool> answerClose{true};

    // Connects, registers and runs the loop on a new thread, then waits here for the result.
    // Returns false if the connection fails or the name is not acquired in time.
    bool Start(const std::string& address) {
        _context = g_main_context_new();
        _loop = g_main_loop_new(_context, FALSE);
        _thread = std::thread([this, address] {
            // GDBus delivers method calls and name callbacks to the context that is the thread
            // default at registration. This push must therefore come before the registrations
            // below, or the calls would not arrive in this server's loop.
            g_main_context_push_thread_default(_context);
            // Opens a connection of its own instead of the shared session one, so every started
            // server has a distinct unique name on the bus.
            _bus = g_dbus_connection_new_for_address_sync(
                address.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            if (_bus) {
                GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
                static const GDBusInterfaceVTable vtable = {&NotificationServer::Call, nullptr, nullptr, {}};
                // The object is registered before the name is requested, so a client that finds
                // the name also finds the object behind it.
                g_dbus_connection_register_object(_bus, "/org/freedesktop/Notifications", info->interfaces[0], &vtable,
                                                  this, nullptr, nullptr);
                // The registration holds its own reference to the interface description, so the
                // parsed node can be released here.
                g_dbus_node_info_unref(info);
                _owner = g_bus_own_name_on_connection(_bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                                                      &NotificationServer::Acquired, nullptr, this, nullptr);
            } else {
                // Ends the wait in Start at once; the null _bus then makes it return false.
                _ready = true;
            }
            g_main_loop_run(_loop);
            // Calls never answered are dropped with the server.
            for (GDBusMethodInvocation* i : _unanswered) g_object_unref(i);
            _unanswered.clear();
            // The name is given up before the connection closes, which leaves it free for a later
            // server on the same bus.
            if (_owner) g_bus_unown_name(_owner);
            if (_bus) {
                g_dbus_connection_close_sync(_bus, nullptr, nullptr);
                g_object_unref(_bus);
            }
            g_main_context_pop_thread_default(_context);
        });
        // Polls for about three seconds: 300 rounds of 10 ms.
        for (int i = 0; i < 300 && !_ready; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // _bus is written on the other thread before _ready is set, so it may be read here once
        // _ready is seen as true. The order of the two operands matters.
        return _ready && _bus;
    }

    // Can be called twice, or without Start: a null _loop means there is nothing to stop. The
    // thread does its own D-Bus cleanup after the loop quits, so it must be joined before the loop
    // and context it uses are released.
    void Stop() {
        if (!_loop) return;
        g_main_loop_quit(_loop);
        g_main_context_wakeup(_context);
        if (_thread.joinable()) _thread.join();
        g_main_loop_unref(_loop);
        g_main_context_unref(_context);
        _loop = nullptr;
    }
    ~NotificationServer() { Stop(); }

    size_t Shown() {
        std::lock_guard lock(mutex);
        return shown.size();
    }
    // Returns a copy, so the caller can compare it without holding the lock while the server goes
    // on recording.
    std::vector<uint32_t> CloseRequests() {
        std::lock_guard lock(mutex);
        return closeRequests;
    }

private:
    static void Acquired(GDBusConnection*, const gchar*, gpointer self) {
        static_cast<NotificationServer*>(self)->_ready = true;
    }
    // What a delayed answer needs once Call has returned. The timer callback sends the answer and
    // deletes this.
    struct Later {
        GDBusMethodInvocation* invocation;
        uint32_t id;
    };
    // Runs on the server's thread. Requests are recorded before the answer is chosen, so Shown and
    // CloseRequests count calls that arrived, even those answered late or not at all.
    static void Call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                     GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<NotificationServer*>(data);
        const std::string m = method;
        if (m == "GetCapabilities") {
            // Announces markup support in bodies, the case in which a plain text has to arrive
            // escaped to be shown as written.
            const gchar* caps[] = {"body", "body-markup", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
        } else if (m == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "velmora", "1", "1.2"));
        } else if (m == "Notify") {
            const gchar *summary = nullptr, *body = nullptr;
            // Summary and body are arguments 3 and 4, counting from 0. The &s format borrows the
            // text from params; emplace_back below makes the copies that outlive the call.
            g_variant_get_child(params, 3, "&s", &summary);
            g_variant_get_child(params, 4, "&s", &body);
            uint32_t id = 0;
            {
                std::lock_guard lock(self->mutex);
                self->shown.emplace_back(summary, body);
                // A number is used up by every Notify, answered or not, so a repeated attempt gets
                // a new id.
                id = self->_nextId++;
            }
            const int delay = self->notifyDelayMs;
            if (delay < 0) {
                self->_unanswered.push_back(G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)));
            } else if (delay > 0) {
                // A timer on the server's own context is used instead of a sleep, so the server
                // can still take other calls while this answer is pending.
                GSource* later = g_timeout_source_new(static_cast<guint>(delay));
                g_source_set_callback(
                    later,
                    [](gpointer p) {
                        auto* l = static_cast<Later*>(p);
                        g_dbus_method_invocation_return_value(l->invocation, g_variant_new("(u)", l->id));
                        delete l;
                        return G_SOURCE_REMOVE;
                    },
                    new Later{invocation, id}, nullptr);
                g_source_attach(later, self->_context);
                // The context keeps its own reference to the attached timer, so this one can go.
                g_source_unref(later);
            } else {
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
            }
        } else if (m == "CloseNotification") {
            uint32_t id = 0;
            g_variant_get(params, "(u)", &id);
            {
                std::lock_guard lock(self->mutex);
                self->closeRequests.push_back(id);
            }
            // A null value answers with an empty result, which is what a method without output
            // arguments returns.
            if (self->answerClose) g_dbus_method_invocation_return_value(invocation, nullptr);
            else self->_unanswered.push_back(G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)));
        }
    }

    uint32_t _nextId;
    GMainContext* _context = nullptr;
    GMainLoop* _loop = nullptr;
    GDBusConnection* _bus = nullptr;
    guint _owner = 0;
    // Means that Start can stop waiting, not that it succeeded: it is set after a failed
    // connection too.
    std::atomic<bool> _ready{false};
    std::thread _thread;
    std::vector<GDBusMethodInvocation*> _unanswered;  // touched only on the server's thread
};

// Polls every 10 ms until done holds or the time is up. The condition is evaluated once more for
// the result, so it runs at least twice and must give the same answer when repeated; some tests
// run a whole notifier pass inside it.
bool Eventually(const std::function<bool()>& done, int ms = 5000) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!done() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// A file that cannot be opened gives an empty list, so a missing log shows up as a count of zero.
std::vector<std::string> LogLines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A private bus with one server, the store in a temporary directory, and the game's side.
class DesktopNotificationServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Log::Reset();
        Engine::ServiceSettings::Reset();
        // The bus comes first because the server needs its address. A machine without the daemon
        // skips the test instead of failing it, and TearDown still runs.
        if (!bus.Start() || !server->Start(bus.address)) GTEST_SKIP() << "no dbus-daemon on this machine";
        Engine::ServiceSettings::Set(N::kBackendKey, "auto");
        Engine::ServiceSettings::Set(N::kAnswerKey, "300");
    }
    // The game's side goes first, while the server and the bus are still there for it; the bus
    // member is destroyed last of the three.
    void TearDown() override {
        game.reset();
        server.reset();
        Engine::ServiceSettings::Reset();
    }
    // Due notifications as the game leaves them.
    void Schedule(std::initializer_list<const char*> titles) {
        // Each title gets an id of its own and a due time one minute before now, so a pass at now
        // finds it due.
        store.Modify([&](N::StoreData& data) {
            for (const char* t : titles)
                data.pending.push_back({data.AllocateId(), "default_id", t, "Come back.", now.AddMinutes(-1)});
            return true;
        });
    }
    // Reads the store afresh each time. A store that cannot be read looks empty, so tests that
    // index an entry assert the size first.
    N::StoreData Stored() { return store.Read().value_or(N::StoreData{}); }

    SessionBus bus;
    std::unique_ptr<NotificationServer> server = std::make_unique<NotificationServer>();
    VelmoraTest::TempDir dir;
    N::NotificationStore store{dir.Path()};
    const Engine::DateTime now{2026, 3, 1, 9, 0, 0};
    // The first value is how long a pass waits for an answer; a later answer is still accepted
    // within the second. The tests pick server delays between the two.
    N::DeliveryTimeouts timeouts{300, 5000};
    // Built with the fixture, before SetUp has started the bus or written the settings, so neither
    // is available to its constructor.
    std::unique_ptr<N::DesktopNotificationService> game = std::make_unique<N::DesktopNotificationService>(dir.Path());
};

// The whole round trip: an entry is delivered, confirmed with the server's id and session, then
// withdrawn by that same id.
TEST_F(DesktopNotificationServerTest, DeliveredNotificationsShowAsWrittenAndAreClosedByTheirServerIds) {
    N::Delivery delivery(dir.Path(), N::Backend::Auto, timeouts);
    ASSERT_TRUE(delivery.UsesDesktop());
    store.Modify([&](N::StoreData& data) {
        data.pending.push_back({1, "default_id", "<b>Battery</b> & co", "Charged <100%> & ready", now});
        return true;
    });
    N::Notifier notifier(store, delivery);
    ASSERT_TRUE(notifier.Run(now).ok);
    const auto data = Stored();
    ASSERT_EQ(data.delivered.size(), 1u);
    EXPECT_TRUE(data.delivered[0].confirmed);
    EXPECT_EQ(data.delivered[0].serverId, 101u);
    EXPECT_EQ(data.delivered[0].session, delivery.CurrentSession());
    {
        // The list is read directly here, so the lock is taken by hand. The block must end before
        // CloseRequests below, which locks the same non-recursive mutex.
        std::lock_guard lock(server->mutex);
        ASSERT_EQ(server->shown.size(), 1u);
        // Titles and texts are shown as written, never read as markup.
        EXPECT_EQ(server->shown[0].first, "&lt;b&gt;Battery&lt;/b&gt; &amp; co");
        EXPECT_EQ(server->shown[0].second, "Charged &lt;100%&gt; &amp; ready");
    }
    game->CancelAllDisplayedNotifications();
    // The withdrawal is finished in the background, so the close requests can be checked only
    // after this wait.
    ASSERT_TRUE(game->WaitIdle(std::chrono::seconds(5)));
    EXPECT_EQ(server->CloseRequests(), std::vector<uint32_t>{101});
    EXPECT_TRUE(Stored().delivered.empty());
}

// The server thinks for a while: the store stays free meanwhile, the delivery is not waited for
// past the time-out, and the late answer still gives the id that lets the game withdraw it.
TEST_F(DesktopNotificationServerTest, ALateAnswerIsRecordedAndTheStoreStaysFreeMeanwhile) {
    // Four times the 300 ms a pass waits, but well inside 5000 ms, so the pass ends first and the
    // answer comes later.
    server->notifyDelayMs = 1200;
    Schedule({"Battery is full!"});
    N::Delivery delivery(dir.Path(), N::Backend::Auto, timeouts);
    N::Notifier notifier(store, delivery);
    // Run waits for the server, so it gets its own thread and leaves this one free to use the
    // store meanwhile.
    std::thread helper([&] { notifier.Run(now); });
    ASSERT_TRUE(Eventually([&] { return server->Shown() == 1; }));
    // While the server has not answered, the game schedules, with its short wait for the lock.
    const int id = game->SendNotification({"Daily", "Ready.", now.AddDays(1)}, "default_id");
    helper.join();
    EXPECT_GT(id, 0);
    auto data = Stored();
    ASSERT_EQ(data.delivered.size(), 1u);
    // The pass timed out, so the entry is kept without confirmation and one answer is still owed.
    EXPECT_FALSE(data.delivered[0].confirmed);
    EXPECT_EQ(delivery.Outstanding(), 1u);

    // Each pass takes the answers that have come.
    ASSERT_TRUE(Eventually([&] {
        notifier.Run(now);
        return delivery.Outstanding() == 0;
    }));
    data = Stored();
    // The notification scheduled for tomorrow is not due at now, so the delivered list still holds
    // one entry.
    ASSERT_EQ(data.delivered.size(), 1u);
    EXPECT_TRUE(data.delivered[0].confirmed);
    EXPECT_EQ(data.delivered[0].serverId, 101u);
    game->CancelAllDisplayedNotifications();
    ASSERT_TRUE(game->WaitIdle(std::chrono::seconds(5)));
    EXPECT_EQ(server->CloseRequests(), std::vector<uint32_t>{101});
}

// The player comes back while the server still has not answered a delivery: once the answer
// comes, the running helper closes it.
TEST_F(DesktopNotificationServerTest, ADeliveryWithdrawnBeforeItsAnswerIsClosedWhenTheAnswerComes) {
    server->notifyDelayMs = 1000;
    Schedule({"Battery is full!"});
    Engine::SystemClock clock;
    N::NotifierOptions options;
    options.dataDir = dir.Path();
    options.clock = &clock;
    options.sleep = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
    options.pollSeconds = 0.05;
    options.timeouts = timeouts;
    int code = -1;
    std::thread helper([&] { code = N::RunNotifier(options); });
    ASSERT_TRUE(Eventually([&] { return server->Shown() == 1; }));
    // Waits for the entry to be stored, not just sent. The withdrawal then falls between the 300
    // ms time-out and the answer at 1000 ms, when no id is known yet.
    ASSERT_TRUE(Eventually([&] { return !Stored().delivered.empty(); }));
    game->CancelAllDisplayedNotifications();
    game->CancelAllScheduledNotifications();
    helper.join();
    // The helper has to end by itself once nothing is left to do, and code may be read only after
    // the join.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(server->CloseRequests(), std::vector<uint32_t>{101});
    const auto data = Stored();
    EXPECT_TRUE(data.delivered.empty());
    EXPECT_TRUE(data.withdraw.empty());
}

// A server that takes the delivery and never answers: tried again a few times, then given up,
// never kept as shown without an id.
TEST_F(DesktopNotificationServerTest, ADeliveryNeverAnsweredIsTriedAgainThenGivenUp) {
    server->notifyDelayMs = -1;
    Schedule({"Battery is full!"});
    // Shorter times than the fixture's, so that all the attempts fit into the ten seconds below.
    N::Delivery delivery(dir.Path(), N::Backend::Auto, {100, 400});
    N::Notifier notifier(store, delivery);
    // All three conditions are needed: an attempt still waiting for its answer has left pending
    // but shows as an unconfirmed entry or an outstanding answer.
    ASSERT_TRUE(Eventually([&] {
        notifier.Run(now);
        const auto data = Stored();
        return data.pending.empty() && data.delivered.empty() && delivery.Outstanding() == 0;
    }, 10000));
    EXPECT_EQ(server->Shown(), static_cast<size_t>(N::Limits::kDeliveryAttempts));
    const auto data = Stored();
    EXPECT_TRUE(data.pending.empty());
    EXPECT_TRUE(data.delivered.empty());
    EXPECT_TRUE(Engine::Log::Contains("Notification #" + std::to_string(N::Limits::kDeliveryAttempts) +
                                      " was not delivered: the notification server did not answer"));
}

// A server that never answers a close: the game's thread does not wait for it, and both closes
// share one bounded wait.
TEST_F(DesktopNotificationServerTest, AServerThatNeverAnswersACloseDoesNotHoldTheGame) {
    Schedule({"Battery is full!", "You daily bonus is ready!"});
    {
        // The block ends the delivery side before the withdrawal, leaving the game's service to
        // send the closes.
        N::Delivery delivery(dir.Path(), N::Backend::Auto, timeouts);
        N::Notifier(store, delivery).Run(now);
    }
    ASSERT_EQ(Stored().delivered.size(), 2u);
    // Switched off only after both deliveries were confirmed, so ids 101 and 102 are known and
    // just the closes go unanswered.
    server->answerClose = false;
    game->CancelAllDisplayedNotifications();
    game->CancelAllScheduledNotifications();
    EXPECT_TRUE(game->WaitIdle(std::chrono::seconds(3)));
    EXPECT_TRUE(Stored().delivered.empty());
    EXPECT_EQ(server->CloseRequests(), (std::vector<uint32_t>{101, 102}));
    size_t unanswered = 0;
    for (const auto& line : LogLines(dir.File("notifications.log")))
        unanswered += line.find("withdrawn") != std::string::npos && line.find("did not close it") != std::string::npos;
    EXPECT_EQ(unanswered, 2u);
}

// The server restarts and gives the same ids to other programs' notifications: the game's old
// ids are dropped, never closed.
TEST_F(DesktopNotificationServerTest, IdsFromAnEarlierServerSessionAreDroppedNotClosed) {
    Schedule({"Battery is full!", "You daily bonus is ready!"});
    {
        N::Delivery delivery(dir.Path(), N::Backend::Auto, timeouts);
        N::Notifier(store, delivery).Run(now);
    }
    ASSERT_EQ(Stored().delivered.size(), 2u);
    // Stops the old server and joins its thread, so the name is free before the next one asks for
    // it.
    server.reset();
    // Starts from 101 again on purpose, so that the stored ids collide with the ones handed out
    // next.
    server = std::make_unique<NotificationServer>(101);
    ASSERT_TRUE(server->Start(bus.address));
    // Another program's notifications now hold ids 101 and 102.
    GDBusConnection* other = g_dbus_connection_new_for_address_sync(
        bus.address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    for (const char* title : {"Mail", "Chat"}) {
        // g_variant_new consumes both builders, so they are set up again for each call.
        GVariantBuilder actions, hints;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        GVariant* reply = g_dbus_connection_call_sync(
            other, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
            "Notify", g_variant_new("(susssasa{sv}i)", "other", 0u, "", title, "", &actions, &hints, -1), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        ASSERT_NE(reply, nullptr);
        g_variant_unref(reply);
    }
    g_dbus_connection_close_sync(other, nullptr, nullptr);
    g_object_unref(other);

    game->CancelAllDisplayedNotifications();
    ASSERT_TRUE(game->WaitIdle(std::chrono::seconds(5)));
    // A close for 101 or 102 would now remove Mail or Chat, so not a single request may arrive.
    EXPECT_TRUE(server->CloseRequests().empty());
    size_t dropped = 0;
    for (const auto& line : LogLines(dir.File("notifications.log")))
        dropped += line.find("dropped #") != std::string::npos &&
                   line.find("(from an earlier notification server)") != std::string::npos;
    EXPECT_EQ(dropped, 2u);
}

}  // namespace
