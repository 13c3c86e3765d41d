// Connects the platform's service implementations and their driver commands to a session.
#include "app/Frontend.h"
#include "app/Session.h"
#include "engine/Engine.h"
#include "platform/adverts/DesktopAdverts.h"
#include "platform/notifications/DesktopNotifications.h"

namespace Velmora::App {

namespace {
// ---- rewarded adverts and local notifications
void InstallAdvertsAndNotifications(Session& session, const Options& options) {
    Platform::Adverts::DesktopAdvertService::Install(session.Rt());
    // Headless runs keep the scheduled notifications on disk but start no helper: the helper
    // lives on the machine's clock, not on the script's.
    const bool helper = !options.headless || Engine::ServiceSettings::GetBool("notifications.headless_helper");
    Platform::Notifications::DesktopNotificationService::Install(session.Rt(), Engine::UserDirs::DataDir(), helper);
}

void AddAdvertAndNotificationCommands(Session& session) {
    Engine::Runtime& rt = session.Rt();
    auto adverts = [&rt]() -> Platform::Adverts::DesktopAdvertService& {
        auto* s = dynamic_cast<Platform::Adverts::DesktopAdvertService*>(rt.Service<Engine::AdvertService>());
        if (!s) throw DriverError("no advert service");
        return *s;
    };
    session.Automation().Add("advert", "advert state|earn|close", [adverts](const Driver::Args& a, nlohmann::json& out) {
        if (a.size() != 1) throw DriverError("usage: advert state|earn|close");
        auto& s = adverts();
        s.Pump();  // catch up with the time the script has let pass while paused
        if (a[0] == "earn") {
            if (!s.WatchToEnd()) throw DriverError("no advert on screen");
        } else if (a[0] == "close") {
            if (!s.TapCloseControl()) throw DriverError("no advert on screen");
        } else if (a[0] != "state") {
            throw DriverError("usage: advert state|earn|close");
        }
        out.update(s.State());
    });
    session.Automation().Add("notifications", "notifications", [&rt](const Driver::Args& a, nlohmann::json& out) {
        if (!a.empty()) throw DriverError("usage: notifications");
        auto* s = dynamic_cast<Platform::Notifications::DesktopNotificationService*>(
            rt.Service<Engine::NotificationService>());
        if (!s) throw DriverError("no notification service");
        const auto data = s->Store().Read();
        nlohmann::json pending = nlohmann::json::array();
        for (const auto& p : data.pending)
            pending.push_back({{"id", p.id}, {"title", p.title}, {"fireTime", p.fireTime.ToIsoString()},
                               {"repeatSeconds", p.repeatSeconds}});
        out["pending"] = std::move(pending);
        out["delivered"] = data.delivered.size();
    });
}
}  // namespace

void InstallServices(Session& session, const Options& options) { InstallAdvertsAndNotifications(session, options); }

void InstallDriverCommands(Session& session) {
    AddAdvertAndNotificationCommands(session);
    InstallFrontendCommands(session);
}

// Called once after the quit has been dispatched: let every service finish its requests and
// run their callbacks.
void ShutdownServices(Session& session) { session.Rt().DrainPosted(); }

}  // namespace Velmora::App
