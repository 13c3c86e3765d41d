// Registers the game's component types, its asset kinds and data lists, and its scenes.
#include "scenes/Scenes.h"

#include <iterator>
#include <mutex>
#include <string>

#include "engine/Engine.h"
#include "engine/SceneFile.h"
#include "game/ButtonComponent.h"
#include "game/GameManager.h"
#include "game/GameStarter.h"
#include "game/LoadingText.h"
#include "game/ProgressCounter.h"
#include "game/Settings.h"
#include "game/adverts/AdMob.h"
#include "game/adverts/AdMobConfig.h"
#include "game/adverts/AdMobRewardedAdButton.h"
#include "game/assets/GameAssets.h"
#include "game/audio/MusicPlayer.h"
#include "game/audio/SoundPlayer.h"
#include "game/boost/Boost.h"
#include "game/camera_zoom/CameraZoom.h"
#include "game/daily/DailyBonus.h"
#include "game/games/Game.h"
#include "game/games/GamePurchasePanel.h"
#include "game/house/House.h"
#include "game/offline/OfflineEarning.h"
#include "game/periphery/CameraComponent.h"
#include "game/periphery/ChairComponent.h"
#include "game/periphery/KeyboardComponent.h"
#include "game/periphery/MonitorComponent.h"
#include "game/stream/Chat.h"
#include "game/stream/ControlPanel.h"
#include "game/stream/Stream.h"
#include "game/stream/StreamRewardPopup.h"
#include "game/stream/StreamWindow.h"
#include "game/stream/StreamerView.h"
#include "game/battery/BatteryAdWindow.h"
#include "game/battery/BatteryView.h"
#include "game/guide/GuideController.h"
#include "game/guide/GuideView.h"
#include "game/guide/ScreenGuide.h"
#include "game/Background.h"
#include "game/ButtonComponent.h"
#include "game/ClickableButton.h"
#include "game/ExperienceAmountText.h"
#include "game/GameVersionText.h"
#include "game/MoneyAmountText.h"
#include "game/ProfileEventsListener.h"
#include "game/ProgressBarColorChanger.h"
#include "game/WebLinkButton.h"
#include "game/windows/ErrorWindow.h"
#include "game/windows/Window.h"
#include "game/windows/QuitGamePopup.h"
#include "game/windows/WindowsObserver.h"

