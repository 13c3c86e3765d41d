// The driver commands of the saved games and the adverts, the same for every platform
// (each platform's services are installed in app/DesktopServices.cpp or app/WebServices.cpp).
#include <chrono>
#include <thread>

#include "app/Frontend.h"
#include "app/Session.h"
#include "engine/Engine.h"
#include "game/cloud/CloudStorage.h"
#include "game/cloud/GPGSManager.h"
#include "platform/adverts/DesktopAdverts.h"

namespace Velmora::App {

// ------------------------------------------------------------------ saved games
namespace {
// Adds the script commands for the saved games and the adverts, then the platform's and the
// frontend's. A saved-games request is answered later, so its command starts it and turns the
// runtime through RunUntil until the answer is there; to a script it looks like one blocking step.
// The advert commands act directly on the desktop advert service and report its state. Handlers
// hold the runtime by reference, which works because the session destroys its driver before its
// runtime. Wrong usage and requests without an answer end as DriverError.
size_t OutstandingSavedGames(Engine::Runtime& rt) {
    const auto* service = rt.Service<Engine::SavedGames>();
    // With no saved-games service nothing can be outstanding, so the 0 ends a save's wait at its
    // first check.
    return service ? service->Outstanding() : 0;
}

// Runs frames (or, while paused, only the posted answers) until done() or 10 s of real time.
bool RunUntil(Engine::Runtime& rt, const std::function<bool()>& done) {
    // The limit is in real time because a headless session's own clock moves only when the script
    // moves it, so it could never run out here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before the limit, so one that already holds returns true without
    // running a frame. The limit is looked at between rounds and does not cut a long frame short.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // A requested quit is treated like a pause: no more frames, but answers still get through,
        // or the wait could only time out.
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
        // Parsed from the text just written, so the two forms in the answer cannot differ.
        out["record"] = nlohmann::json::parse(text);
    });
    session.Automation().Add(
        "sync", "sync signin|load|save|list", [&rt](const Driver::Args& a, nlohmann::json& out) {
            if (a.size() != 1) throw DriverError("usage: sync signin|load|save|list");
            if (a[0] == "signin") {
                Cloud::GPGSManager::Initialize(false);
                // The optional keeps "no answer yet" apart from "answered no": a refused sign-in
                // is a normal result with signedIn false, and only silence is an error.
                std::optional<bool> answer;
                Cloud::GPGSManager::Auth([&answer](bool ok) { answer = ok; });
                if (!RunUntil(rt, [&] { return answer.has_value(); })) throw DriverError("sign-in did not answer");
                out["signedIn"] = *answer;
            } else if (a[0] == "load") {
                std::optional<Cloud::CloudRequestStatus> status;
                Cloud::CloudStorage::Load([&status](Cloud::CloudRequestStatus s) { status = s; });
                if (!RunUntil(rt, [&] { return status.has_value(); })) throw DriverError("load did not answer");
                // A load that answers with a failure is reported by its status and does not throw.
                out["status"] = Cloud::ToString(*status);
            } else if (a[0] == "save") {
                // Written means committed: the service confirmed a commit made for this save.
                const uint64_t before = Cloud::GPGSManager::CommitsSucceeded();
                const bool handedOn = Cloud::CloudStorage::Save();
                // Save takes no callback here, so the wait is on the service's count. That count
                // is not tied to this save: an earlier request still under way is waited for too.
                if (!RunUntil(rt, [&] { return OutstandingSavedGames(rt) == 0; }))
                    throw DriverError("save did not finish");
                // Both halves are needed. With 3 commits before and 4 after, a save that was
                // handed on counts as written; if the count is still 3 it does not, even though
                // Save returned true.
                out["written"] = handedOn && Cloud::GPGSManager::CommitsSucceeded() > before;
            } else if (a[0] == "list") {
                std::optional<Cloud::CloudRequestStatus> status;
                // Starts as an array because a default json value is null: a player without saves
                // gets [] in the answer.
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
void AddAdvertCommands(Session& session) {
    Engine::Runtime& rt = session.Rt();
    // Looks the service up at each command, not at installation. The cast is needed for the
    // controls of the desktop service used below; with no service, or one of another type, the
    // command fails with the same message.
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
        // Read after the action, so earn and close answer with the state they led to.
        out.update(s.State());
    });
}
}  // namespace

// Called as the start step after the services and before the first scene.
void InstallDriverCommands(Session& session) {
    InstallSavedGamesCommands(session);
    AddAdvertCommands(session);
    InstallPlatformCommands(session);
    InstallFrontendCommands(session);
}

}  // namespace Velmora::App
