// The real game for benchmarks: a session on the shipped data in a private folder, started as the
// driver and the window start it (the loading scene signs in, loads the saved game and opens the
// main scene, so the game's saves are real ones), and a player who streams through the keys.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "app/KeyActions.h"
#include "app/Session.h"
#include "engine/Engine.h"
#include "game/Profile.h"
#include "game/guide/GuideController.h"
#include "game/stream/StreamWindow.h"
#include "game/stream/Stream.h"
#include "scenes/Scenes.h"

namespace Velmora::Bench {

// CPU seconds used by the whole process so far.
inline double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A returning player's preferences in a home folder: the mentor's guides seen (the game stands
// still while one is on screen, as only a first run shows them).
inline void MarkGuidesSeen(const std::filesystem::path& home) {
    nlohmann::json prefs = nlohmann::json::object();
    const Guide::GuideController controller;
    for (const auto& guide : controller.Guides()) prefs[guide.Key()] = 1;
    prefs[Guide::GuideItem(Stream::StreamWindow::ENERGY_GUIDE_TITLE, {}).Key()] = 1;
    std::filesystem::create_directories(home / "config");
    std::ofstream(home / "config" / "prefs.json") << prefs.dump();
}

class BenchSession {
public:
    // headless: the driver's session (its own clock, moved by RunFor, each saved-games request
    // answered before it returns), run into the main scene here. Else the window's session (the
    // machine's clock, requests answered in later frames): its owner runs the frames until
    // InMainScene() and then calls Attach().
    explicit BenchSession(const std::string& name, bool headless = true) {
        _dir = std::filesystem::temp_directory_path() / ("velmora-bench-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(_dir);
        std::filesystem::create_directories(_dir);
        MarkGuidesSeen(_dir);
        App::Options options;
        options.headless = headless;
        options.dataDir = _dir.string();
        options.scene = 0;  // the loading scene
        options.seed = 7;
        _session = std::make_unique<App::Session>(options);
        if (!headless) return;
        // The loader waits a second, signs in, loads and opens the main scene.
        for (int i = 0; i < 200 && !InMainScene(); ++i) Rt().RunFor(0.1);
        if (!InMainScene()) throw std::runtime_error("the main scene did not open within 20 s of game time");
        // Past the main scene's first frame (the resume step) and its start.
        Rt().RunFor(0.5);
        Attach();
    }
    bool InMainScene() { return Rt().ActiveScene() && Rt().ActiveScene()->BuildIndex() == Scenes::kMainScene; }
    // Once the main scene runs: follows its stream.
    void Attach() {
        _stream = Rt().Find<Stream::Stream>();
        if (!_stream) throw std::runtime_error("the main scene has no stream");
        _stream->OnStart.Subscribe([this] { _live = true; }, this);
        _stream->OnStop.Subscribe([this] { _live = false; }, this);
    }
    ~BenchSession() {
        _session.reset();
        std::error_code ec;
        std::filesystem::remove_all(_dir, ec);
    }
    Engine::Runtime& Rt() { return _session->Rt(); }
    const std::filesystem::path& Dir() const { return _dir; }

    bool Streaming() const { return _live; }
    // Starts a stream with a full battery (a player with energy to spare) by its key; where the
    // screen offers no start after a stream (the reward still showing), the stream itself.
    bool StartStream() {
        Profile::SetEnergy(std::make_shared<AmountValue>(Profile::ENERGY_MAX_AMOUNT));
        App::PressKeyAction(Rt(), App::KeyAction::StartStream);
        Rt().Frame(0);
        if (!_live) _stream->StartStream();
        return _live;
    }
    // A verdict as the player gives one, alternating.
    void Verdict() { App::PressKeyAction(Rt(), (++_verdicts % 4) ? App::KeyAction::Like : App::KeyAction::Dislike); }
    int Verdicts() const { return _verdicts; }

private:
    std::filesystem::path _dir;
    std::unique_ptr<App::Session> _session;
    Stream::Stream* _stream = nullptr;
    int _verdicts = 0;
    bool _live = false;  // between a start and its OnStop
};

}  // namespace Velmora::Bench