namespace Velmora::Scenes {
namespace {
using Engine::FieldError;
using Assets::GameAssets;

using Assets::kPeripheryPieces;

// "periphery/monitor, chair, keyboard or camera": the asset keys of the pieces.
std::string PieceKeysText() {
    std::string text = "periphery/";
    // The separator is chosen by position: nothing before the first key, " or " before the last, a
    // comma before those between. Keys a, b and c give "periphery/a, b or c".
    for (size_t i = 0; i < std::size(kPeripheryPieces); ++i)
        text += (i == 0 ? "" : i + 1 == std::size(kPeripheryPieces) ? " or " : ", ") + std::string(kPeripheryPieces[i].key);
    return text;
}

// Pairs each name a scene file may use with a pointer to the matching member of SoundSet. The
// table holds no sound itself: SoundAt reads the member at the time of the lookup, so the table
// can be built before the assets are loaded. A new sound needs a row here to be found by name.
const std::vector<std::pair<const char*, std::shared_ptr<const Audio::AudioData> Assets::SoundSet::*>> kSounds = {
    {"window", &Assets::SoundSet::Window},         {"verdictRight", &Assets::SoundSet::VerdictRight},
    {"verdictWrong", &Assets::SoundSet::VerdictWrong}, {"coin", &Assets::SoundSet::Coin},
    {"typing", &Assets::SoundSet::Typing},         {"dailyClosed", &Assets::SoundSet::DailyClosed},
    {"dailyOpening", &Assets::SoundSet::DailyOpening}};

// "games/3": the fourth game of games.json.
std::shared_ptr<const Games::GameData> GameAt(const std::string& key) {
    const auto& games = GameAssets::Get().Games;
    const std::string prefix = "games/";
    if (key.rfind(prefix, 0) == 0) {
        const std::string index = key.substr(prefix.size());
        // The order of these tests matters. Only a non-empty run of at most five digits reaches
        // std::stoul, so it can neither throw nor overflow, and the range test then guards the
        // indexing. With 12 games, "games/11" is the last one, "games/12" and "games/-1" fall
        // through to the error, and "games/03" is the same as "games/3".
        if (!index.empty() && index.size() < 6 && index.find_first_not_of("0123456789") == std::string::npos &&
            std::stoul(index) < games.size())
            return games[std::stoul(index)];
    }
    // A malformed key and an index out of range both end here, so a wrong key never yields a null
    // game.
    throw FieldError("expected games/N with N from 0 to " + std::to_string(games.size() - 1) + ", got " + key);
}

std::shared_ptr<const Audio::AudioData> SoundAt(const std::string& key) {
    const std::string prefix = "sounds/";
    // The whole key has to match, case included: "sounds/coin" gives the Coin member, while "coin"
    // or "sounds/Coin" reaches the error below.
    for (const auto& [name, member] : kSounds)
        if (key == prefix + name) return GameAssets::Get().Sounds.*member;
    throw FieldError("expected sounds/NAME with a name of sounds.json, got " + key);
}

template <class T>
void Add() {
    Engine::ComponentTypes::Register<T>();
}
}  // namespace

// May be called any number of times and from several threads: the first call does the work and the
// others wait until it is done. Should that call throw, the flag stays unset and the next call
// runs the whole list from the start.
void RegisterTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        Add<GameManager>();
        Add<Stream::Stream>();
        Add<Stream::ControlPanel>();
        Add<Stream::Chat>();
        Add<Stream::StreamWindow>();
        Add<Stream::StreamRewardPopup>();
        Add<Stream::StreamerView>();
        Add<Battery::BatteryView>();
        Add<Battery::BatteryAdWindow>();
        Add<Guide::GuideController>();
        Add<Guide::GuideView>();
        Add<Guide::ScreenGuide>();
        Add<MoneyAmountText>();
        Add<Assets::Scripts::ExperienceAmountText>();
        Add<ProfileEventsListener>();
        Add<ButtonComponent>();
        Add<ClickableButton>();
        Add<ProgressBarColorChanger>();
        Add<GameVersionText>();
        Add<WebLinkButton>();
        Add<Background>();
        Add<Window>();
        Add<House::House>();
        Add<Games::Game>();
        Add<Games::GamePurchasePanel>();
        Add<Periphery::MonitorComponent>();
        Add<Periphery::ChairComponent>();
        Add<Periphery::KeyboardComponent>();
        Add<Periphery::CameraComponent>();
        Add<BoostSystem::Boost>();
        Add<BoostSystem::BoostView>();
        Add<BoostSystem::BoostViewController>();
        Add<BoostSystem::BoostAcceptWindow>();
        Add<Daily::DailyBonus>();
        Add<Daily::Box>();
        Add<Daily::DailyBonusPanel>();
        Add<Daily::DailyBonusView>();
        Add<OfflineEarning::OfflineEarningChecker>();
        Add<OfflineEarning::OfflineEarningWindow>();
        Add<CameraZoom::UserZoomInputDetector>();
        Add<CameraZoom::CameraZoomController>();
        Add<Audio::MusicPlayer>();
        Add<Audio::SoundPlayer>();
        Add<SettingsPanel>();
        Add<WindowsObserver>();
        Add<QuitGamePopup>();
        Add<ErrorWindow>();
        Add<AdMob::AdMob>();
        Add<AdMob::AdMobRewardedAdButton>();
        Add<GameStarter>();
        Add<ProgressCounter>();
        Add<LoadingText>();
        // The panels of these two scenes are in unnamed namespaces of their own files, so their
        // types cannot be named here and each file registers its own.
        RegisterDriverTestTypes();
        RegisterDemoTypes();

