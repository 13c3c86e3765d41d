// The CPU cost of one whole 60-second stream, simulated headless with verdicts at a fixed rate.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "engine/Engine.h"
#include "game/Profile.h"
#include "game/Settings.h"
#include "game/assets/GameAssets.h"
#include "game/audio/SoundPlayer.h"
#include "game/boost/Boost.h"
#include "game/games/Game.h"
#include "game/house/House.h"
#include "game/periphery/ChairComponent.h"
#include "game/periphery/KeyboardComponent.h"
#include "game/stream/Chat.h"
#include "game/stream/ControlPanel.h"
#include "game/stream/Stream.h"

namespace {
using namespace Velmora;

// The stream's part of the main scene, wired from the shipped data.
struct StreamScene {
    std::unique_ptr<Engine::Runtime> rt;
    Stream::Stream* stream = nullptr;
    Stream::ControlPanel* panel = nullptr;
    Engine::AudioSource* sounds = nullptr;

    StreamScene() {
        const auto dir = std::filesystem::temp_directory_path() / "velmora-stream-bench";
        std::filesystem::create_directories(dir);
        Engine::UserDirs::SetRoot(dir.string());
        Engine::PlayerPrefs::Reset();
        rt = std::make_unique<Engine::Runtime>(std::make_unique<Engine::ManualClock>(Engine::DateTime(2026, 1, 1)));
        const auto& data = Assets::GameAssets::Get();
        Engine::Scene& scene = rt->NewScene("Bench");
        auto& world = scene.CreateObject("World", Engine::Space::World);
        stream = &world.CreateChild("Stream").AddComponent<Stream::Stream>();
        world.CreateChild("Keyboard").AddComponent<Periphery::KeyboardComponent>()._upgradeData = data.Keyboard;
        world.CreateChild("Chair").AddComponent<Periphery::ChairComponent>()._upgradeData = data.Chair;
        world.CreateChild("House").AddComponent<House::House>()._houseDataList = data.Houses;
        world.CreateChild("Boost").AddComponent<BoostSystem::Boost>();
        auto& games = world.CreateChild("Games");
        for (const auto& g : data.Games) {
            auto& game = games.CreateChild(g->Title).AddComponent<Games::Game>();
            game._data = g;
            game.SetLevel(Games::Levels::Middle);
        }
        auto& soundObject = world.CreateChild("SoundPlayer");
        sounds = &soundObject.AddComponent<Engine::AudioSource>();
        soundObject.AddComponent<Audio::SoundPlayer>();
        auto& chatObject = world.CreateChild("Chat");
        auto& chat = chatObject.AddComponent<Stream::Chat>();
        chat._text = &chatObject.AddComponent<Engine::Text>();
        auto& panelObject = world.CreateChild("Panel");
        panel = &panelObject.AddComponent<Stream::ControlPanel>();
        panel->_text = &panelObject.AddComponent<Engine::Text>();
        panel->_progressBar = &panelObject.AddComponent<Engine::Slider>();
        panel->_chat = &chat;
        panel->_stream = stream;
        panel->_successChoiceSound = data.Sounds.VerdictRight;
        panel->_negativeChoiceSound = data.Sounds.VerdictWrong;
        rt->Activate(scene);
    }
    ~StreamScene() {
        rt.reset();
        Audio::SoundPlayer::Reset();
    }

    // One stream from start to reward: frames of `frame` seconds, a verdict every `answerEvery`
    // frames (three right, one wrong).
    double Play(double frame, int answerEvery) {
        Profile::SetEnergy(std::make_shared<AmountValue>(Profile::ENERGY_MAX_AMOUNT));
        bool stopped = false;
        const auto token = stream->OnStop.Subscribe([&] { stopped = true; });
        stream->StartStream();
        for (int i = 1; !stopped; ++i) {
            rt->Frame(frame);
            if (i % answerEvery == 0) {
                const bool positive = panel->CurrentMessage()->Type() == Stream::MessageType::Positive;
                const bool right = i % (4 * answerEvery) != 0;
                (positive == right) ? panel->Like() : panel->Dislike();
            }
        }
        stream->OnStop.Unsubscribe(token);
        sounds->TakeRequests();
        return stream->GetRewardData().Money;
    }
};

// A verdict every half second at 60 frames a second: the game as the desktop runs it.
void BM_StreamAt60Fps(benchmark::State& state) {
    StreamScene s;
    double money = 0;
    for (auto _ : state) benchmark::DoNotOptimize(money = s.Play(1.0 / 60, 30));
    state.counters["money"] = money;
    state.SetLabel("one 60 s stream per iteration");
}
BENCHMARK(BM_StreamAt60Fps)->Unit(benchmark::kMicrosecond);

// The same stream fast-forwarded in frames of one message step (0.1 s).
void BM_StreamFastForward(benchmark::State& state) {
    StreamScene s;
    double money = 0;
    for (auto _ : state) benchmark::DoNotOptimize(money = s.Play(0.1, 5));
    state.counters["money"] = money;
    state.SetLabel("one 60 s stream per iteration");
}
BENCHMARK(BM_StreamFastForward)->Unit(benchmark::kMicrosecond);

// The frame loop alone over the same scene and the same 610 frames, without a stream: what the
// engine's phases cost, to tell the stream's own share from the loop's.
void BM_FramesWithoutStream(benchmark::State& state) {
    StreamScene s;
    for (auto _ : state)
        for (int i = 0; i < 610; ++i) s.rt->Frame(0.1);
    state.SetLabel("610 frames of 0.1 s per iteration");
}
BENCHMARK(BM_FramesWithoutStream)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
