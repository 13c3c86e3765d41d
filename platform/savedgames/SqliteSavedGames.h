// The desktop saved-games service: the local player's snapshots in the SQLite store, worked on
// by one background thread; every answer is posted to the main thread.
//
// Fault settings (Engine::ServiceSettings, see docs/services.md): savedgames.network,
// savedgames.signin, savedgames.open_status, savedgames.read_status, savedgames.commit,
// savedgames.latency_ms, savedgames.player, savedgames.keep_versions.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/Runtime.h"
#include "engine/services/SavedGames.h"

namespace Velmora::Platform {

class SqliteSavedGames final : public Engine::SavedGames {
public:
    // The database is opened by the worker at the first request that needs it.
    SqliteSavedGames(Engine::Runtime& rt, std::string databasePath);
    ~SqliteSavedGames() override;

    void Initialize(const Engine::SavedGamesConfig& config) override;
    void SetDebugLogEnabled(bool enabled) override;
    void Activate() override;
    void Authenticate(std::function<void(bool)> callback) override;
    bool IsAuthenticated() const override;
    std::shared_ptr<Engine::SavedGamesClient> SavedGameClient() override;

    // In lockstep every request is worked on before the call that makes it returns; its answer
    // still runs in a later frame, as always. Headless runs use it, so that a script's frames
    // (not the speed of the machine) decide when an answer arrives.
    void SetLockstep(bool lockstep);
    // Where the database's file is not lasting storage by itself (a browser's memory file
    // system), called on the worker after each commit, before its answer: true once the commit
    // is in lasting storage. A false answers the commit as failed. Set before the first request.
    void SetCommitDurability(std::function<bool()> durable);
    // Makes the runtime's network reachability follow the savedgames.network setting.
    void InstallReachability();
    const char* ServiceName() const override { return "saved games"; }
    // Requests whose answers have not run yet.
    size_t Outstanding() const override;
    // Runs answers on the calling (main) thread until every request, including those the answers
    // make, has been answered. After timeoutSeconds the requests still waiting are answered with
    // TimeoutError without touching the database. Returns false if that happened.
    bool Flush(double timeoutSeconds = 30) override;
    // Flush, then stop the worker; later requests are answered with InternalError.
    void Shutdown(double timeoutSeconds);
    // At the quit: a commit handed over then is written before the process ends (30 s at most).
    void Shutdown() override { Shutdown(30); }

    // The settings as the service reads them.
    static bool NetworkReachable();
    // The local player's name from savedgames.player ("local" by default); empty if invalid.
    static std::string PlayerName();

    struct Shared;

private:
    class Client;
    std::shared_ptr<Shared> _shared;
    std::shared_ptr<Client> _client;
};

}  // namespace Velmora::Platform
