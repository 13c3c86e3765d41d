// The authored data (games, periphery, houses, sounds, music) read from data/*.json at start.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/DataError.h"

#include "game/audio/AudioData.h"
#include "game/games/GameData.h"
#include "game/house/HouseData.h"
#include "game/periphery/PeripheryUpgradeData.h"

namespace Velmora::Assets {

using DataError = Engine::DataError;

struct SoundSet {
    std::shared_ptr<const Audio::AudioData> Window;        // a window opens or closes
    std::shared_ptr<const Audio::AudioData> VerdictRight;  // a right verdict on a message
    std::shared_ptr<const Audio::AudioData> VerdictWrong;  // a wrong one
    std::shared_ptr<const Audio::AudioData> Coin;          // money changes
    std::shared_ptr<const Audio::AudioData> Typing;        // the mentor types
    std::shared_ptr<const Audio::AudioData> DailyClosed;   // a daily box that cannot open yet
    std::shared_ptr<const Audio::AudioData> DailyOpening;  // a daily box opens
};

struct GameAssets {
    static constexpr const char* GAMES_FILE = "games.json";
    static constexpr const char* PERIPHERY_FILE = "periphery.json";
    static constexpr const char* HOUSES_FILE = "houses.json";
    static constexpr const char* SOUNDS_FILE = "sounds.json";
    static constexpr const char* MUSIC_FILE = "music.json";
    // Authored tables of a few kilobytes; a larger file is a mistake, not data.
    static constexpr size_t kMaxFileBytes = 1024 * 1024;

    std::vector<std::shared_ptr<const Games::GameData>> Games;
    std::shared_ptr<const Periphery::PeripheryUpgradeData> Monitor, Chair, Keyboard, Camera;
    std::vector<std::shared_ptr<const House::HouseData>> Houses;
    SoundSet Sounds;
    std::shared_ptr<const Audio::MusicPlaylist> Music;

    // Reads the five files from one directory. Throws DataError. Sound files that do not exist
    // (yet) are not an error: their clips have length 0.
    static GameAssets LoadFrom(const std::string& directory);
    // Reads each file from the asset roots (Engine::Assets::Resolve). Throws DataError.
    static GameAssets Load();
    // The data of this process, read on first use and kept. Throws DataError on that first use.
    static const GameAssets& Get();
    // Forgets the kept data (tests).
    static void Reset();
};

// One piece of periphery: its key in the periphery file and in asset keys ("periphery/monitor"),
// the name of its object in the room and of its row in the upgrades panel, and where the assets
// keep its data.
struct PeripheryPiece {
    const char* key;
    const char* name;
    std::shared_ptr<const Periphery::PeripheryUpgradeData> GameAssets::*data;
};
// The pieces of periphery, in the order of the upgrades panel's rows: the one list of them that
// the data reader, the scenes' lists and asset keys, and the simulator go by.
inline constexpr PeripheryPiece kPeripheryPieces[] = {{"monitor", "Monitor", &GameAssets::Monitor},
                                                      {"chair", "Chair", &GameAssets::Chair},
                                                      {"keyboard", "Keyboard", &GameAssets::Keyboard},
                                                      {"camera", "Camera", &GameAssets::Camera}};

}  // namespace Velmora::Assets
