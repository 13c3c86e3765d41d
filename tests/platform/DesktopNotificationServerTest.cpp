// Delivery through libnotify to a notification server on a private D-Bus session: the server's
// identifier is kept, and clearing the status bar closes exactly what was delivered.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/notifications/Delivery.h"
#include "support/Fixtures.h"

extern char** environ;

namespace {
namespace N = Velmora::Platform::Notifications;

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

// A private session bus (dbus-daemon) with a minimal notification server on it.
class NotificationServer {
public:
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> shown;  // summary, body
    std::vector<uint32_t> closed;

    bool Start() {
        int out[2];
        if (pipe(out) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
        const int rc = posix_spawnp(&_daemon, "dbus-daemon", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            _daemon = 0;
            return false;
        }
        std::string address;
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n') address += c;
        close(out[0]);
        if (address.empty()) return false;
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

        _context = g_main_context_new();
        _loop = g_main_loop_new(_context, FALSE);
        _thread = std::thread([this] {
            g_main_context_push_thread_default(_context);
            GError* error = nullptr;
            _bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
            if (_bus) {
                GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
                static const GDBusInterfaceVTable vtable = {&NotificationServer::Call, nullptr, nullptr, {}};
                g_dbus_connection_register_object(_bus, "/org/freedesktop/Notifications", info->interfaces[0], &vtable,
                                                  this, nullptr, nullptr);
                g_dbus_node_info_unref(info);
                _owner = g_bus_own_name_on_connection(_bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                                                      &NotificationServer::Acquired, nullptr, this, nullptr);
            } else {
                g_error_free(error);
                _ready = true;
            }
            g_main_loop_run(_loop);
            g_main_context_pop_thread_default(_context);
        });
        for (int i = 0; i < 200 && !_ready; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return _ready && _bus;
    }

    ~NotificationServer() {
        if (_loop) {
            g_main_loop_quit(_loop);
            g_main_context_wakeup(_context);
        }
        if (_thread.joinable()) _thread.join();
        if (_owner) g_bus_unown_name(_owner);
        if (_bus) g_object_unref(_bus);
        if (_loop) g_main_loop_unref(_loop);
        if (_context) g_main_context_unref(_context);
        if (_daemon > 0) {
            kill(_daemon, SIGTERM);
            int status = 0;
            waitpid(_daemon, &status, 0);
        }
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

private:
    static void Acquired(GDBusConnection*, const gchar*, gpointer self) {
        static_cast<NotificationServer*>(self)->_ready = true;
    }
    static void Call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                     GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<NotificationServer*>(data);
        const std::string m = method;
        if (m == "GetCapabilities") {
            const gchar* caps[] = {"body", "body-markup", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
        } else if (m == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "velmora", "1", "1.2"));
        } else if (m == "Notify") {
            const gchar *summary = nullptr, *body = nullptr;
            g_variant_get_child(params, 3, "&s", &summary);
            g_variant_get_child(params, 4, "&s", &body);
            uint32_t id = 0;
            {
                std::lock_guard lock(self->mutex);
                self->shown.emplace_back(summary, body);
                id = static_cast<uint32_t>(100 + self->shown.size());
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
        } else if (m == "CloseNotification") {
            uint32_t id = 0;
            g_variant_get(params, "(u)", &id);
            {
                std::lock_guard lock(self->mutex);
                self->closed.push_back(id);
            }
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    pid_t _daemon = 0;
    GMainContext* _context = nullptr;
    GMainLoop* _loop = nullptr;
    GDBusConnection* _bus = nullptr;
    guint _owner = 0;
    std::atomic<bool> _ready{false};
    std::thread _thread;
};

TEST(DesktopNotificationServerTest, DeliveredNotificationsShowOnTheDesktopAndAreClosedByTheirServerIds) {
    NotificationServer server;
    if (!server.Start()) GTEST_SKIP() << "no dbus-daemon on this machine";
    VelmoraTest::TempDir dir;
    N::Delivery delivery(dir.Path(), N::Backend::Auto);
    ASSERT_TRUE(delivery.UsesDesktop());
    const Engine::DateTime now(2026, 3, 1, 9, 0, 0);
    N::PendingNotification n{7, "default_id", "Battery is full!", "Charged <100%> & ready", now, 0, true};
    const uint32_t id = delivery.Deliver(n, now);
    EXPECT_EQ(id, 101u);
    delivery.Withdraw({7, id, n.title, now}, now);
    std::lock_guard lock(server.mutex);
    ASSERT_EQ(server.shown.size(), 1u);
    EXPECT_EQ(server.shown[0].first, "Battery is full!");
    EXPECT_EQ(server.shown[0].second, "Charged &lt;100%&gt; &amp; ready");  // shown as written, not as markup
    EXPECT_EQ(server.closed, std::vector<uint32_t>{101});
}

}  // namespace
