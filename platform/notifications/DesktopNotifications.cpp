// The desktop notification scheduler and the start of its helper.
#include "platform/notifications/DesktopNotifications.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/ServiceSettings.h"
#include "platform/desktop/Spawn.h"
#include "platform/notifications/Autostart.h"
#include "platform/notifications/Notifier.h"


namespace Velmora::Platform::Notifications {
namespace {
// The game's waits for the store are short: the helper holds it only for moments.
constexpr std::chrono::milliseconds kGameLockWait{500};

// Hands the store to the helper when the game goes to the background or quits: by then the game
// manager has scheduled everything (its pause order is the last). Never at the first frame: the
// game is in front then.
class NotificationHelperStarter final : public Engine::SceneComponent {
public:
    std::weak_ptr<DesktopNotificationService> service;
    int PauseOrder() const override { return 1000; }
    void OnApplicationPause(bool paused) override {
        if (paused) GoneAway();
    }
    void OnApplicationQuit() override { GoneAway(); }

private:
    void GoneAway() {
        if (auto s = service.lock()) s->OnBackground();
    }
};

Engine::DateTime Now() {
    return Engine::Runtime::HasCurrent() ? Engine::Runtime::Current().Clock().Now() : Engine::SystemClock().Now();
}

std::string Number(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}
}  // namespace

std::shared_ptr<DesktopNotificationService> DesktopNotificationService::Install(Engine::Runtime& rt,
                                                                                 const std::string& dataDir,
                                                                                 bool startHelper) {
    auto service = std::make_shared<DesktopNotificationService>(dataDir, startHelper);
    rt.SetService<Engine::NotificationService>(service);
    Engine::SceneObject& o = rt.PersistentScene().CreateObject("NotificationScheduler");
    o.AddComponent<NotificationHelperStarter>().service = service;
    return service;
}

DesktopNotificationService::DesktopNotificationService(std::string dataDir, bool startHelper)
    : _store(std::move(dataDir)), _startHelper(startHelper) {
    _store.SetLockWait(kGameLockWait);
}

DesktopNotificationService::~DesktopNotificationService() {
    {
        std::lock_guard lock(_mutex);
        _stop = true;
    }
    _changed.notify_all();
    if (_worker.joinable()) _worker.join();
}

DeliveryTimeouts DesktopNotificationService::Timeouts() const {
    DeliveryTimeouts t;
    t.answerMs = static_cast<int>(std::clamp(Engine::ServiceSettings::GetNumber(kAnswerKey, t.answerMs), 50.0, 10000.0));
    return t;
}

void DesktopNotificationService::RegisterChannel(const Engine::NotificationChannel& channel) {
    if (!ValidChannelId(channel.id) || channel.name.size() > Limits::kTitle ||
        channel.description.size() > Limits::kTitle || channel.importance < 0 || channel.importance > 5) {
        Engine::Log::Write("Notification channel refused: " + channel.id);
        return;
    }
    _store.Modify([&](StoreData& data) {
        if (!data.channels.count(channel.id) && data.channels.size() >= Limits::kChannels) return false;
        data.channels[channel.id] = {channel.name, channel.description, channel.importance};
        return true;
    });
}

int DesktopNotificationService::SendNotification(const Engine::Notification& n, const std::string& channelId) {
    PendingNotification p;
    p.channel = channelId;
    p.title = n.title;
    p.text = n.text;
    p.fireTime = n.fireTime;
    p.bigText = n.bigTextStyle;
    if (n.repeatInterval > Engine::TimeSpan::Zero())
        p.repeatSeconds = std::max<int64_t>(1, n.repeatInterval.Ticks() / Engine::TimeSpan::TicksPerSecond);
    if (const std::string why = CheckPending(p); !why.empty()) {
        Engine::Log::Write("Notification refused (" + why + "): " + n.title);
        return 0;
    }
    int id = 0;
    _store.Modify([&](StoreData& data) {
        if (data.pending.size() >= Limits::kPending) return false;
        p.id = id = data.AllocateId();
        data.pending.push_back(std::move(p));
        return true;
    });
    if (id == 0) Engine::Log::Write("Notification not scheduled: " + n.title);
    return id;
}

void DesktopNotificationService::CancelAllDisplayedNotifications() {
    std::vector<DeliveredNotification> close;
    const bool ok = _store.Modify([&](StoreData& data) {
        // First of all: nothing more reaches the desktop while the game is in front.
        _store.HoldFront();
        if (data.delivered.empty()) return false;
        const bool helperRunning = NotifierRunning(_store.DataDir());
        for (auto& d : data.delivered) {
            if (d.confirmed) close.push_back(std::move(d));
            // Its helper closes it when the server's answer comes; without one it is gone.
            else if (helperRunning && data.withdraw.size() < Limits::kDelivered) data.withdraw.push_back(std::move(d));
        }
        data.delivered.clear();
        return true;
    });
    if (!ok) _store.HoldFront();
    if (!close.empty()) Withdraw(std::move(close));
}

void DesktopNotificationService::CancelAllScheduledNotifications() {
    // A running helper sees the empty store, or the game in front, within its poll interval and exits.
    const bool ok = _store.Modify([&](StoreData& data) {
        _store.HoldFront();
        Autostart::Remove(_store.DataDir());
        if (data.pending.empty()) return false;
        data.pending.clear();
        return true;
    });
    if (!ok) _store.HoldFront();
}

void DesktopNotificationService::OnBackground() {
    bool pending = false;
    const bool ok = _store.Modify([&](StoreData& data) {
        _store.ReleaseFront();
        pending = !data.pending.empty();
        if (!pending) Autostart::Remove(_store.DataDir());
        else if (_startHelper) Autostart::Install(_store.DataDir(), HelperCommand());
        return false;
    });
    if (!ok) _store.ReleaseFront();
    if (pending && _startHelper) StartHelper();
}

void DesktopNotificationService::Withdraw(std::vector<DeliveredNotification> list) {
    // The settings and the clock are read here, on the game's thread.
    Batch batch{std::move(list), ParseBackend(Engine::ServiceSettings::Get(kBackendKey, "auto")), Timeouts(), Now()};
    std::lock_guard lock(_mutex);
    _queue.push_back(std::move(batch));
    if (!_worker.joinable()) {
        // D-Bus calls wait for the server: never on the game's thread.
        _worker = std::thread([this] {
            std::unique_lock lock(_mutex);
            for (;;) {
                _changed.wait(lock, [this] { return _stop || !_queue.empty(); });
                if (_queue.empty()) return;
                auto batch = std::move(_queue.front());
                _queue.pop_front();
                _working = true;
                lock.unlock();
                {
                    Delivery delivery(_store.DataDir(), batch.backend, batch.timeouts);
                    delivery.Withdraw(batch.list, batch.now);
                }
                lock.lock();
                _working = false;
                _changed.notify_all();
            }
        });
    }
    _changed.notify_all();
}

bool DesktopNotificationService::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, timeout, [this] { return _queue.empty() && !_working; });
}

