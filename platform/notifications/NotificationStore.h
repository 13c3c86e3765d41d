// The pending and delivered notifications on disk (notifications.json in the data directory),
// shared by the game and its notifier helper under a file lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/Time.h"

namespace Velmora::Platform::Notifications {

// What the store accepts, from the game and from the file alike.
namespace Limits {
inline constexpr size_t kFileBytes = 1 << 20;
inline constexpr size_t kPending = 64;
inline constexpr size_t kDelivered = 64;  // also the length of the list awaiting withdrawal
inline constexpr size_t kChannels = 16;
inline constexpr size_t kChannelId = 64;   // letters, digits, '_', '-', '.'
inline constexpr size_t kTitle = 256;      // bytes
inline constexpr size_t kText = 4096;      // bytes
inline constexpr size_t kSession = 256;
inline constexpr int64_t kMinRepeatSeconds = 3600;
inline constexpr int64_t kMaxRepeatSeconds = 366LL * 86400;
inline constexpr int kDeliveryAttempts = 3;
}  // namespace Limits

struct PendingNotification {
    int id = 0;
    std::string channel;
    std::string title;
    std::string text;
    Engine::DateTime fireTime;
    int64_t repeatSeconds = 0;  // 0: fires once
    bool bigText = false;
    int attempt = 0;            // deliveries tried before without an answer from the server
};

struct DeliveredNotification {
    int id = 0;
    uint32_t serverId = 0;      // the desktop notification server's identifier; 0 when only logged
    std::string session;        // which server session gave serverId (bus and owner); empty when logged
    std::string title;
    Engine::DateTime deliveredAt;
    // False while the server has not answered the delivery: its identifier is not known yet.
    bool confirmed = true;
    // The text and repeat of the delivery, kept while unconfirmed so that it can be tried again.
    std::string text;
    std::string channel;
    bool bigText = false;
    int attempt = 0;
};

struct ChannelRecord {
    std::string name;
    std::string description;
    int importance = 3;
};

struct StoreData {
    int nextId = 1;
    std::map<std::string, ChannelRecord> channels;
    std::vector<PendingNotification> pending;
    std::vector<DeliveredNotification> delivered;
    // Withdrawn by the game while the server had not answered their delivery: closed as soon as
    // the answer comes, dropped if it never does.
    std::vector<DeliveredNotification> withdraw;

    // A free identifier: never overflows, never one still in use.
    int AllocateId();
    // count of them at once, in order.
    std::vector<int> AllocateIds(size_t count);
};

bool ValidChannelId(const std::string& id);
// Why the notification cannot be stored, or empty when it can.
std::string CheckPending(const PendingNotification& n);

class NotificationStore {
public:
    explicit NotificationStore(std::string dataDir);
    ~NotificationStore();
    NotificationStore(const NotificationStore&) = delete;
    NotificationStore& operator=(const NotificationStore&) = delete;

    const std::string& Path() const { return _path; }
    const std::string& DataDir() const { return _dir; }
    // The longest wait for the lock; past it the access fails with a log line.
    void SetLockWait(std::chrono::milliseconds wait) { _lockWait = wait; }

    // The current contents (under the lock); nullopt when the lock could not be had in time.
    // A missing file is an empty store.
    std::optional<StoreData> Read() const;
    // The first access of each store object also removes the notifications.json.tmp<pid> files
    // that writers killed mid-write left behind: regular files only, of processes that are gone.
    // Runs fn on the contents under an exclusive lock; writes them back (atomically) when fn
    // returns true. A damaged file (unreadable, not a regular file, too large, or with a value
    // outside the limits above) is moved aside as notifications.json.damaged, reported in the
    // log, and the store starts empty. False when the lock could not be had in time or the
    // contents could not be written.
    bool Modify(const std::function<bool(StoreData&)>& fn) const;

    // The game's claim to be in front: while a game process holds it, no helper delivers. It
    // ends with the process, so a crashed game never silences its notifications for good.
    // Taken and tested inside Modify, so that the claim and the store's contents agree.
    void HoldFront();
    void ReleaseFront();
    bool FrontHeld() const;

private:
    StoreData Load() const;
    // Load under the lock; the first time, also removes the temporary files that writers killed
    // mid-write left behind.
    StoreData LoadLocked() const;
    std::string _dir, _path, _lockPath, _frontPath;
    mutable std::atomic<bool> _swept{false};
    std::chrono::milliseconds _lockWait{2000};
    int _frontFd = -1;
};

}  // namespace Velmora::Platform::Notifications
