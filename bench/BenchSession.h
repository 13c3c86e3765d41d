// The real game for benchmarks: a headless session on the shipped data in a private folder,
// started in the main scene as the driver starts it, and a player who streams through the keys.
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
    // withSave: signed in and the (new) saved game loaded, as the loading scene leaves a player,
    // so the game saves while it runs (the autosave); without, the main scene writes no save.
    explicit BenchSession(const std::string& name, bool withSave = false) {
        _dir = std::filesystem::temp_directory_path() / ("velmora-bench-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(_dir);
        std::filesystem::create_directories(_dir);
        MarkGuidesSeen(_dir);
        App::Options options;
        options.headless = true;
        options.dataDir = _dir.string();
        options.scene = Scenes::kMainScene;
        options.seed = 7;
        _session = std::make_unique<App::Session>(options);
        // Past the first frame (the resume step) and the scene's start.
        Rt().RunFor(0.5);
        if (withSave) {
            for (const char* line : {"sync signin", "sync load"})
                if (!_session->Automation().Execute(line, 0).value("ok", false)) throw std::runtime_error(line);
            // A return restores from the loaded game, as a start through the loader would.
            Rt().SetPaused(true);
            Rt().SetPaused(false);
            Rt().RunFor(0.5);
        }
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

private:
    std::filesystem::path _dir;
    std::unique_ptr<App::Session> _session;
    Stream::Stream* _stream = nullptr;
    int _verdicts = 0;
    bool _live = false;  // between a start and its OnStop
};

}  // namespace Velmora::Bench
