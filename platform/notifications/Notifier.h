// The notifier helper: a small process that outlives the game, sleeps until the next fire time,
// delivers what is due, reschedules repeating notifications, and exits when nothing is pending
// or the game is in front again.
#pragma once

#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/DeviceClock.h"
#include "platform/notifications/Delivery.h"

namespace Velmora::Platform::Notifications {

struct NotifierOptions {
    std::string dataDir;
    Engine::DeviceClock* clock = nullptr;   // the local time
    // Waits that many seconds, or less (the real helper's Wakeup ends a sleep when the store
    // changes or the clock is set; tests move their clock).
    std::function<void(double)> sleep;
    // The longest sleep; by default the helper sleeps until the next fire time.
    double pollSeconds = std::numeric_limits<double>::infinity();
    Backend backend = Backend::Auto;
    DeliveryTimeouts timeouts;
    // Keeps the login entry (Autostart.h) in step: removed once nothing is pending.
    bool autostart = false;
    // Tries at the helper's lock, 20 ms apart, before leaving the work to another helper: a
    // short look by NotifierRunning must not send a starting helper away.
    int lockAttempts = 10;
};

// The helper's work on one data directory. D-Bus calls are made between two short locked
// sections, never inside one.
class Notifier {
public:
    Notifier(const NotificationStore& store, Delivery& delivery, bool autostart = false)
        : _store(store), _delivery(delivery), _autostart(autostart) {}

    struct Pass {
        bool ok = false;                       // false: the store could not be had
        bool front = false;                    // the game is in front: deliver nothing
        std::optional<Engine::DateTime> next;  // the next fire time, if any
    };
    // Takes late answers, delivers what is due at now, closes what the game withdrew meanwhile.
    Pass Run(Engine::DateTime now);
    // Deliveries left unanswered by a helper that ended: tried again, or dropped when withdrawn.
    void Recover(Engine::DateTime now);

private:
    void Apply(StoreData& data, const LateAnswer& a, std::vector<DeliveredNotification>& close, Engine::DateTime now);
    const NotificationStore& _store;
    Delivery& _delivery;
    bool _autostart;
    std::map<uint64_t, std::pair<int, Engine::DateTime>> _tickets;  // late answer -> delivered entry
    std::vector<LateAnswer> _answers;
};

// Runs until nothing is pending. Only one helper runs at a time for a data directory: a second
// one returns at once and leaves the work to the first. Returns the process's exit code.
int RunNotifier(const NotifierOptions& options);

// True while a helper is running for the data directory.
bool NotifierRunning(const std::string& dataDir);

}  // namespace Velmora::Platform::Notifications
