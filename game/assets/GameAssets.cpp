// Reading and checking the authored data files.
#include "game/assets/GameAssets.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "engine/Assets.h"
#include "engine/JsonScan.h"
#include "engine/Log.h"
#include "engine/Printable.h"
#include "engine/UserDirs.h"
#include "game/Extensions.h"
#include "engine/StaticResets.h"

namespace Velmora::Assets {
namespace {
using Json = nlohmann::json;

// One value of a file, with the way to it for messages ("games[2].low.price").
struct Source {
    std::string name;      // "games.json"
    std::string location;  // where it was read from
    Json json;
};

class Field {
public:
    Field(const Source& file, const Json& value, std::string path) : _file(file), _value(value), _path(std::move(path)) {}
    explicit Field(const Source& file) : Field(file, file.json, "") {}

    [[noreturn]] void Fail(const std::string& problem) const { throw DataError(_file.name, _path, problem, _file.location); }

    Field operator[](const char* key) const {
        if (!_value.is_object()) Fail("expected an object");
        auto it = _value.find(key);
        const std::string path = _path.empty() ? key : _path + "." + key;
        if (it == _value.end()) throw DataError(_file.name, path, "missing", _file.location);
        return Field(_file, *it, path);
    }
    bool Has(const char* key) const { return _value.is_object() && _value.contains(key); }

    std::vector<Field> Items() const {
        if (!_value.is_array()) Fail("expected a list");
        std::vector<Field> out;
        for (size_t i = 0; i < _value.size(); ++i) out.emplace_back(_file, _value[i], _path + "[" + std::to_string(i) + "]");
        return out;
    }

