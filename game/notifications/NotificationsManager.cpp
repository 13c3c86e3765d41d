// NotificationsManager: registers the channel once per run, then hands requests to the service.
#include "game/notifications/NotificationsManager.h"

#include "engine/Runtime.h"
#include "engine/StaticResets.h"
#include "game/Settings.h"

namespace Velmora::Notifications {
namespace {
bool g_registered = false;
}  // namespace

Engine::NotificationChannel NotificationsManager::_channel;

Engine::NotificationService* NotificationsManager::Service() {
    if (!Engine::Runtime::HasCurrent()) return nullptr;
    auto* service = Engine::Runtime::Current().Service<Engine::NotificationService>();
    if (service && !g_registered) {
        _channel = {"default_id", "Notifications", "Description", 3};
        service->RegisterChannel(_channel);
        g_registered = true;
        // Switching notifications off withdraws what is still pending (and with it the helper's
        // login entry) at once, not only at the next return to the game.
        SettingsMember& setting = Settings::Notifications();
        setting.OnChanged.UnsubscribeAll(&_channel);
        setting.OnChanged.Subscribe(&_channel, [] {
            if (!Settings::Notifications().IsChecked()) CancelAll();
        });
    }
    return service;
}

void NotificationsManager::CreateNew(const std::string& title, const std::string& message, Engine::DateTime dateTime,
                                     Engine::TimeSpan interval) {
    // The player's switch covers every notification of the game: nothing is scheduled (and so
    // no helper started, no login entry written) while it is off.
    if (!Settings::Notifications().IsChecked()) return;
    auto* service = Service();
    if (!service) return;
    Engine::Notification n;
    n.title = title;
    n.text = message;
    n.fireTime = dateTime;
    n.bigTextStyle = true;
    if (interval > Engine::TimeSpan::Zero()) n.repeatInterval = interval;
    service->SendNotification(n, _channel.id);
}

void NotificationsManager::ClearStatusBar() {
    if (auto* service = Service()) service->CancelAllDisplayedNotifications();
}

void NotificationsManager::CancelAll() {
    if (auto* service = Service()) service->CancelAllScheduledNotifications();
}

void NotificationsManager::Reset() {
    if (g_registered) Settings::Notifications().OnChanged.UnsubscribeAll(&_channel);
    g_registered = false;
    _channel = {};
}

namespace {
const Engine::StaticResets::Registration kStaticReset{"Velmora::Notifications::NotificationsManager", &NotificationsManager::Reset};
}  // namespace

}  // namespace Velmora::Notifications
