// The pending and delivered notifications on disk (notifications.json in the data directory),
// shared by the game and its notifier helper under a file lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/Time.h"

namespace Velmora::Platform::Notifications {

struct PendingNotification {
    int id = 0;
    std::string channel;
    std::string title;
    std::string text;
    Engine::DateTime fireTime;
    int64_t repeatSeconds = 0;  // 0: fires once
    bool bigText = false;
};

struct DeliveredNotification {
    int id = 0;
    uint32_t serverId = 0;  // the desktop notification server's identifier; 0 when only logged
    std::string title;
    Engine::DateTime deliveredAt;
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
};

class NotificationStore {
public:
    explicit NotificationStore(std::string dataDir);

    const std::string& Path() const { return _path; }
    const std::string& DataDir() const { return _dir; }
    // The current contents (under the lock). A missing file is an empty store.
    StoreData Read() const;
    // Runs fn on the contents under an exclusive lock; writes them back (atomically) when fn
    // returns true. A damaged file is moved aside as notifications.json.damaged, reported in
    // the log, and the store starts empty.
    void Modify(const std::function<bool(StoreData&)>& fn) const;

private:
    StoreData Load() const;
    std::string _dir, _path, _lockPath;
};

}  // namespace Velmora::Platform::Notifications
