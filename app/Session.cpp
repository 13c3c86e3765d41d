// Builds a run of the game: user directories, log, clock, scenes, services, driver.
#include "app/Session.h"

#include "engine/Engine.h"
#include "game/assets/GameAssets.h"
#include "scenes/Scenes.h"

namespace Velmora::App {

Session::Session(const Options& options) {
    // A session is a fresh start of the game: every static class starts from its first use.
    Engine::StaticResets::ResetAll();
    Engine::UserDirs::Use(options.dataDir);
    Engine::Log::OpenFile(Engine::UserDirs::DataDir() + "/velmora.log");
    Engine::Log::SetEcho(options.verbose);
    std::string roots;
    for (const auto& r : Engine::Assets::Roots()) roots += (roots.empty() ? "" : ", ") + r;
    Engine::Log::Write("Velmora " VELMORA_VERSION "; data from " + roots);
    Engine::ServiceSettings::Load(Engine::UserDirs::DataDir());

    // Headless runs keep their own clock, moved only by the script, so they are reproducible.
    std::unique_ptr<Engine::DeviceClock> clock;
    if (options.headless) clock = std::make_unique<Engine::ManualClock>();
    else clock = std::make_unique<Engine::SystemClock>();
    _rt = std::make_unique<Engine::Runtime>(std::move(clock));
    _rt->SetVersion(VELMORA_VERSION);
    if (options.seed) _rt->Random().Seed(*options.seed);
    _driver = std::make_unique<Driver>(*_rt);

    // The authored data is read before any scene, so a damaged file stops the start with its message.
    Assets::GameAssets::Get();
    Scenes::RegisterAll(*_rt);
    InstallServices(*this, options);
    InstallDriverCommands(*this);
    _rt->LoadScene(options.scene);
}

void Session::Shutdown() {
    if (_shutdown) return;
    _shutdown = true;
    if (!_rt->QuitRequested()) _rt->Quit();
    ShutdownServices(*this);
    Engine::Log::Flush();
}

Session::~Session() { Shutdown(); }

}  // namespace Velmora::App
