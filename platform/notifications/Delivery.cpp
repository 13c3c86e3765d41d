// Delivery through libnotify, with the log file as the fallback.
#include "platform/notifications/Delivery.h"

#include <libnotify/notify.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "engine/Log.h"

namespace Velmora::Platform::Notifications {
namespace {
bool SessionBusPresent() {
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return true;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
        struct stat st {};
        const std::string bus = std::string(run) + "/bus";
        return ::stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    }
    return false;
}

// Log lines stay one line each.
std::string OneLine(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}
}  // namespace

Backend ParseBackend(const std::string& name) { return name == "log" ? Backend::Log : Backend::Auto; }
const char* BackendName(Backend b) { return b == Backend::Log ? "log" : "auto"; }

Delivery::Delivery(std::string dataDir, Backend backend) : _logPath(std::move(dataDir) + "/notifications.log") {
    // Without a session bus, libnotify would try to start one: never do that.
    if (backend == Backend::Auto && SessionBusPresent()) _desktop = notify_is_initted() || notify_init("Velmora");
}

Delivery::~Delivery() = default;

uint32_t Delivery::Deliver(const PendingNotification& n, Engine::DateTime now) {
    uint32_t serverId = 0;
    if (_desktop) {
        // Notification servers read the body as markup: the game's text is shown as it is.
        gchar* body = g_markup_escape_text(n.text.c_str(), -1);
        NotifyNotification* note = notify_notification_new(n.title.c_str(), body, "dialog-information");
        g_free(body);
        notify_notification_set_app_name(note, "Velmora");
        GError* error = nullptr;
        if (notify_notification_show(note, &error)) {
            gint id = 0;
            g_object_get(note, "id", &id, nullptr);
            serverId = static_cast<uint32_t>(id);
        } else {
            Engine::Log::Write(std::string("Desktop notification failed: ") + (error ? error->message : "unknown"));
            if (error) g_error_free(error);
        }
        g_object_unref(note);
    }
    AppendLog(now.ToIsoString() + " delivered #" + std::to_string(n.id) + " [" + n.channel + "] " + OneLine(n.title) +
              " | " + OneLine(n.text) + (serverId ? " (desktop " + std::to_string(serverId) + ")" : " (log)"));
    return serverId;
}

void Delivery::Withdraw(const DeliveredNotification& n, Engine::DateTime now) {
    if (_desktop && n.serverId != 0) {
        NotifyNotification* note = notify_notification_new(n.title.c_str(), nullptr, nullptr);
        g_object_set(note, "id", static_cast<gint>(n.serverId), nullptr);
        GError* error = nullptr;
        if (!notify_notification_close(note, &error) && error) g_error_free(error);
        g_object_unref(note);
    }
    AppendLog(now.ToIsoString() + " withdrawn #" + std::to_string(n.id) + " " + OneLine(n.title));
}

void Delivery::AppendLog(const std::string& line) const {
    std::ofstream out(_logPath, std::ios::app);
    out << line << '\n';
    if (!out) Engine::Log::Write("Cannot write " + _logPath);
}

}  // namespace Velmora::Platform::Notifications
