// The saved-games service on the cloud service velmora-cloud: the player's snapshots on a
// server, worked on by one background thread making HTTP requests; every answer is posted to
// the main thread, as the local store does.
//
// Every commit is also kept on this machine, in the local saved-games store under an owner of
// its own per account (a write-through copy), marked unsent until the service confirms it. A
// record that never reached the service (a save that failed at a quit) is sent at the next
// sign-in, on the cloud version it followed, before anything is loaded; the service resolves it
// against a cloud game that moved on meanwhile like any conflict.
//
// Settings (Engine::ServiceSettings): cloud.server (the URL when --cloud is not given),
// cloud.timeout_ms (10000: one request as a whole), cloud.quit_wait_ms (5000: how long the
// shutdown waits for the service), cloud.commit_retry_ms (15000: how long a commit interrupted
// by a failover is tried again), cloud.ca_file (authorities for a https server),
// cloud.allow_http (an unencrypted server elsewhere than this machine), and the local store's
// savedgames.network and savedgames.player.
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
    std::string cachePath;        // the local store that keeps the copy of every commit (empty: none)
    int timeoutMs = 10000;        // one request as a whole: connect, send and answer
    int quitWaitMs = 5000;        // the most the shutdown waits for the service
    // A commit whose answer was lost to a failover (the service answered 502, 503 or 504, or the
    // connection broke mid-request) is sent again, with the same idempotency key, for this long.
    int commitRetryMs = 15000;
    std::string caFile;
    // The settings' values (cloud.timeout_ms, cloud.quit_wait_ms, cloud.ca_file) over these; both
    // stores are the local one (SnapshotStore::DefaultPath()).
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
    const char* ServiceName() const override { return "cloud saved games"; }
    size_t Outstanding() const override;
    // As the local store's: answers run on the calling (main) thread until none is left; after
    // timeoutSeconds the requests still queued are answered with TimeoutError unsent.
    bool Flush(double timeoutSeconds = 30) override;
    // Each request waits for its answer to be posted (headless runs, which keep their own clock).
    void SetLockstep(bool lockstep);
    // Flush for up to timeoutSeconds (the configured quit wait when negative), then stop: what
    // is still under way is cut short and answered with TimeoutError; every commit among it is
    // kept on this machine, unsent.
    void Shutdown(double timeoutSeconds);
    // At the quit: the configured quit wait (cloud.quit_wait_ms), so that a server that is away
    // or drips its answers cannot hold the quit; a commit it did not confirm stays on this
    // machine, sent at the next start.
    void Shutdown() override { Shutdown(-1); }
    // The owner of this account's copies in the local store.
    static std::string CacheOwner(const std::string& player, const std::string& server);
    // The signed-in player's account name; empty before a sign-in.
    const std::string& Player() const;

    struct Shared;

private:
    class Client;
    std::shared_ptr<Shared> _shared;
    std::shared_ptr<Client> _client;
};

}  // namespace Velmora::Platform
