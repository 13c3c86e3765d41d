// Shared fixture of the game tests: a clean runtime, a temporary user directory, and a small
// stream scene with every figure holder the stream reads.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "app/Session.h"
#include "engine/Engine.h"
#include "engine/SceneFile.h"
#include "game/Profile.h"
#include "game/Settings.h"
#include "game/assets/GameAssets.h"
#include "game/audio/SoundPlayer.h"
#include "game/boost/Boost.h"
#include "game/games/Game.h"
#include "game/house/House.h"
#include "game/periphery/CameraComponent.h"
#include "game/periphery/ChairComponent.h"
#include "game/periphery/KeyboardComponent.h"
#include "game/periphery/MonitorComponent.h"
#include "game/stream/Chat.h"
#include "game/stream/ControlPanel.h"
#include "game/stream/Stream.h"
#include "scenes/Scenes.h"
#include "support/Guides.h"

namespace Velmora::Testing {

// The later Parts buy steps, move house and create boosts; tests set those figures directly.
class TestKeyboard : public Periphery::KeyboardComponent {
public:
    void SetUpgrades(int n) { _upgrades = n; }
};
class TestChair : public Periphery::ChairComponent {
public:
    void SetUpgrades(int n) { _upgrades = n; }
};
class TestHouse : public House::House {
public:
    void SetIndex(int i) { _index = i; }
};
class TestBoost : public BoostSystem::Boost {
public:
    using Boost::SetTime;
    using Boost::SetValue;
};

inline std::shared_ptr<const Periphery::PeripheryUpgradeData> Piece(double valueStart, double valueK = 0,
                                                                     Periphery::IncreaseMethod method = Periphery::IncreaseMethod::Adding) {
    auto d = std::make_shared<Periphery::PeripheryUpgradeData>();
    d->Value = {method, valueStart, valueK};
    d->Price = {Periphery::IncreaseMethod::Multipling, 10, 1.1};
    d->MaxUpgrades = 100;
    return d;
}

inline std::shared_ptr<const Games::GameData> GameOf(std::string title, Games::BonusTypes type, double low,
                                                     double middle = 0, double high = 0) {
    auto d = std::make_shared<Games::GameData>();
    d->Title = std::move(title);
    d->BonusType = type;
    d->Low = {10, 100, low};
    d->Middle = {20, 200, middle};
    d->High = {30, 300, high};
    return d;
}

class GameTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        _dir = std::filesystem::temp_directory_path() /
               ("velmora-game-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
                std::to_string(std::random_device{}()));
        std::filesystem::create_directories(_dir);
        Engine::StaticResets::ResetAll();
        Engine::UserDirs::SetRoot(_dir.string());
        rt = std::make_unique<Engine::Runtime>(std::make_unique<Engine::ManualClock>(Engine::DateTime(2026, 1, 1)));
        App::Lifecycle::UseComponentOrder(*rt);  // the game's component order, as a session has it
    }
    void TearDown() override {
        rt.reset();
        Engine::StaticResets::ResetAll();
        std::error_code ec;
        std::filesystem::remove_all(_dir, ec);
    }
    const std::filesystem::path& Dir() const { return _dir; }

    std::unique_ptr<Engine::Runtime> rt;

private:
    std::filesystem::path _dir;
};

// A stream with its figure holders, a moderation panel, a chat and a sound player.
class StreamTest : public GameTest {
protected:
    void Build(double keyboard = 1, double chair = 1, bool withPanel = true) {
        Engine::Scene& scene = rt->NewScene("StreamTest");
        auto& world = scene.CreateObject("World", Engine::Space::World);
        stream = &world.CreateChild("Stream").AddComponent<Stream::Stream>();
        keyboardPiece = &world.CreateChild("Keyboard").AddComponent<TestKeyboard>();
        keyboardPiece->_upgradeData = Piece(keyboard);
        chairPiece = &world.CreateChild("Chair").AddComponent<TestChair>();
        chairPiece->_upgradeData = Piece(chair);
        house = &world.CreateChild("House").AddComponent<TestHouse>();
        auto first = std::make_shared<House::HouseData>();
        auto second = std::make_shared<House::HouseData>();
        second->Value = 10;
        house->_houseDataList = {first, second};
        // Their windows and buttons are not part of the stream's fixture: the stream reads the
        // figures of hidden holders too.
        for (Engine::SceneComponent* holder : std::initializer_list<Engine::SceneComponent*>{keyboardPiece, chairPiece, house})
            holder->Object().SetActive(false);
        boost = &world.CreateChild("Boost").AddComponent<TestBoost>();
        // The cards' screens are not part of the stream's fixture: hidden cards still count.
        gamesRoot = &world.CreateChild("Games");
        gamesRoot->SetActive(false);

        auto& soundObject = world.CreateChild("SoundPlayer");
        sounds = &soundObject.AddComponent<Engine::AudioSource>();
        soundObject.AddComponent<Audio::SoundPlayer>()._source = sounds;

        // The stream's screen from its prefab, its moderation panel and chat wired there, with the
        // windows it hands the end of a stream to. It hides itself at its first frame (Go), and
        // is shown again for a test that wants the panel, as the start button shows it.
        VelmoraTest::MarkGuidesSeen();  // a mentor on screen would hold the game still
        Scenes::RegisterTypes();
        auto& canvas = scene.CreateObject("Canvas");
        canvas.transform = Engine::Transform::Stretch();
        for (const char* prefab : {"reward-popup", "battery-ad-window", "guide"})
            Engine::SceneFile::Instantiate(scene, &canvas, prefab);
        screen = &Engine::SceneFile::Instantiate(scene, &canvas, "stream-screen");
        chat = screen->Child("Chat")->GetComponent<Stream::Chat>();
        panel = screen->Child("ControlPanel")->GetComponent<Stream::ControlPanel>();
        _withPanel = withPanel;
        this->scene = &scene;
    }
    Games::Game& AddGame(std::shared_ptr<const Games::GameData> data, Games::Levels level) {
        auto& g = gamesRoot->CreateChild(data->Title).AddComponent<Games::Game>();
        g._data = std::move(data);
        g.SetLevel(level);
        return g;
    }
    void Go(double energy = 5) {
        Profile::SetEnergy(std::make_shared<AmountValue>(energy));
        rt->Activate(*scene);
        rt->Frame(0);  // the first frame: the stream's screen hides itself
        screen->SetActive(_withPanel);
    }

    Engine::Scene* scene = nullptr;
    Engine::SceneObject* gamesRoot = nullptr;
    Stream::Stream* stream = nullptr;
    TestKeyboard* keyboardPiece = nullptr;
    TestChair* chairPiece = nullptr;
    TestHouse* house = nullptr;
    TestBoost* boost = nullptr;
    Engine::AudioSource* sounds = nullptr;
    Stream::Chat* chat = nullptr;
    Stream::ControlPanel* panel = nullptr;
    Engine::SceneObject* screen = nullptr;

private:
    bool _withPanel = true;
};

}  // namespace Velmora::Testing