        Engine::AssetKinds::Register<std::shared_ptr<const Games::GameData>>("game", GameAt);
        // The key is compared with each entry of kPeripheryPieces, whose data member points to the
        // field of GameAssets holding that piece's upgrades. A piece added to that table is
        // therefore found here, named in the error text and listed below without a change to this
        // function.
        Engine::AssetKinds::Register<std::shared_ptr<const Periphery::PeripheryUpgradeData>>(
            "periphery", [](const std::string& key) {
                for (const auto& piece : kPeripheryPieces)
                    if (key == std::string("periphery/") + piece.key) return GameAssets::Get().*piece.data;
                throw FieldError("expected " + PieceKeysText() + ", got " + key);
            });
        // This kind has a single key, standing for the whole list. The caller gets its own vector,
        // but the pointers in it share the house data with GameAssets.
        Engine::AssetKinds::Register<std::vector<std::shared_ptr<const House::HouseData>>>("houses", [](const std::string& key) {
            if (key != "houses") throw FieldError("expected houses, got " + key);
            return GameAssets::Get().Houses;
        });
        Engine::AssetKinds::Register<std::shared_ptr<const Audio::AudioData>>("sound", SoundAt);
        // The same kind name serves two field types. A field holding a shared pointer gets the
        // common object from SoundAt; one holding AudioData by value gets a copy. Both go through
        // SoundAt, so they accept the same keys and fail with the same message.
        Engine::AssetKinds::Register<Audio::AudioData>("sound", [](const std::string& key) { return *SoundAt(key); });
        Engine::AssetKinds::Register<std::shared_ptr<const Audio::MusicPlaylist>>("music", [](const std::string& key) {
            if (key != "music") throw FieldError("expected music, got " + key);
            return GameAssets::Get().Music;
        });
        // Unlike the other kinds here, this one does not read GameAssets: each lookup calls
        // LoadAsset.
        Engine::AssetKinds::Register<std::shared_ptr<const AdMob::AdMobConfig>>("admob", [](const std::string& key) {
            if (key != "admob") throw FieldError("expected admob, got " + key);
            return AdMob::AdMobConfig::LoadAsset();
        });

        using Item = Engine::SceneLists::Item;
        // The list is built from the assets when the function runs, not at registration. Items
        // keep the order of Games, so item 3 belongs to the key "games/3"; reordering or filtering
        // here would break that match.
        Engine::SceneLists::Register("games", [] {
            std::vector<Item> items;
            for (const auto& g : GameAssets::Get().Games) items.push_back({{"title", g->Title}, {"image", g->Image}});
            return items;
        });
        Engine::SceneLists::Register("periphery", [] {
            std::vector<Item> items;
            for (const auto& piece : kPeripheryPieces) {
                const auto& sprites = (GameAssets::Get().*piece.data)->Sprites;
                // A piece without sprites gets an empty name, since front() must not be called on
                // an empty vector. Otherwise the first sprite stands for the piece.
                items.push_back({{"id", piece.key}, {"name", piece.name}, {"sprite", sprites.empty() ? "" : sprites.front()}});
            }
            return items;
        });
        Engine::SceneLists::Register("houses", [] {
            std::vector<Item> items;
            // One item per house, in the same order as the vector that the "houses" asset kind
            // returns, so positions in the two agree.
            for (const auto& h : GameAssets::Get().Houses) items.push_back({{"sprite", h->Sprite}});
            return items;
        });
    });
}

void RegisterAll(Engine::Runtime& rt) {
    // Comes first so that the component types, asset kinds and lists are in place before any scene
    // file is handed to the engine.
    RegisterTypes();
    std::vector<std::string> files(std::begin(kSceneFiles), std::end(kSceneFiles));
    Engine::SceneFile::RegisterAll(rt, files);
}

}  // namespace Velmora::Scenes
