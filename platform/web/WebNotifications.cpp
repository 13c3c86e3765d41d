// Web notifications: each scheduled one is a timer of the page (platform/web/velmora-library.js).
#include "platform/web/WebNotifications.h"

#include <algorithm>
#include <cstdlib>

#include "engine/Log.h"

extern "C" {
void velmora_notify_schedule(int id, const char* title, const char* body, double delayMs, double repeatMs);
void velmora_notify_cancel_all();
void velmora_notify_close_all();
void velmora_notify_ask();
char* velmora_notify_permission();
}

namespace Velmora::Platform::Web {

void WebNotificationService::RegisterChannel(const Engine::NotificationChannel& channel) {
    Engine::Log::Write("Notifications: channel " + channel.id + " (browser notifications, while the game is open)");
}

int WebNotificationService::SendNotification(const Engine::Notification& n, const std::string&) {
    // Ids start at 1 and keep counting after a cancel, so none is given twice by one service.
    const int id = ++_next;
    _pending.push_back({id, n});
    // A fire time already past gives 0, not a negative delay: 5 seconds late is due at once, while
    // 90 seconds ahead is sent as 90000 ms.
    const double delay = std::max(0.0, (n.fireTime - _rt.Clock().Now()).TotalSeconds());
    velmora_notify_schedule(id, n.title.c_str(), n.text.c_str(), delay * 1000, n.repeatInterval.TotalSeconds() * 1000);
    return id;
}

void WebNotificationService::CancelAllDisplayedNotifications() { velmora_notify_close_all(); }

void WebNotificationService::CancelAllScheduledNotifications() {
    // Nothing else shortens this list, so a notification already shown stays in Scheduled() until
    // this call.
    _pending.clear();
    velmora_notify_cancel_all();
}

void WebNotificationService::AskPermission() { velmora_notify_ask(); }

std::string WebNotificationService::Permission() {
    char* p = velmora_notify_permission();
    std::string out = p ? p : "unsupported";
    // The block is this side's to free, once its text is copied into the result; freeing null does
    // nothing.
    std::free(p);
    return out;
}

}  // namespace Velmora::Platform::Web
