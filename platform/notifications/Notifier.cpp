// The notifier helper's loop.
#include "platform/notifications/Notifier.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <optional>

#include "engine/Log.h"

namespace Velmora::Platform::Notifications {
namespace {
std::string HelperLockPath(const std::string& dataDir) { return dataDir + "/notifier.lock"; }

// The helper's lock: held for as long as the helper serves the data directory.
class HelperLock {
public:
    explicit HelperLock(const std::string& dataDir) {
        _fd = ::open(HelperLockPath(dataDir).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    }
    ~HelperLock() {
        if (_fd >= 0) ::close(_fd);
    }
    HelperLock(const HelperLock&) = delete;
    HelperLock& operator=(const HelperLock&) = delete;
    bool TryLock() { return _fd >= 0 && ::flock(_fd, LOCK_EX | LOCK_NB) == 0; }
    void Unlock() {
        if (_fd >= 0) ::flock(_fd, LOCK_UN);
    }

private:
    int _fd = -1;
};

// Moves a repeating notification to its next time still ahead: delivered once, however long the
// machine was away. False when that time is beyond the calendar.
bool Reschedule(PendingNotification& n, Engine::DateTime now) {
    try {
        const int64_t step = Engine::TimeSpan(0, 0, 0, n.repeatSeconds).Ticks();
        const int64_t behind = (now - n.fireTime).Ticks();
        n.fireTime = n.fireTime + Engine::TimeSpan((behind / step + 1) * step);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
}  // namespace

std::optional<Engine::DateTime> DeliverDue(const NotificationStore& store, Delivery& delivery, Engine::DateTime now) {
    std::optional<Engine::DateTime> next;
    store.Modify([&](StoreData& data) {
        bool changed = false;
        for (auto it = data.pending.begin(); it != data.pending.end();) {
            if (it->fireTime <= now) {
                const uint32_t serverId = delivery.Deliver(*it, now);
                data.delivered.push_back({it->id, serverId, it->title, now});
                changed = true;
                if (it->repeatSeconds <= 0 || !Reschedule(*it, now)) {
                    it = data.pending.erase(it);
                    continue;
                }
            }
            if (!next || it->fireTime < *next) next = it->fireTime;
            ++it;
        }
        return changed;
    });
    return next;
}

int RunNotifier(const NotifierOptions& options) {
    if (!options.clock || !options.sleep) return 2;
    HelperLock lock(options.dataDir);
    for (int attempt = 1; !lock.TryLock(); ++attempt) {
        if (attempt >= options.lockAttempts) return 0;  // another helper serves this directory
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    NotificationStore store(options.dataDir);
    Delivery delivery(options.dataDir, options.backend);
    for (;;) {
        const Engine::DateTime now = options.clock->Now();
        const auto next = DeliverDue(store, delivery, now);
        if (!next) {
            lock.Unlock();
            // The game may have scheduled more while we were deciding to leave: a new helper it
            // started found the lock taken and left the work to us.
            if (store.Read().pending.empty() || !lock.TryLock()) return 0;
            continue;
        }
        const double wait = std::clamp((*next - now).TotalSeconds(), 0.0, options.pollSeconds);
        options.sleep(std::max(wait, 0.001));
    }
}

bool NotifierRunning(const std::string& dataDir) {
    const int fd = ::open(HelperLockPath(dataDir).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // Shared probe: it cannot keep a starting helper from its exclusive lock for long.
    const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    return !free;
}

}  // namespace Velmora::Platform::Notifications
