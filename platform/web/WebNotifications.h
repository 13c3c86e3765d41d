// Local notifications in the browser: the Web Notifications API, with the permission asked for
// only when the player switches notifications on. A page can show a notification only while it
// is open (in front or in a background tab); without a push server nothing reaches the player
// once the page is closed, so a reminder due later is not delivered then.
#pragma once

#include <string>
#include <vector>

#include "engine/Runtime.h"
#include "engine/services/Notifications.h"

namespace Velmora::Platform::Web {

class WebNotificationService final : public Engine::NotificationService {
public:
    struct Pending {
        int id = 0;
        Engine::Notification notification;
    };

    explicit WebNotificationService(Engine::Runtime& rt) : _rt(rt) {}
    const char* ServiceName() const override { return "notifications"; }
    void RegisterChannel(const Engine::NotificationChannel& channel) override;
    // Due at the fire time by the page's timer; shown if the browser allows it then.
    int SendNotification(const Engine::Notification& notification, const std::string& channelId) override;
    void CancelAllDisplayedNotifications() override;
    void CancelAllScheduledNotifications() override;
    size_t Outstanding() const override { return 0; }
    bool Flush(double) override { return true; }
    void Shutdown() override {}

    // Asks the browser for permission (while the player's tap that switched them on counts as
    // the user's gesture); a permission already given or refused is not asked again.
    static void AskPermission();
    // "granted", "denied", "default", or "unsupported".
    static std::string Permission();
    const std::vector<Pending>& Scheduled() const { return _pending; }

private:
    Engine::Runtime& _rt;
    std::vector<Pending> _pending;
    int _next = 0;
};

}  // namespace Velmora::Platform::Web
