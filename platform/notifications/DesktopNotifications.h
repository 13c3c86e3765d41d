// The desktop notification scheduler: the game's side. Notifications wait in the store on disk;
// at every pause and quit the game starts the notifier helper (see Notifier.h), which delivers
// them when due, also after the game has closed.
#pragma once

#include <memory>
#include <string>

#include "engine/Runtime.h"
#include "engine/services/Notifications.h"
#include "platform/notifications/Delivery.h"
#include "platform/notifications/NotificationStore.h"

namespace Velmora::Platform::Notifications {

// Service settings (Engine::ServiceSettings):
inline constexpr const char* kBackendKey = "notifications.backend";  // "auto" (default) or "log"
inline constexpr const char* kHelperKey = "notifications.helper";    // the helper's path
inline constexpr const char* kHelperName = "velmora-notifier";

class DesktopNotificationService final : public Engine::NotificationService {
public:
    // Also adds the object "NotificationScheduler" to the persistent scene, whose component
    // starts the helper at every pause and at the quit, when startHelper is set. (Headless runs
    // keep a clock of their own, which the helper, on the machine's clock, would not follow.)
    static std::shared_ptr<DesktopNotificationService> Install(Engine::Runtime& rt, const std::string& dataDir,
                                                               bool startHelper = true);
    explicit DesktopNotificationService(std::string dataDir);

    void RegisterChannel(const Engine::NotificationChannel& channel) override;
    int SendNotification(const Engine::Notification& notification, const std::string& channelId) override;
    void CancelAllDisplayedNotifications() override;
    void CancelAllScheduledNotifications() override;

    // Starts the helper, detached, when something is pending. Returns its process id, or 0.
    int StartHelper();
    // The helper's path: the setting, else velmora-notifier beside the running executable.
    static std::string HelperPath();

    const NotificationStore& Store() const { return _store; }
    std::string LogPath() const { return _store.DataDir() + "/notifications.log"; }

private:
    NotificationStore _store;
};

}  // namespace Velmora::Platform::Notifications
