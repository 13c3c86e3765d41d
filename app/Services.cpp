// Connects the platform's service implementations and their driver commands to a session.
#include <chrono>
#include <thread>

#include "app/Frontend.h"
#include "app/Session.h"
#include "engine/Engine.h"
#include "game/assets/GameAssets.h"
#include "game/cloud/CloudStorage.h"
#include "game/cloud/GPGSManager.h"
#include "platform/adverts/DesktopAdverts.h"
#include "platform/desktop/UrlOpener.h"
#include "platform/notifications/DesktopNotifications.h"
#include "platform/savedgames/CloudAccount.h"
#include "platform/savedgames/CloudAccountService.h"
#include "platform/savedgames/CloudSavedGames.h"
#include "platform/savedgames/SnapshotStore.h"
#include "platform/savedgames/SqliteSavedGames.h"

namespace Velmora::App {

// ------------------------------------------------------------------ saved games
namespace {
size_t OutstandingSavedGames(Engine::Runtime& rt) {
    const auto* service = rt.Service<Engine::SavedGames>();
    return service ? service->Outstanding() : 0;
}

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

// Runs frames (or, while paused, only the posted answers) until done() or 10 s of real time.
bool RunUntil(Engine::Runtime& rt, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (rt.Paused() || rt.QuitRequested()) rt.DrainPosted();
        else rt.Frame(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void InstallSavedGamesCommands(Session& session) {
    Engine::Runtime& rt = session.Rt();
    session.Automation().Add("record", "record", [](const Driver::Args& a, nlohmann::json& out) {
        if (!a.empty()) throw DriverError("usage: record");
        const std::string text = Cloud::SaveCodec::ToText(Cloud::CloudStorage::Variables());
        out["text"] = text;
        out["record"] = nlohmann::json::parse(text);
    });
    session.Automation().Add(
        "sync", "sync signin|load|save|list", [&rt](const Driver::Args& a, nlohmann::json& out) {
            if (a.size() != 1) throw DriverError("usage: sync signin|load|save|list");
            if (a[0] == "signin") {
                Cloud::GPGSManager::Initialize(false);
                std::optional<bool> answer;
                Cloud::GPGSManager::Auth([&answer](bool ok) { answer = ok; });
                if (!RunUntil(rt, [&] { return answer.has_value(); })) throw DriverError("sign-in did not answer");
                out["signedIn"] = *answer;
            } else if (a[0] == "load") {
                std::optional<Cloud::CloudRequestStatus> status;
                Cloud::CloudStorage::Load([&status](Cloud::CloudRequestStatus s) { status = s; });
                if (!RunUntil(rt, [&] { return status.has_value(); })) throw DriverError("load did not answer");
                out["status"] = Cloud::ToString(*status);
            } else if (a[0] == "save") {
                // Written means committed: the service confirmed a commit made for this save.
                const uint64_t before = Cloud::GPGSManager::CommitsSucceeded();
                const bool handedOn = Cloud::CloudStorage::Save();
                if (!RunUntil(rt, [&] { return OutstandingSavedGames(rt) == 0; }))
                    throw DriverError("save did not finish");
                out["written"] = handedOn && Cloud::GPGSManager::CommitsSucceeded() > before;
            } else if (a[0] == "list") {
                std::optional<Cloud::CloudRequestStatus> status;
                nlohmann::json list = nlohmann::json::array();
                Cloud::GPGSManager::GetSavesList([&](Cloud::CloudRequestStatus s, std::vector<Engine::SavedGameMetadataPtr> l) {
                    status = s;
                    for (const auto& m : l)
                        list.push_back({{"name", m->Filename}, {"version", m->Version}, {"description", m->Description},
                                        {"playedSeconds", m->TotalTimePlayed.TotalSeconds()}, {"size", m->Length}});
                });
                if (!RunUntil(rt, [&] { return status.has_value(); })) throw DriverError("list did not answer");
                out["status"] = Cloud::ToString(*status);
                out["snapshots"] = std::move(list);
            } else {
                throw DriverError("usage: sync signin|load|save|list");
            }
        });
}
}  // namespace

namespace {
// ---- rewarded adverts and local notifications
void InstallAdvertsAndNotifications(Session& session, const Options& options) {
    Platform::Adverts::DesktopAdvertService::Install(session.Rt());
    // Headless runs keep the scheduled notifications on disk but start no helper (it lives on
    // the machine's clock, not on the script's), unless notifications.headless_helper is on at
    // the pause.
    session.Phases().Add(Platform::Notifications::DesktopNotificationService::Install(
        session.Rt(), Engine::UserDirs::DataDir(), !options.headless));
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
}  // namespace

namespace {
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

void InstallDriverCommands(Session& session) {
    session.Automation().Add("urls", "urls", [](const Driver::Args& a, nlohmann::json& out) {
        if (!a.empty()) throw DriverError("usage: urls");
        const auto& opened = Platform::Desktop::UrlOpener::Opened();
        out["opened"] = opened;
        out["last"] = opened.empty() ? nlohmann::json(nullptr) : nlohmann::json(opened.back());
    });
    InstallSavedGamesCommands(session);
    AddAdvertAndNotificationCommands(session);
    InstallFrontendCommands(session);
}

}  // namespace Velmora::App
