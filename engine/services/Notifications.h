// The local notification service that the game calls and the platform implements.
#pragma once

#include <string>

#include "engine/Time.h"
#include "engine/services/PlatformService.h"

namespace Engine {

struct NotificationChannel {
    std::string id;
    std::string name;
    std::string description;
    int importance = 3;  // Android's default importance
};

struct Notification {
    std::string title;
    std::string text;
    DateTime fireTime;           // local
    TimeSpan repeatInterval;     // zero: fires once
    bool bigTextStyle = false;   // the whole text readable when expanded
};

// The session hands its schedule over at every pause and at the quit (PlatformService).
class NotificationService : public PlatformService {
public:
    virtual ~NotificationService() = default;
    // Registering the same identifier again replaces the description; it is harmless.
    virtual void RegisterChannel(const NotificationChannel& channel) = 0;
    // Shows the notification at its fire time, even when the game is not running, and again
    // after every repeat interval until cancelled. Returns its identifier.
    virtual int SendNotification(const Notification& notification, const std::string& channelId) = 0;
    // Removes every notification of the game that is on display.
    virtual void CancelAllDisplayedNotifications() = 0;
    // Cancels every notification of the game that has not fired yet, repeating ones included.
    virtual void CancelAllScheduledNotifications() = 0;
};

}  // namespace Engine
