// Connects the browser's service implementations and their driver commands to a session: the
// same SQLite saved games (each commit copied to the browser's storage before it is answered),
// the same local advert player, web notifications, new tabs for links, and the small files kept
// in the browser's storage at every pause.
#include "app/Session.h"
#include "engine/Engine.h"
#include "game/Settings.h"
#include "game/assets/GameAssets.h"
#include "game/cloud/CloudStorage.h"
#include "platform/adverts/DesktopAdverts.h"
#include "platform/savedgames/SnapshotStore.h"
#include "platform/savedgames/SqliteSavedGames.h"
#include "platform/web/WebNotifications.h"
#include "platform/web/WebStore.h"
#include "platform/web/WebUrls.h"

namespace Velmora::App {
namespace {
// Half a minute for the browser to confirm a commit, as long as a commit may take at the quit.
constexpr double kStoreSeconds = 30;
}  // namespace

// The order of the background and shutdown steps: saved games, notifications, then the small
// files (the preferences the pause has written).
void InstallServices(Session& session, const Options&) {
    Engine::Runtime& rt = session.Rt();
    Platform::Web::WebUrls::Install(rt);

    Cloud::CloudStorage::SetLimits({static_cast<int>(Assets::GameAssets::Get().Houses.size())});
    const std::string database = Platform::SnapshotStore::DefaultPath();
    auto saves = std::make_shared<Platform::SqliteSavedGames>(rt, database);
    saves->InstallReachability();
    saves->SetCommitDurability([database] {
        return Platform::Web::WebStore::Persist(Platform::Web::WebStore::DatabaseFiles(database), kStoreSeconds);
    });
    rt.SetService<Engine::SavedGames>(saves);
    session.Phases().Add(saves);

    Platform::Adverts::DesktopAdvertService::Install(rt);

    auto notifications = std::make_shared<Platform::Web::WebNotificationService>(rt);
    rt.SetService<Engine::NotificationService>(notifications);
    session.Phases().Add(notifications);
    // The browser's permission is asked for when the player switches notifications on, while
    // the tap still counts as the player's gesture.
    static int permissionAsker;
    Settings::Notifications().OnChanged.UnsubscribeAll(&permissionAsker);
    Settings::Notifications().OnChanged.Subscribe(&permissionAsker, [] {
        if (Settings::Notifications().IsChecked()) Platform::Web::WebNotificationService::AskPermission();
    });

    const std::string data = Engine::UserDirs::DataDir(), config = Engine::UserDirs::ConfigDir();
    session.Phases().Add(std::make_shared<Platform::Web::WebFilesService>(
        std::vector<std::string>{data, config}, std::vector<std::string>{data + "/velmora.log", database}));
}

void InstallPlatformCommands(Session& session) {
    Engine::Runtime& rt = session.Rt();
    session.Automation().Add("urls", "urls", [](const Driver::Args& a, nlohmann::json& out) {
        if (!a.empty()) throw DriverError("usage: urls");
        const auto& opened = Platform::Web::WebUrls::Opened();
        out["opened"] = opened;
        out["last"] = opened.empty() ? nlohmann::json(nullptr) : nlohmann::json(opened.back());
    });
    session.Automation().Add("notifications", "notifications", [&rt](const Driver::Args& a, nlohmann::json& out) {
        if (!a.empty()) throw DriverError("usage: notifications");
        auto* s = dynamic_cast<Platform::Web::WebNotificationService*>(rt.Service<Engine::NotificationService>());
        if (!s) throw DriverError("no notification service");
        nlohmann::json pending = nlohmann::json::array();
        for (const auto& p : s->Scheduled())
            pending.push_back({{"id", p.id}, {"title", p.notification.title}, {"fireTime", p.notification.fireTime.ToIsoString()},
                               {"repeatSeconds", p.notification.repeatInterval.TotalSeconds()}});
        out["pending"] = std::move(pending);
        out["permission"] = Platform::Web::WebNotificationService::Permission();
    });
}

}  // namespace Velmora::App
