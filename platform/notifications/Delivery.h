// Puts notifications on the desktop (freedesktop notifications over D-Bus, through libnotify),
// or, where the machine has no notification service, writes them to notifications.log.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/Time.h"
#include "platform/notifications/NotificationStore.h"

namespace Velmora::Platform::Notifications {

enum class Backend {
    Auto,  // the desktop's service when a D-Bus session is there, else the log file
    Log,   // the log file only (tests, CI)
};
Backend ParseBackend(const std::string& name);
const char* BackendName(Backend b);

class Delivery {
public:
    Delivery(std::string dataDir, Backend backend);
    ~Delivery();
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

    // Shows the notification; returns the server's identifier, or 0 when it was only logged.
    // Every delivery also writes one line to notifications.log.
    uint32_t Deliver(const PendingNotification& n, Engine::DateTime now);
    // Withdraws a delivered notification from the desktop.
    void Withdraw(const DeliveredNotification& n, Engine::DateTime now);

    const std::string& LogPath() const { return _logPath; }
    bool UsesDesktop() const { return _desktop; }

private:
    void AppendLog(const std::string& line) const;
    std::string _logPath;
    bool _desktop = false;
};

}  // namespace Velmora::Platform::Notifications