std::string DesktopNotificationService::HelperPath() {
    if (const char* env = std::getenv(kHelperEnv); env && env[0] == '/') return env;
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return kHelperName;
    return (self.parent_path() / kHelperName).string();
}

std::vector<std::string> DesktopNotificationService::HelperCommand() const {
    const std::string backend = BackendName(ParseBackend(Engine::ServiceSettings::Get(kBackendKey, "auto")));
    const double poll = std::clamp(Engine::ServiceSettings::GetNumber(kPollKey, 1), 0.05, 60.0);
    return {HelperPath(), "--data-dir", _store.DataDir(), "--backend", backend, "--poll", Number(poll),
            "--answer-ms", std::to_string(Timeouts().answerMs), "--autostart"};
}

int DesktopNotificationService::StartHelper() {
    std::vector<std::string> args = HelperCommand();
    const std::string& path = args.front();
    ++_helperStarts;
    if (::access(path.c_str(), X_OK) != 0) {
        Engine::Log::Write("Notification helper not found: " + path + "; nothing is delivered while the game is closed");
        return 0;
    }
    // Arguments go straight to the helper (no shell sees the paths); it holds nothing of the
    // game's open, and outlives the game in its own session.
    const pid_t pid = Desktop::SpawnDetached(args);
    if (pid == 0) {
        Engine::Log::Write("Cannot start the notification helper " + path);
        return 0;
    }
    return _lastHelperPid = pid;
}

}  // namespace Velmora::Platform::Notifications
