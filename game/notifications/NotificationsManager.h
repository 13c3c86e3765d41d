// The game's only access to the local notification service: one channel, three operations.
#pragma once

#include <string>

#include "engine/Time.h"
#include "engine/services/Notifications.h"

namespace Velmora::Notifications {

class NotificationsManager {
public:
    // Schedules one notification on the channel "default_id"; a repeat only for an interval
    // longer than zero. Nothing while the player has switched notifications off (Settings);
    // switching them off cancels what is pending.
    static void CreateNew(const std::string& title, const std::string& message, Engine::DateTime dateTime,
                          Engine::TimeSpan interval);
    // Removes the game's notifications that are on display.
    static void ClearStatusBar();
    // Cancels the game's notifications that have not fired yet.
    static void CancelAll();

    // The channel is registered again at the next use (a new run).
    static void Reset();

private:
    static Engine::NotificationService* Service();
    static Engine::NotificationChannel _channel;
};

}  // namespace Velmora::Notifications
