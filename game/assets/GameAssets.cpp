// Reading and checking the authored data files.
#include "game/assets/GameAssets.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <utility>

#include "engine/Assets.h"
#include "engine/DataReader.h"
#include "engine/Log.h"
#include "engine/Printable.h"
#include "engine/UserDirs.h"
#include "game/Extensions.h"
#include "engine/StaticResets.h"

namespace Velmora::Assets {
namespace {
using Json = nlohmann::json;

using Source = Engine::DataDocument;
using Field = Engine::DataValue;
using Resolver = std::function<std::optional<std::string>(const std::string&)>;

// The resolver turns a file name into a path, or into nothing when there is no such file. That
// answer goes to Read as it is, so the loaders below need no check of their own for an absent
// file.
Source ReadJson(const std::string& name, const Resolver& resolve) {
    return Source::Read(name, resolve(name), GameAssets::kMaxFileBytes);
}

// The upper bound handed to Integer is what makes the narrowing cast lossless.
int32_t Whole(const Field& f, int32_t min) { return static_cast<int32_t>(f.Integer(min, INT32_MAX)); }

// Shared by the low, middle and high level of a game. Zero is accepted for all three numbers.
Games::UpgradeData ReadLevel(const Field& f) {
    f.Keys({"time", "price", "value"}, "a level");
    Games::UpgradeData d;
    d.Time = Whole(f["time"], 0);
    d.Price = f["price"].NonNegative();
    d.Value = f["value"].NonNegative();
    return d;
}

std::vector<std::shared_ptr<const Games::GameData>> ReadGames(const Source& file) {
    const Field root = file.Root();
    root.Keys({"games"}, "the games file");
    std::vector<std::shared_ptr<const Games::GameData>> games;
    // Lives across the whole loop, so a repeated title is caught wherever it stands in the list,
    // not just next to its twin.
    std::set<std::string> titles;
    const auto items = root["games"].Items();
    if (items.empty()) root["games"].Fail("the list is empty");
    for (const Field& g : items) {
        g.Keys({"title", "image", "bonusType", "low", "middle", "high"}, "a game");
        auto d = std::make_shared<Games::GameData>();
        d->Title = g["title"].Text();
        // The title is the key of the game's entry in the save record.
        if (!titles.insert(d->Title).second) g["title"].Fail("duplicate game title \"" + d->Title + "\"");
        d->Image = g["image"].AssetPath();
        // These strings are the data file's own spelling. Changing one here means changing the
        // file as well.
        d->BonusType = g["bonusType"].Enum<Games::BonusTypes>(
            {{"PercentToStreamReward", Games::BonusTypes::PercentToStreamReward},
             {"AddingViewersEverySecond", Games::BonusTypes::AddingViewersEverySecond},
             {"ExperienceReward", Games::BonusTypes::ExperienceReward},
             {"OfflineMoneyEearning", Games::BonusTypes::OfflineMoneyEearning}},
            "bonus type");
        d->Low = ReadLevel(g["low"]);
        d->Middle = ReadLevel(g["middle"]);
        d->High = ReadLevel(g["high"]);
        games.push_back(std::move(d));
    }
    return games;
}

Periphery::UpgradeDataMember ReadMember(const Field& f) {
    f.Keys({"increaseMethod", "start", "k"}, "a price or value");
    Periphery::UpgradeDataMember m;
    m.IncreaseMethod = f["increaseMethod"].Enum<Periphery::IncreaseMethod>(
        {{"Adding", Periphery::IncreaseMethod::Adding}, {"Multipling", Periphery::IncreaseMethod::Multipling}},
        "increase method");
    // A negative start is accepted at this point. Prices, and the camera's value, are checked
    // later in LoadWith, where the number of steps is known.
    m.Start = f["start"].Number();
    m.K = f["k"].Number();
    // A negative ratio would make the values swing: start 3 and ratio -2 run 3, -6, 12, so both
    // ends look fine while the middle is negative. EndBelow tests just the ends and relies on this
    // check. Written as a negation, it also turns away NaN.
    if (m.IncreaseMethod == Periphery::IncreaseMethod::Multipling && !(m.K > 0))
        f["k"].Fail("the ratio of a Multipling member must be above 0");
    return m;
}

std::shared_ptr<const Periphery::PeripheryUpgradeData> ReadPiece(const Field& f) {
    f.Keys({"sprites", "price", "value", "maxUpgrades"}, "a piece");
    auto d = std::make_shared<Periphery::PeripheryUpgradeData>();
    for (const Field& s : f["sprites"].Items()) d->Sprites.push_back(s.AssetPath());
    d->Price = ReadMember(f["price"]);
    d->Value = ReadMember(f["value"]);
    // With 0 upgrades the piece has step 0 alone, and EndBelow then tests that step twice.
    d->MaxUpgrades = Whole(f["maxUpgrades"], 0);
    return d;
}

// The first of the two ends (step 0, step max) where a member is below the limit. Both formulas
// are monotonic in the step (a ratio is required to be positive), so the ends decide.
std::optional<int> EndBelow(const Periphery::UpgradeDataMember& m, int max, double limit) {
    // A member that falls from 5 at step 0 to -5 at step 10, with limit 0, passes the first test
    // and returns 10. That is the failing end, not the first step to go below. The negated
    // comparison makes NaN count as below.
    for (int n : {0, max})
        if (!(Extensions::GetPeripheryMemberValue(m, n) >= limit)) return n;
    return std::nullopt;
}

// A sound that cannot be played stays silent rather than stopping the game; the log says which.
Engine::AudioClipRef ReadClip(const Field& f, const std::string& fileName) {
    const std::string path = f.AssetPath();
    Engine::AudioClipRef clip = Engine::Assets::Clip(path);
    // A length of 0 marks a clip that cannot be played. The clip is returned all the same, so
    // callers store it like a good one.
    if (clip->length <= 0) {
        // Looked up a second time just to word the log line: a path that resolves means a bad
        // file, otherwise the file is missing.
        const auto found = Engine::Assets::Resolve(path);
        Engine::Log::Write("Sound " + Engine::Printable(path) + " (" + fileName + ", field " + f.Path() + ") " +
                           (found ? "is damaged or not a PCM WAV file" : "is missing") + ": it stays silent");
    }
    return clip;
}

std::shared_ptr<const Audio::AudioData> ReadSound(const Field& f) {
    f.Keys({"clip", "volume"}, "a sound");
    auto d = std::make_shared<Audio::AudioData>();
    d->Clip = ReadClip(f["clip"], GameAssets::SOUNDS_FILE);
    // The volume may be left out and is then full. No upper limit is applied here.
    d->Volume = f.Has("volume") ? static_cast<float>(f["volume"].NonNegative()) : 1.0f;
    return d;
}

// The periphery file holds the pieces of the list, and nothing else.
template <size_t... I>
void PieceKeys(const Field& root, std::index_sequence<I...>) {
    // Expands the piece table into the list of accepted keys. A piece added to kPeripheryPieces is
    // therefore accepted here and read by the loop in LoadWith without a second list to maintain.
    root.Keys({kPeripheryPieces[I].key...}, "the periphery file");
}

// Fills a local object file by file and hands it over at the end, so a failed check never leaves a
// caller with half the data. Each file has its own block, which keeps the document open while its
// fields are read and releases it afterwards.
GameAssets LoadWith(const Resolver& resolve) {
    GameAssets a;
    a.Games = ReadGames(ReadJson(GameAssets::GAMES_FILE, resolve));
    {
        const Source file = ReadJson(GameAssets::PERIPHERY_FILE, resolve);
        const Field root = file.Root();
        PieceKeys(root, std::make_index_sequence<std::size(kPeripheryPieces)>());
        // Each table row pairs a key with a pointer to the GameAssets member it fills. The checks
        // below read those members, so this loop must finish first.
        for (const PeripheryPiece& piece : kPeripheryPieces) a.*piece.data = ReadPiece(root[piece.key]);
        // The battery waits the camera's value per unit of energy: below a second it would spin.
        if (auto n = EndBelow(a.Camera->Value, a.Camera->MaxUpgrades, 1.0))
            root["camera"]["value"].Fail("the camera value must be at least 1 second at every step, but step " +
                                         std::to_string(*n) + " goes below");
        // A price of exactly 0 passes. A price that rises from a negative start is reported at
        // step 0, a falling one at its last step.
        for (const PeripheryPiece& piece : kPeripheryPieces) {
            const Periphery::PeripheryUpgradeData& d = *(a.*piece.data);
            if (auto n = EndBelow(d.Price, d.MaxUpgrades, 0.0))
                root[piece.key]["price"].Fail("the price must not be negative, but step " + std::to_string(*n) + " is");
        }
    }
    {
        const Source file = ReadJson(GameAssets::HOUSES_FILE, resolve);
        const Field root = file.Root();
        root.Keys({"houses"}, "the houses file");
        for (const Field& h : root["houses"].Items()) {
            h.Keys({"sprite", "price", "value"}, "a house");
            auto d = std::make_shared<House::HouseData>();
            d->Sprite = h["sprite"].AssetPath();
            d->Price = h["price"].NonNegative();
            // Unlike the price, a house's value may be negative.
            d->Value = h["value"].Number();
            a.Houses.push_back(std::move(d));
        }
        if (a.Houses.empty()) root["houses"].Fail("there must be at least one house (where a new player lives)");
    }
    {
        const Source file = ReadJson(GameAssets::SOUNDS_FILE, resolve);
        const Field root = file.Root();
        // A new sound needs its key in this list and its own read below.
        root.Keys({"window", "verdictRight", "verdictWrong", "coin", "typing", "dailyClosed", "dailyOpening"},
                  "the sounds file");
        a.Sounds.Window = ReadSound(root["window"]);
        a.Sounds.VerdictRight = ReadSound(root["verdictRight"]);
        a.Sounds.VerdictWrong = ReadSound(root["verdictWrong"]);
        a.Sounds.Coin = ReadSound(root["coin"]);
        a.Sounds.Typing = ReadSound(root["typing"]);
        a.Sounds.DailyClosed = ReadSound(root["dailyClosed"]);
        a.Sounds.DailyOpening = ReadSound(root["dailyOpening"]);
    }
    {
        const Source file = ReadJson(GameAssets::MUSIC_FILE, resolve);
        const Field root = file.Root();
        root.Keys({"clips"}, "the music file");
        auto playlist = std::make_shared<Audio::MusicPlaylist>();
        for (const Field& c : root["clips"].Items()) playlist->Clips.push_back(ReadClip(c, GameAssets::MUSIC_FILE));
        // Counts entries, not playable tracks: a clip that ReadClip found silent still fills a
        // place in the playlist.
        if (playlist->Clips.empty()) root["clips"].Fail("the playlist needs at least one track");
        a.Music = std::move(playlist);
    }
    return a;
}

// The one slot that Get fills and Reset empties. As a function's static it exists from the first
// use, whatever the order of initialisation.
std::unique_ptr<GameAssets>& Kept() {
    static std::unique_ptr<GameAssets> kept;
    return kept;
}
}  // namespace


// The directory serves the data files alone: ReadClip still finds its sounds through
// Engine::Assets.
GameAssets GameAssets::LoadFrom(const std::string& directory) {
    return LoadWith([&](const std::string& name) -> std::optional<std::string> {
        const auto p = std::filesystem::path(directory) / name;
        std::error_code ec;
        // With the error code, a path that cannot be examined counts as not found instead of
        // throwing.
        if (std::filesystem::is_regular_file(p, ec)) return p.string();
        return std::nullopt;
    });
}

GameAssets GameAssets::Load() { return LoadWith(Engine::Assets::Resolve); }

const GameAssets& GameAssets::Get() {
    auto& kept = Kept();
    // Load runs before the slot is assigned, so if it throws, the slot stays empty and the next
    // call tries again.
    if (!kept) kept = std::make_unique<GameAssets>(Load());
    return *kept;
}

// References from Get dangle after this, and the next Get reads the files anew. Games, houses and
// other shared entries that someone still holds live on.
void GameAssets::Reset() { Kept().reset(); }

namespace {
const Engine::StaticResets::Registration kStaticReset{"Velmora::Assets::GameAssets", &GameAssets::Reset};
}  // namespace

}  // namespace Velmora::Assets
