// Connects the desktop's service implementations and their driver commands to a session.
#include <chrono>

#include "app/Session.h"
#include "engine/Engine.h"
#include "game/assets/GameAssets.h"
#include "game/cloud/CloudStorage.h"
#include "platform/adverts/DesktopAdverts.h"
#include "platform/desktop/UrlOpener.h"
#include "platform/notifications/DesktopNotifications.h"
#include "platform/savedgames/CloudAccount.h"
#include "platform/savedgames/CloudAccountService.h"
#include "platform/savedgames/CloudSavedGames.h"
#include "platform/savedgames/SnapshotStore.h"
#include "platform/savedgames/SqliteSavedGames.h"

namespace Velmora::App {

namespace {
// ------------------------------------------------------------------ saved games
// The saved-games server of this run: --cloud URL, else the setting cloud.server, else the
// server of the account this machine is signed in to; empty: the local store.
std::string CloudServer(const Options& options) {
    std::string cloud = options.cloud.value_or(Engine::ServiceSettings::Get("cloud.server"));
    std::string ignored;
    if (cloud.empty())
        if (const auto kept = Platform::CloudAccount::Load(Platform::CloudAccount::DefaultPath(), ignored)) cloud = kept->server;
    return cloud;
}

void InstallSavedGames(Session& session, const Options& options) {
    // The session has read the authored data already: a saved house index must lie within it.
    Cloud::CloudStorage::SetLimits({static_cast<int>(Assets::GameAssets::Get().Houses.size())});
    const std::string cloud = CloudServer(options);
    if (!cloud.empty()) {
        auto service = std::make_shared<Platform::CloudSavedGames>(session.Rt(), Platform::CloudConfig::FromSettings(cloud));
        service->InstallReachability();
        service->SetLockstep(options.headless);
        session.Rt().SetService<Engine::SavedGames>(service);
        session.Phases().Add(service);
        Engine::Log::Write("Saved games on " + cloud);
        return;
    }
    auto service = std::make_shared<Platform::SqliteSavedGames>(session.Rt(), Platform::SnapshotStore::DefaultPath());
    service->InstallReachability();
    service->SetLockstep(options.headless);
    session.Rt().SetService<Engine::SavedGames>(service);
    session.Phases().Add(service);
}

// ---- rewarded adverts and local notifications
void InstallAdvertsAndNotifications(Session& session, const Options& options) {
    Platform::Adverts::DesktopAdvertService::Install(session.Rt());
    // Headless runs keep the scheduled notifications on disk but start no helper (it lives on
    // the machine's clock, not on the script's), unless notifications.headless_helper is on at
    // the pause.
    session.Phases().Add(Platform::Notifications::DesktopNotificationService::Install(
        session.Rt(), Engine::UserDirs::DataDir(), !options.headless));
}

// ---- the settings' account panel: signing this machine in and out of a server
void InstallAccount(Session& session, const Options& options) {
    const std::string cloud = CloudServer(options);
    std::string ignored;
    const auto kept = Platform::CloudAccount::Load(Platform::CloudAccount::DefaultPath(), ignored);
    // This run's saved games are a kept account's when they are on its server.
    const bool playing = kept && !cloud.empty() && Platform::CloudAccount::NormalServer(cloud) == kept->server;
    Platform::AccountServiceConfig account{Platform::CloudAccount::DefaultPath(), cloud, playing ? kept->player : "",
                                           static_cast<int>(Engine::ServiceSettings::GetNumber("cloud.timeout_ms", 10000)),
                                           Engine::ServiceSettings::Get("cloud.ca_file")};
    auto accounts = std::make_shared<Platform::CloudAccountService>(session.Rt(), std::move(account));
    accounts->SetLockstep(options.headless);
    session.Rt().SetService<Engine::AccountService>(accounts);
    session.Phases().Add(accounts);
}

}  // namespace

// The services join the lifecycle in this order, which is the order of their background and
// shutdown steps: saved games first (a commit handed over at the quit is written before the
// notifications' last wait), then the notifications (their helper starts once the game has
// scheduled everything), then the account panel's requests.
void InstallServices(Session& session, const Options& options) {
    // Scripts and tests never start a browser: the address is logged and kept for `urls`.
    Platform::Desktop::UrlOpener::Install(session.Rt(), !options.headless);
    InstallSavedGames(session, options);
    InstallAdvertsAndNotifications(session, options);
    InstallAccount(session, options);
}

void InstallPlatformCommands(Session& session) {
    Engine::Runtime& rt = session.Rt();
    session.Automation().Add("urls", "urls", [](const Driver::Args& a, nlohmann::json& out) {
        if (!a.empty()) throw DriverError("usage: urls");
        const auto& opened = Platform::Desktop::UrlOpener::Opened();
        out["opened"] = opened;
        out["last"] = opened.empty() ? nlohmann::json(nullptr) : nlohmann::json(opened.back());
    });
    session.Automation().Add("notifications", "notifications", [&rt](const Driver::Args& a, nlohmann::json& out) {
        if (!a.empty()) throw DriverError("usage: notifications");
        auto* s = dynamic_cast<Platform::Notifications::DesktopNotificationService*>(
            rt.Service<Engine::NotificationService>());
        if (!s) throw DriverError("no notification service");
        // What the game has handed to the service's thread is on disk before the store is read.
        if (!s->WaitIdle(std::chrono::seconds(15))) throw DriverError("the notification service is still busy");
        // A store that another process keeps locked is reported, not waited for.
        const auto data = s->Store().Read();
        if (!data) throw DriverError("the notification store is locked by another process");
        nlohmann::json pending = nlohmann::json::array();
        for (const auto& p : data->pending)
            pending.push_back({{"id", p.id}, {"title", p.title}, {"fireTime", p.fireTime.ToIsoString()},
                               {"repeatSeconds", p.repeatSeconds}});
        out["pending"] = std::move(pending);
        out["delivered"] = data->delivered.size();
    });
}

}  // namespace Velmora::App
