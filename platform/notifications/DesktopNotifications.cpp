// The desktop notification scheduler and the start of its helper.
#include "platform/notifications/DesktopNotifications.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/ServiceSettings.h"

extern char** environ;

namespace Velmora::Platform::Notifications {
namespace {
// Starts the helper when the game goes to the background or quits: by then the game manager
// has scheduled everything (its pause order is the last).
class NotificationHelperStarter final : public Engine::SceneComponent {
public:
    std::weak_ptr<DesktopNotificationService> service;
    int PauseOrder() const override { return 1000; }
    void OnApplicationPause(bool paused) override {
        if (paused) Start();
    }
    void OnApplicationQuit() override { Start(); }

private:
    void Start() {
        if (auto s = service.lock()) s->StartHelper();
    }
};
}  // namespace

std::shared_ptr<DesktopNotificationService> DesktopNotificationService::Install(Engine::Runtime& rt,
                                                                                 const std::string& dataDir,
                                                                                 bool startHelper) {
    auto service = std::make_shared<DesktopNotificationService>(dataDir);
    rt.SetService<Engine::NotificationService>(service);
    Engine::SceneObject& o = rt.PersistentScene().CreateObject("NotificationScheduler");
    auto& starter = o.AddComponent<NotificationHelperStarter>();
    if (startHelper) starter.service = service;
    return service;
}

DesktopNotificationService::DesktopNotificationService(std::string dataDir) : _store(std::move(dataDir)) {}

void DesktopNotificationService::RegisterChannel(const Engine::NotificationChannel& channel) {
    _store.Modify([&](StoreData& data) {
        data.channels[channel.id] = {channel.name, channel.description, channel.importance};
        return true;
    });
}

int DesktopNotificationService::SendNotification(const Engine::Notification& n, const std::string& channelId) {
    int id = 0;
    _store.Modify([&](StoreData& data) {
        id = data.nextId++;
        const int64_t repeat = n.repeatInterval > Engine::TimeSpan::Zero()
                                   ? std::max<int64_t>(1, n.repeatInterval.Ticks() / Engine::TimeSpan::TicksPerSecond)
                                   : 0;
        data.pending.push_back({id, channelId, n.title, n.text, n.fireTime, repeat, n.bigTextStyle});
        return true;
    });
    return id;
}

void DesktopNotificationService::CancelAllDisplayedNotifications() {
    _store.Modify([&](StoreData& data) {
        if (data.delivered.empty()) return false;
        Delivery delivery(_store.DataDir(), ParseBackend(Engine::ServiceSettings::Get(kBackendKey, "auto")));
        const Engine::DateTime now = Engine::Runtime::HasCurrent() ? Engine::Runtime::Current().Clock().Now()
                                                                   : Engine::SystemClock().Now();
        for (const auto& d : data.delivered) delivery.Withdraw(d, now);
        data.delivered.clear();
        return true;
    });
}

void DesktopNotificationService::CancelAllScheduledNotifications() {
    // A running helper sees the empty store within its poll interval and exits.
    _store.Modify([](StoreData& data) {
        if (data.pending.empty()) return false;
        data.pending.clear();
        return true;
    });
}

std::string DesktopNotificationService::HelperPath() {
    // Only a full path: a bare name would be looked up nowhere in particular.
    std::string configured = Engine::ServiceSettings::Get(kHelperKey);
    if (!configured.empty() && configured.front() == '/') return configured;
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return kHelperName;
    return (self.parent_path() / kHelperName).string();
}

int DesktopNotificationService::StartHelper() {
    if (_store.Read().pending.empty()) return 0;
    const std::string path = HelperPath();
    if (::access(path.c_str(), X_OK) != 0) {
        Engine::Log::Write("Notification helper not found: " + path + "; nothing is delivered while the game is closed");
        return 0;
    }
    // Arguments go straight to the helper: no shell sees the paths.
    const std::string backend = Engine::ServiceSettings::Get(kBackendKey, "auto");
    const std::string poll = Engine::ServiceSettings::Get("notifications.poll_seconds", "1");
    std::vector<std::string> args = {path, "--data-dir", _store.DataDir(), "--backend", backend, "--poll", poll};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Detached from the game's terminal and pipes: it outlives the game.
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // Nothing else of the game's (its files, a parent's pipes) is held open by the helper.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        Engine::Log::Write("Cannot start the notification helper " + path);
        return 0;
    }
    // Reaped if it ends while the game still runs; otherwise it carries on alone.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return pid;
}

}  // namespace Velmora::Platform::Notifications