    double Number() const {
        if (!_value.is_number()) Fail("expected a number");
        const double v = _value.get<double>();
        if (!std::isfinite(v)) Fail("expected a finite number");
        return v;
    }
    double NonNegative() const {
        const double v = Number();
        if (v < 0) Fail("must not be negative");
        return v;
    }
    int32_t Integer(int32_t min) const {
        if (!_value.is_number_integer()) Fail("expected a whole number");
        const auto v = _value.get<int64_t>();
        if (v < min || v > INT32_MAX) Fail("must be a whole number from " + std::to_string(min) + " to " + std::to_string(INT32_MAX));
        return static_cast<int32_t>(v);
    }
    std::string Text() const {
        if (!_value.is_string()) Fail("expected a text");
        auto s = _value.get<std::string>();
        if (s.empty()) Fail("must not be empty");
        return s;
    }
    // An asset path: relative, inside the data folder.
    std::string AssetPath() const {
        const std::string s = Text();
        const std::filesystem::path p(s);
        if (p.is_absolute()) Fail("must be a path inside the data folder, not " + s);
        for (const auto& part : p)
            if (part == "..") Fail("must be a path inside the data folder, not " + s);
        return s;
    }
    template <class E>
    E Enum(const std::vector<std::pair<std::string, E>>& names, const char* what) const {
        if (!_value.is_string()) Fail(std::string("expected the name of a ") + what);
        const auto s = _value.get<std::string>();
        std::string known;
        for (const auto& [name, value] : names) {
            if (name == s) return value;
            known += (known.empty() ? "" : ", ") + name;
        }
        Fail(std::string("unknown ") + what + " \"" + s + "\" (known: " + known + ")");
    }
    const std::string& Path() const { return _path; }

private:
    const Source& _file;
    const Json& _value;
    std::string _path;
};

using Resolver = std::function<std::optional<std::string>(const std::string&)>;

Source ReadJson(const std::string& name, const Resolver& resolve) {
    const auto path = resolve(name);
    if (!path) throw DataError(name, "", "the file is missing");
    std::string text;
    const Engine::ReadResult read = Engine::ReadFileBounded(*path, text, GameAssets::kMaxFileBytes);
    if (!read.Ok()) throw DataError(name, "", "the file " + read.error, *path);
    try {
        return {name, *path, Json::parse(text)};
    } catch (const Json::exception& e) {
        const std::string field = Engine::ScanJson(text).stoppedAt;
        // A number the library cannot hold stops the parse like a syntax error does.
        const bool range = dynamic_cast<const Json::out_of_range*>(&e) != nullptr;
        throw DataError(name, field,
                        range ? "the number is out of range (" + std::string(e.what()) + ")"
                              : "the file is not valid JSON: " + std::string(e.what()),
                        *path);
    }
}

Games::UpgradeData ReadLevel(const Field& f) {
    Games::UpgradeData d;
    d.Time = f["time"].Integer(0);
    d.Price = f["price"].NonNegative();
    d.Value = f["value"].NonNegative();
    return d;
}

std::vector<std::shared_ptr<const Games::GameData>> ReadGames(const Source& file) {
    const Field root(file);
    std::vector<std::shared_ptr<const Games::GameData>> games;
    std::set<std::string> titles;
    const auto items = root["games"].Items();
    if (items.empty()) root["games"].Fail("the list is empty");
    for (const Field& g : items) {
        auto d = std::make_shared<Games::GameData>();
        d->Title = g["title"].Text();
        // The title is the key of the game's entry in the save record.
        if (!titles.insert(d->Title).second) g["title"].Fail("duplicate game title \"" + d->Title + "\"");
        d->Image = g["image"].AssetPath();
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
    Periphery::UpgradeDataMember m;
    m.IncreaseMethod = f["increaseMethod"].Enum<Periphery::IncreaseMethod>(
        {{"Adding", Periphery::IncreaseMethod::Adding}, {"Multipling", Periphery::IncreaseMethod::Multipling}},
        "increase method");
    m.Start = f["start"].Number();
    m.K = f["k"].Number();
    if (m.IncreaseMethod == Periphery::IncreaseMethod::Multipling && !(m.K > 0))
        f["k"].Fail("the ratio of a Multipling member must be above 0");
    return m;
}

std::shared_ptr<const Periphery::PeripheryUpgradeData> ReadPiece(const Field& f) {
    auto d = std::make_shared<Periphery::PeripheryUpgradeData>();
    for (const Field& s : f["sprites"].Items()) d->Sprites.push_back(s.AssetPath());
    d->Price = ReadMember(f["price"]);
    d->Value = ReadMember(f["value"]);
    d->MaxUpgrades = f["maxUpgrades"].Integer(0);
    return d;
}

// The first of the two ends (step 0, step max) where a member is below the limit. Both formulas
// are monotonic in the step (a ratio is required to be positive), so the ends decide.
std::optional<int> EndBelow(const Periphery::UpgradeDataMember& m, int max, double limit) {
    for (int n : {0, max})
        if (!(Extensions::GetPeripheryMemberValue(m, n) >= limit)) return n;
    return std::nullopt;
}

// A sound that cannot be played stays silent rather than stopping the game; the log says which.
Engine::AudioClipRef ReadClip(const Field& f, const std::string& fileName) {
    const std::string path = f.AssetPath();
    Engine::AudioClipRef clip = Engine::Assets::Clip(path);
    if (clip->length <= 0) {
        const auto found = Engine::Assets::Resolve(path);
        Engine::Log::Write("Sound " + Engine::Printable(path) + " (" + fileName + ", field " + f.Path() + ") " +
                           (found ? "is damaged or not a PCM WAV file" : "is missing") + ": it stays silent");
    }
    return clip;
}

std::shared_ptr<const Audio::AudioData> ReadSound(const Field& f) {
    auto d = std::make_shared<Audio::AudioData>();
    d->Clip = ReadClip(f["clip"], GameAssets::SOUNDS_FILE);
    d->Volume = f.Has("volume") ? static_cast<float>(f["volume"].NonNegative()) : 1.0f;
    return d;
}

GameAssets LoadWith(const Resolver& resolve) {
    GameAssets a;
    a.Games = ReadGames(ReadJson(GameAssets::GAMES_FILE, resolve));
    {
        const Source file = ReadJson(GameAssets::PERIPHERY_FILE, resolve);
        const Field root(file);
        a.Monitor = ReadPiece(root["monitor"]);
        a.Chair = ReadPiece(root["chair"]);
        a.Keyboard = ReadPiece(root["keyboard"]);
        a.Camera = ReadPiece(root["camera"]);
        // The battery waits the camera's value per unit of energy: below a second it would spin.
        if (auto n = EndBelow(a.Camera->Value, a.Camera->MaxUpgrades, 1.0))
            root["camera"]["value"].Fail("the camera value must be at least 1 second at every step, but step " +
                                         std::to_string(*n) + " goes below");
        const std::pair<const char*, const Periphery::PeripheryUpgradeData*> pieces[] = {
            {"monitor", a.Monitor.get()}, {"chair", a.Chair.get()}, {"keyboard", a.Keyboard.get()}, {"camera", a.Camera.get()}};
        for (const auto& [piece, d] : pieces)
            if (auto n = EndBelow(d->Price, d->MaxUpgrades, 0.0))
                root[piece]["price"].Fail("the price must not be negative, but step " + std::to_string(*n) + " is");
    }
    {
        const Source file = ReadJson(GameAssets::HOUSES_FILE, resolve);
        const Field root(file);
        for (const Field& h : root["houses"].Items()) {
            auto d = std::make_shared<House::HouseData>();
            d->Sprite = h["sprite"].AssetPath();
            d->Price = h["price"].NonNegative();
            d->Value = h["value"].Number();
            a.Houses.push_back(std::move(d));
        }
        if (a.Houses.empty()) root["houses"].Fail("there must be at least one house (where a new player lives)");
    }
    {
        const Source file = ReadJson(GameAssets::SOUNDS_FILE, resolve);
        const Field root(file);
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
        const Field root(file);
        auto playlist = std::make_shared<Audio::MusicPlaylist>();
        for (const Field& c : root["clips"].Items()) playlist->Clips.push_back(ReadClip(c, GameAssets::MUSIC_FILE));
        if (playlist->Clips.empty()) root["clips"].Fail("the playlist needs at least one track");
        a.Music = std::move(playlist);
    }
    return a;
}

std::unique_ptr<GameAssets>& Kept() {
    static std::unique_ptr<GameAssets> kept;
    return kept;
}
}  // namespace


GameAssets GameAssets::LoadFrom(const std::string& directory) {
    return LoadWith([&](const std::string& name) -> std::optional<std::string> {
        const auto p = std::filesystem::path(directory) / name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(p, ec)) return p.string();
        return std::nullopt;
    });
}

GameAssets GameAssets::Load() { return LoadWith(Engine::Assets::Resolve); }

const GameAssets& GameAssets::Get() {
    auto& kept = Kept();
    if (!kept) kept = std::make_unique<GameAssets>(Load());
    return *kept;
}

void GameAssets::Reset() { Kept().reset(); }

namespace {
const Engine::StaticResets::Registration kStaticReset{"Velmora::Assets::GameAssets", &GameAssets::Reset};
}  // namespace

}  // namespace Velmora::Assets
