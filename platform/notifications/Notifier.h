// The notifier helper: a small process that outlives the game, sleeps until the next fire time,
// delivers what is due, reschedules repeating notifications, and exits when nothing is pending
// (also when the game comes back and cancels everything).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/DeviceClock.h"
#include "platform/notifications/Delivery.h"

namespace Velmora::Platform::Notifications {

struct NotifierOptions {
    std::string dataDir;
    Engine::DeviceClock* clock = nullptr;   // the local time
    std::function<void(double)> sleep;      // waits that many seconds (tests move their clock)
    double pollSeconds = 1;                 // longest sleep: cancels and clock changes are seen this soon
    Backend backend = Backend::Auto;
    // Tries at the helper's lock, 20 ms apart, before leaving the work to another helper: a
    // short look by NotifierRunning must not send a starting helper away.
    int lockAttempts = 10;
};

// Delivers everything due at the clock's present time; returns the next fire time, if any.
std::optional<Engine::DateTime> DeliverDue(const NotificationStore& store, Delivery& delivery, Engine::DateTime now);

// Runs until nothing is pending. Only one helper runs at a time for a data directory: a second
// one returns at once and leaves the work to the first. Returns the process's exit code.
int RunNotifier(const NotifierOptions& options);

// True while a helper is running for the data directory.
bool NotifierRunning(const std::string& dataDir);

}  // namespace Velmora::Platform::Notifications
