// The game's way to set up this machine's account on a saved-games server (the settings'
// account panel): the same operations as `velmora cloud register|login|logout`
// (CloudAccount::SignInAndKeep, SignOut), run on a thread of their own, one at a time, each
// answered on the main thread through Runtime::Post.
#pragma once

#include <memory>
#include <string>

#include "engine/Runtime.h"
#include "engine/services/Account.h"
#include "engine/services/PlatformService.h"

namespace Velmora::Platform {

struct AccountServiceConfig {
    std::string accountPath;     // CloudAccount::DefaultPath()
    std::string playingServer;   // the server this run's saved games are on ("" : the local store)
    std::string playingPlayer;   // the account this run's saved games signed in as, when on a server
    int timeoutMs = 10000;       // one request as a whole (cloud.timeout_ms)
    std::string caFile;          // cloud.ca_file
};

class CloudAccountService final : public Engine::AccountService, public Engine::PlatformService {
public:
    CloudAccountService(Engine::Runtime& rt, AccountServiceConfig config);
    ~CloudAccountService() override;

    std::string DefaultServer() const override;
    std::string DefaultPlayer() const override;
    bool PlaysOn(const std::string& server, const std::string& player) const override;
    void Check(std::function<void(const Engine::AccountAnswer&)> done) override;
    void SignIn(const std::string& server, const std::string& player, std::string password, bool create,
                std::function<void(const Engine::AccountAnswer&)> done) override;
    void SignOut(std::function<void(const Engine::AccountAnswer&)> done) override;
    bool Busy() const override;

    // Headless runs keep their own clock: a request is done before the call returns, and its
    // answer runs in the next frame.
    void SetLockstep(bool lockstep) { _lockstep = lockstep; }

    const char* ServiceName() const override { return "cloud account"; }
    size_t Outstanding() const override;
    bool Flush(double timeoutSeconds) override;
    // Waits for the request under way (bounded by its time-out).
    void Shutdown() override;

    struct Shared;

private:
    void Run(std::function<Engine::AccountAnswer()> work, std::function<void(const Engine::AccountAnswer&)> done);
    std::shared_ptr<Shared> _shared;
    bool _lockstep = false;
};

}  // namespace Velmora::Platform
