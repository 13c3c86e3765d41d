// Builds a run of the game (user directories, log, clock, scenes, services, driver) and runs its
// lifecycle's lists.
#include "app/Session.h"

#include "engine/Engine.h"
#include "game/assets/GameAssets.h"
#include "scenes/Scenes.h"

namespace Velmora::App {

// ------------------------------------------------------------------ lifecycle

void Lifecycle::UseComponentOrder(Engine::Runtime& rt) { rt.Scenes().SetPhaseOrders(kComponentOrder); }

Lifecycle::Lifecycle(Engine::Runtime& rt) : _rt(rt) {
    UseComponentOrder(_rt);
    _rt.SetPhaseRunner([this](Engine::ApplicationPhase phase) {
        switch (phase) {
            case Engine::ApplicationPhase::Pause: Run(phase, kPause); break;
            case Engine::ApplicationPhase::Resume: Run(phase, kResume); break;
            case Engine::ApplicationPhase::Quit: Run(phase, kQuit); break;
        }
    });
}

Lifecycle::~Lifecycle() { _rt.SetPhaseRunner({}); }

void Lifecycle::Add(std::shared_ptr<Engine::PlatformService> service) { _services.push_back(std::move(service)); }

void Lifecycle::Shutdown() {
    if (_shutdown) return;
    _shutdown = true;
    Run(Engine::ApplicationPhase::Quit, kShutdown);
}

void Lifecycle::Run(Engine::ApplicationPhase phase, std::span<const Step> steps) {
    for (const Step step : steps) Run(step, phase);
}

void Lifecycle::Run(Step step, Engine::ApplicationPhase phase) {
    // A service's fault ends only its own call, as a component's does in the scenes' step.
    auto each = [this](const char* what, void (Engine::PlatformService::*call)()) {
        for (const auto& service : _services) {
            try {
                (service.get()->*call)();
            } catch (const std::exception& e) {
                Engine::Log::Write(std::string("Error in ") + service->ServiceName() + " " + what + ": " + e.what());
            } catch (...) {
                Engine::Log::Write(std::string("Error in ") + service->ServiceName() + " " + what);
            }
        }
    };
    switch (step) {
        case Step::Scenes: _rt.DispatchScenePhase(phase); break;
        case Step::ServicesBackground:
            // Before the first frame the game is in front and has scheduled nothing: a pause then
            // is no going away.
            if (phase == Engine::ApplicationPhase::Pause && _rt.FrameCount() == 0) break;
            each("background", &Engine::PlatformService::OnBackground);
            break;
        case Step::ServicesShutdown: each("shutdown", &Engine::PlatformService::Shutdown); break;
        case Step::Posted: _rt.DrainPosted(); break;
    }
}

// ------------------------------------------------------------------ session

Session::Session(const Options& options) {
    for (const StartStep step : kStart) Start(step, options);
}

void Session::Start(StartStep step, const Options& options) {
    switch (step) {
        case StartStep::FreshStatics:
            // A session is a fresh start of the game: every static class starts from its first use.
            Engine::StaticResets::ResetAll();
            break;
        case StartStep::UserFiles: {
            Engine::UserDirs::Use(options.dataDir);
            Engine::Log::OpenFile(Engine::UserDirs::DataDir() + "/velmora.log");
            Engine::Log::SetEcho(options.verbose);
            std::string roots;
            for (const auto& r : Engine::Assets::Roots()) roots += (roots.empty() ? "" : ", ") + r;
            Engine::Log::Write("Velmora " VELMORA_VERSION "; data from " + roots);
            Engine::ServiceSettings::Load(Engine::UserDirs::DataDir());
            break;
        }
        case StartStep::Runtime: {
            // Headless runs keep their own clock, moved only by the script, so they are reproducible.
            std::unique_ptr<Engine::DeviceClock> clock;
            if (options.headless) clock = std::make_unique<Engine::ManualClock>();
            else clock = std::make_unique<Engine::SystemClock>();
            _rt = std::make_unique<Engine::Runtime>(std::move(clock));
            _lifecycle = std::make_unique<App::Lifecycle>(*_rt);
            _rt->SetVersion(VELMORA_VERSION);
            if (options.seed) _rt->Random().Seed(*options.seed);
            _driver = std::make_unique<Driver>(*_rt);
            break;
        }
        case StartStep::AuthoredData:
            // The authored data is read before any scene, so a damaged file stops the start with its message.
            Assets::GameAssets::Get();
            break;
        case StartStep::SceneTypes: Scenes::RegisterAll(*_rt); break;
        case StartStep::Services: InstallServices(*this, options); break;
        case StartStep::DriverCommands: InstallDriverCommands(*this); break;
        case StartStep::FirstScene: _rt->LoadScene(options.scene); break;
    }
}

void Session::Shutdown() {
    if (_shutdown) return;
    _shutdown = true;
    for (const EndStep step : kEnd) {
        switch (step) {
            case EndStep::Quit:
                if (!_rt->QuitRequested()) _rt->Quit();
                break;
            case EndStep::Lifecycle: _lifecycle->Shutdown(); break;
            case EndStep::Log: Engine::Log::Flush(); break;
        }
    }
}

Session::~Session() { Shutdown(); }

}  // namespace Velmora::App
