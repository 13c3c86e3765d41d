// One run of the game: the runtime with its scenes, services and the automation driver, and the
// order of its lifecycle, written here as lists (docs/lifecycle.md draws them).
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/Driver.h"
#include "engine/Runtime.h"
#include "engine/services/PlatformService.h"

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

// The pause, the resume and the quit of a runtime, and the services' shutdown, each an explicit
// list of steps run first to last. The scenes' components are one step, in the order of
// kComponentOrder; the platform's services are another, each service in the order it was added.
// Adding a platform adds its services to the list, nothing else.
class Lifecycle {
public:
    // The scenes' components that go before or after the rest, by registered type name; every
    // other component stands at 0, and equals go in hierarchy order. Lower goes first.
    //   start: the first frames (Start) and the resume (a return works like a fresh start);
    //   pause: the pause and the quit.
    static constexpr std::array kComponentOrder = {
        // Its restore builds the amounts every other first frame reads; everything else hears a
        // pause (and pays what it pays) before its collection.
        Engine::PhaseOrder{"GameManager", -100, 100},
        // The window stack, before the windows that open at their first frame.
        Engine::PhaseOrder{"WindowsObserver", -50, 0},
        // The offline earnings, read from what the restore built, after every other first frame.
        Engine::PhaseOrder{"OfflineEarningChecker", 100, 0},
    };
    // Gives the runtime's scenes kComponentOrder (the lifecycle does it for its runtime).
    static void UseComponentOrder(Engine::Runtime& rt);

    enum class Step {
        Scenes,              // the scenes' components hear the phase (Runtime::DispatchScenePhase)
        ServicesBackground,  // each service's OnBackground: the game has collected and scheduled
        ServicesShutdown,    // each service's Shutdown: what the quit handed over is finished
        Posted,              // the answers the services posted run (Runtime::DrainPosted)
    };
    static constexpr std::array kPause = {Step::Scenes, Step::ServicesBackground};
    static constexpr std::array kResume = {Step::Scenes};
    static constexpr std::array kQuit = {Step::Scenes, Step::ServicesBackground};
    static constexpr std::array kShutdown = {Step::ServicesShutdown, Step::Posted};

    // Runs the runtime's pause, resume and quit from now on, until it is destroyed.
    explicit Lifecycle(Engine::Runtime& rt);
    ~Lifecycle();
    Lifecycle(const Lifecycle&) = delete;
    Lifecycle& operator=(const Lifecycle&) = delete;

    // The service joins the list, after the ones already in it.
    void Add(std::shared_ptr<Engine::PlatformService> service);
    const std::vector<std::shared_ptr<Engine::PlatformService>>& Services() const { return _services; }
    // Runs kShutdown, once, after the quit has been dispatched.
    void Shutdown();

private:
    void Run(Engine::ApplicationPhase phase, std::span<const Step> steps);
    void Run(Step step, Engine::ApplicationPhase phase);

    Engine::Runtime& _rt;
    std::vector<std::shared_ptr<Engine::PlatformService>> _services;
    bool _shutdown = false;
};

class Session {
public:
    // The start, first to last; the first frame then runs the scenes' Start in StartOrder.
    enum class StartStep {
        FreshStatics,    // every static class from its first use
        UserFiles,       // user directories, log, service settings
        Runtime,         // clock (a manual one headless), runtime, lifecycle, seed, driver
        AuthoredData,    // the game's data files: a damaged one stops the start with its message
        SceneTypes,      // component types and scene builders
        Services,        // the platform's services, each added to the lifecycle (app/DesktopServices.cpp)
        DriverCommands,  // the driver's commands of the services and the frontend
        FirstScene,      // the scene to start with
    };
    static constexpr std::array kStart = {StartStep::FreshStatics, StartStep::UserFiles,    StartStep::Runtime,
                                          StartStep::AuthoredData, StartStep::SceneTypes,   StartStep::Services,
                                          StartStep::DriverCommands, StartStep::FirstScene};
    // The end, first to last: the quit (unless it came already), the lifecycle's kShutdown, the
    // log's last flush.
    enum class EndStep { Quit, Lifecycle, Log };
    static constexpr std::array kEnd = {EndStep::Quit, EndStep::Lifecycle, EndStep::Log};

    explicit Session(const Options& options);
    ~Session();
    Engine::Runtime& Rt() { return *_rt; }
    Driver& Automation() { return *_driver; }
    App::Lifecycle& Phases() { return *_lifecycle; }
    // Finishes what is under way after a quit (service requests), before the process exits: kEnd.
    void Shutdown();

private:
    void Start(StartStep step, const Options& options);

    std::unique_ptr<Engine::Runtime> _rt;
    std::unique_ptr<App::Lifecycle> _lifecycle;  // after the runtime: gone before it
    std::unique_ptr<Driver> _driver;
    bool _shutdown = false;
};

// Wiring points: each service layer adds itself here (app/DesktopServices.cpp; app/WebServices.cpp in
// the browser; the shared driver commands in app/Services.cpp).
void InstallServices(Session& session, const Options& options);
void InstallDriverCommands(Session& session);
// The driver commands of the platform's own services (urls, notifications), which
// InstallDriverCommands adds after the shared ones.
void InstallPlatformCommands(Session& session);

}  // namespace Velmora::App
