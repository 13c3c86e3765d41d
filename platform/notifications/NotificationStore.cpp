// The notification store's file format and locking.
#include "platform/notifications/NotificationStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/Log.h"
#include "engine/UserDirs.h"

namespace Velmora::Platform::Notifications {
namespace {
// Holds an exclusive lock on the store's lock file for its lifetime.
class FileLock {
public:
    explicit FileLock(const std::string& path) {
        _fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (_fd < 0) throw std::runtime_error("cannot open " + path);
        while (::flock(_fd, LOCK_EX) != 0)
            if (errno != EINTR) throw std::runtime_error("cannot lock " + path);
    }
    ~FileLock() {
        if (_fd >= 0) ::close(_fd);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int _fd = -1;
};

Engine::DateTime ParseTime(const nlohmann::json& j, const char* key) {
    auto t = Engine::DateTime::ParseIso(j.at(key).get<std::string>());
    if (!t) throw std::runtime_error(std::string("bad date-time in ") + key);
    return *t;
}

nlohmann::json ToJson(const StoreData& d) {
    nlohmann::json j;
    j["nextId"] = d.nextId;
    j["channels"] = nlohmann::json::object();
    for (const auto& [id, c] : d.channels)
        j["channels"][id] = {{"name", c.name}, {"description", c.description}, {"importance", c.importance}};
    j["pending"] = nlohmann::json::array();
    for (const auto& p : d.pending)
        j["pending"].push_back({{"id", p.id},
                                {"channel", p.channel},
                                {"title", p.title},
                                {"text", p.text},
                                {"fireTime", p.fireTime.ToIsoString()},
                                {"repeatSeconds", p.repeatSeconds},
                                {"bigText", p.bigText}});
    j["delivered"] = nlohmann::json::array();
    for (const auto& n : d.delivered)
        j["delivered"].push_back({{"id", n.id},
                                  {"serverId", n.serverId},
                                  {"title", n.title},
                                  {"deliveredAt", n.deliveredAt.ToIsoString()}});
    return j;
}

StoreData FromJson(const nlohmann::json& j) {
    StoreData d;
    if (!j.is_object()) throw std::runtime_error("not an object");
    d.nextId = j.value("nextId", 1);
    if (j.contains("channels"))
        for (const auto& [id, c] : j.at("channels").items())
            d.channels[id] = {c.at("name").get<std::string>(), c.at("description").get<std::string>(),
                              c.at("importance").get<int>()};
    if (j.contains("pending"))
        for (const auto& p : j.at("pending")) {
            PendingNotification n;
            n.id = p.at("id").get<int>();
            n.channel = p.at("channel").get<std::string>();
            n.title = p.at("title").get<std::string>();
            n.text = p.at("text").get<std::string>();
            n.fireTime = ParseTime(p, "fireTime");
            n.repeatSeconds = p.at("repeatSeconds").get<int64_t>();
            if (n.repeatSeconds < 0) throw std::runtime_error("negative repeat interval");
            n.bigText = p.value("bigText", false);
            d.pending.push_back(std::move(n));
        }
    if (j.contains("delivered"))
        for (const auto& p : j.at("delivered")) {
            DeliveredNotification n;
            n.id = p.at("id").get<int>();
            n.serverId = p.at("serverId").get<uint32_t>();
            n.title = p.at("title").get<std::string>();
            n.deliveredAt = ParseTime(p, "deliveredAt");
            d.delivered.push_back(std::move(n));
        }
    return d;
}
}  // namespace

NotificationStore::NotificationStore(std::string dataDir)
    : _dir(std::move(dataDir)), _path(_dir + "/notifications.json"), _lockPath(_dir + "/notifications.lock") {}

StoreData NotificationStore::Load() const {
    std::string text;
    if (!Engine::ReadFile(_path, text)) return {};
    try {
        return FromJson(nlohmann::json::parse(text));
    } catch (const std::exception& e) {
        const std::string aside = _path + ".damaged";
        std::rename(_path.c_str(), aside.c_str());
        Engine::Log::Write("Notification store " + _path + " is damaged (" + e.what() + "); kept as " + aside +
                           ", starting empty");
        return {};
    }
}

StoreData NotificationStore::Read() const {
    FileLock lock(_lockPath);
    return Load();
}

void NotificationStore::Modify(const std::function<bool(StoreData&)>& fn) const {
    FileLock lock(_lockPath);
    StoreData data = Load();
    if (!fn(data)) return;
    if (!Engine::WriteFileAtomically(_path, ToJson(data).dump()))
        Engine::Log::Write("Cannot write the notification store " + _path);
}

}  // namespace Velmora::Platform::Notifications
