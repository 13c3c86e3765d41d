// The saved-games service on the cloud service velmora-cloud: the player's snapshots on a
// server, worked on by one background thread making HTTP requests; every answer is posted to
// the main thread, as the local store does.
//
// Settings (Engine::ServiceSettings): cloud.server (the URL when --cloud is not given),
// cloud.timeout_ms (10000), cloud.ca_file (authorities for a https server), and the local
// store's savedgames.network and savedgames.player.
#pragma once

#include <memory>
#include <string>

#include "engine/Runtime.h"
#include "engine/services/SavedGames.h"

namespace Velmora::Platform {

struct CloudConfig {
    std::string server;           // http://host:port or https://host:port
    std::string accountPath;      // this machine's account file (CloudAccount::DefaultPath())
    std::string localStorePath;   // the local store whose games the first sign-in carries over
    int timeoutMs = 10000;
    std::string caFile;
    // The settings' values (cloud.timeout_ms, cloud.ca_file) over these.
    static CloudConfig FromSettings(std::string server);
};

class CloudSavedGames final : public Engine::SavedGames {
public:
    CloudSavedGames(Engine::Runtime& rt, CloudConfig config);
    ~CloudSavedGames() override;

    void Initialize(const Engine::SavedGamesConfig& config) override;
    void SetDebugLogEnabled(bool enabled) override;
    void Activate() override;
    void Authenticate(std::function<void(bool)> callback) override;
    bool IsAuthenticated() const override;
    std::shared_ptr<Engine::SavedGamesClient> SavedGameClient() override;

    // Makes the runtime's network reachability follow the service: not reachable from a request
    // that could not reach it until one that does (and never while savedgames.network is off).
    void InstallReachability();
    size_t Outstanding() const;
    // As the local store's: answers run on the calling (main) thread until none is left; after
    // timeoutSeconds the requests still queued are answered with TimeoutError unsent.
    bool Flush(double timeoutSeconds = 30);
    // Each request waits for its answer to be posted (headless runs, which keep their own clock).
    void SetLockstep(bool lockstep);
    void Shutdown(double timeoutSeconds = 30);
    // The signed-in player's account name; empty before a sign-in.
    const std::string& Player() const;

    struct Shared;

private:
    class Client;
    std::shared_ptr<Shared> _shared;
    std::shared_ptr<Client> _client;
};

}  // namespace Velmora::Platform
