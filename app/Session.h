// One run of the game: the runtime with its scenes, services and the automation driver.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/Driver.h"
#include "engine/Runtime.h"

namespace Velmora::App {

struct Options {
    bool headless = false;
    std::string script;           // file, or "-" for standard input
    std::optional<std::string> dataDir;
    int scene = 0;                // build index to start with
    std::optional<uint64_t> seed;
    bool verbose = false;
    std::optional<std::string> cloud;  // the saved-games server's URL (else the setting cloud.server)
};

class Session {
public:
    explicit Session(const Options& options);
    ~Session();
    Engine::Runtime& Rt() { return *_rt; }
    Driver& Automation() { return *_driver; }
    // Finishes what is under way after a quit (service requests), before the process exits.
    void Shutdown();

private:
    std::unique_ptr<Engine::Runtime> _rt;
    std::unique_ptr<Driver> _driver;
    bool _shutdown = false;
};

// Wiring points: each service layer adds itself here (app/Services.cpp).
void InstallServices(Session& session, const Options& options);
void InstallDriverCommands(Session& session);
void ShutdownServices(Session& session);

}  // namespace Velmora::App
