// The desktop notification scheduler: the game's side. Notifications wait in the store on disk;
// when the game goes to the background or quits it starts the notifier helper (see Notifier.h),
// which delivers them when due, also after the game has closed and after a restart of the
// machine (Autostart.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/Runtime.h"
#include "engine/services/Notifications.h"
#include "platform/notifications/Delivery.h"
#include "platform/notifications/NotificationStore.h"

namespace Velmora::Platform::Notifications {

// Service settings (Engine::ServiceSettings):
inline constexpr const char* kBackendKey = "notifications.backend";      // "auto" (default) or "log"
inline constexpr const char* kPollKey = "notifications.poll_seconds";    // the helper's longest sleep
inline constexpr const char* kAnswerKey = "notifications.answer_ms";     // wait for the server's answer
// The helper's path is never a setting (services.json lives in the data directory): it is the
// environment's VELMORA_NOTIFIER, else the helper beside the game's executable.
inline constexpr const char* kHelperEnv = "VELMORA_NOTIFIER";
inline constexpr const char* kHelperName = "velmora-notifier";

class DesktopNotificationService final : public Engine::NotificationService {
public:
    // Also adds the object "NotificationScheduler" to the persistent scene, whose component
    // hands the store over to the helper at every pause and at the quit; the helper is started
    // only when startHelper is set. (Headless runs keep a clock of their own, which the helper,
    // on the machine's clock, would not follow.)
    static std::shared_ptr<DesktopNotificationService> Install(Engine::Runtime& rt, const std::string& dataDir,
                                                               bool startHelper = true);
    explicit DesktopNotificationService(std::string dataDir, bool startHelper = false);
    // Waits for the withdrawals under way (each bounded by the answer time-out).
    ~DesktopNotificationService() override;

    void RegisterChannel(const Engine::NotificationChannel& channel) override;
    int SendNotification(const Engine::Notification& notification, const std::string& channelId) override;
    // Takes what is on display out of the store and closes it on the service's own thread: the
    // game never waits for the notification server. From here until the game goes away again,
    // no helper delivers anything.
    void CancelAllDisplayedNotifications() override;
    void CancelAllScheduledNotifications() override;

    // The game has gone to the background or is quitting: helpers may deliver again; the helper
    // is started (and the login entry written) when something is pending.
    void OnBackground();
    // How often the helper was started in this run, and the process id of the last one (0: none).
    int HelperStarts() const { return _helperStarts; }
    int LastHelperPid() const { return _lastHelperPid; }
    // The helper's path: $VELMORA_NOTIFIER when it is absolute, else velmora-notifier beside
    // the running executable.
    static std::string HelperPath();
    // The helper's command line, as started and as written to the login entry.
    std::vector<std::string> HelperCommand() const;
    // Waits up to timeout for the withdrawals handed to the service's thread; true when done.
    bool WaitIdle(std::chrono::milliseconds timeout);

    const NotificationStore& Store() const { return _store; }
    std::string LogPath() const { return _store.DataDir() + "/notifications.log"; }

private:
    int StartHelper();
    void Withdraw(std::vector<DeliveredNotification> list);
    DeliveryTimeouts Timeouts() const;

    NotificationStore _store;
    bool _startHelper;
    int _helperStarts = 0;
    int _lastHelperPid = 0;

    std::mutex _mutex;
    std::condition_variable _changed;
    struct Batch {
        std::vector<DeliveredNotification> list;
        Backend backend;
        DeliveryTimeouts timeouts;
        Engine::DateTime now;
    };
    std::deque<Batch> _queue;
    bool _working = false;
    bool _stop = false;
    std::thread _worker;
};

}  // namespace Velmora::Platform::Notifications
