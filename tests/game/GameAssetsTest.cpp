// The authored data: the shipped set loads and is playable; damaged files name file and field.
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "GameTestSupport.h"
#include "game/Extensions.h"

namespace Velmora::Testing {
namespace {
using Assets::DataError;
using Assets::GameAssets;
using Json = nlohmann::json;

// Loads the authored JSON tables and checks that the shipped set is complete and balanced, and
// that broken copies are refused with the file and field at fault. DataTest keeps the parsed
// shipped files in a map; a test alters an entry, Write puts the set into the temporary folder,
// and GameAssets::LoadFrom reads it back. Damage that a JSON value cannot express is written over
// a file as raw text, so it has to come after Write. Faulty tables raise DataError, whereas a
// missing or damaged sound is only logged. The last test goes through the asset roots and
// GameAssets::Get instead.
Json ReadShipped(const std::string& name) {
    std::ifstream in(Engine::Assets::Require(name));
    return Json::parse(in);
}

class DataTest : public GameTest {
protected:
    // A copy of the shipped data in a temporary folder, one file changed by the test.
    void SetUp() override {
        GameTest::SetUp();
        for (const char* f : {GameAssets::GAMES_FILE, GameAssets::PERIPHERY_FILE, GameAssets::HOUSES_FILE,
                              GameAssets::SOUNDS_FILE, GameAssets::MUSIC_FILE})
            files[f] = ReadShipped(f);
    }
    // Rewrites each file in the map, so a second call also repairs a file that a test removed or
    // overwrote by hand.
    void Write() {
        for (const auto& [name, json] : files) std::ofstream(Dir() / name) << json.dump(2);
    }
    // The error a load gives, or "" when it loads.
    std::pair<std::string, std::string> LoadError() {
        Write();
        try {
            GameAssets::LoadFrom(Dir().string());
        } catch (const DataError& e) {
            // Checked on each refused load, so tests using this helper also verify that the
            // message names the file and field, not just the exception's members.
            EXPECT_NE(std::string(e.what()).find(e.File()), std::string::npos);
            EXPECT_NE(std::string(e.what()).find(e.Field()), std::string::npos);
            return {e.File(), e.Field()};
        }
        return {"", ""};
    }
    std::map<std::string, Json> files;
};

TEST_F(GameTest, TheShippedDataIsCompleteAndItsEconomyPlayable) {
    const GameAssets& a = GameAssets::Get();
    EXPECT_EQ(&a, &GameAssets::Get());  // read once
    // A fatal check, so that a short table ends the test here.
    ASSERT_GE(a.Games.size(), 8u);
    std::map<Games::BonusTypes, int> perType;
    for (const auto& g : a.Games) {
        ++perType[g->BonusType];
        EXPECT_LT(g->Low.Price, g->Middle.Price);
        EXPECT_LT(g->Middle.Price, g->High.Price);
        EXPECT_TRUE(Engine::Assets::Resolve(g->Image)) << g->Image;
    }
    // Asking the map for a type that no game has inserts a zero, so a missing bonus type fails the
    // check like a rare one.
    for (auto t : {Games::BonusTypes::PercentToStreamReward, Games::BonusTypes::AddingViewersEverySecond,
                   Games::BonusTypes::ExperienceReward, Games::BonusTypes::OfflineMoneyEearning})
        EXPECT_GE(perType[t], 2);
    // Must be fatal: front, back and index 1 are used below and need these entries to exist.
    ASSERT_GE(a.Houses.size(), 6u);
    EXPECT_EQ(a.Houses.front()->Price, 0);
    // Strictly rising: two houses at the same price would fail.
    for (size_t i = 1; i < a.Houses.size(); ++i) EXPECT_GT(a.Houses[i]->Price, a.Houses[i - 1]->Price);
    for (const auto& h : a.Houses) EXPECT_TRUE(Engine::Assets::Resolve(h->Sprite)) << h->Sprite;

    for (const auto* piece : {a.Monitor.get(), a.Chair.get(), a.Keyboard.get(), a.Camera.get()}) {
        EXPECT_EQ(piece->Price.IncreaseMethod, Periphery::IncreaseMethod::Multipling);
        // The bounds keep price growth per step moderate: over ten steps a factor of 1.07 roughly
        // doubles the price and 1.15 roughly quadruples it.
        EXPECT_GE(piece->Price.K, 1.07);
        EXPECT_LE(piece->Price.K, 1.15);
        for (const auto& s : piece->Sprites) EXPECT_TRUE(Engine::Assets::Resolve(s)) << s;
    }
    // A first stream of twenty right verdicts, with nothing bought, pays for the cheapest first step.
    const double firstStream = 20 * std::floor(a.Keyboard->Value.Start) * a.Chair->Value.Start;
    // Only the cheapest of the four pieces has to be affordable, so the others may cost more than
    // a first stream earns.
    EXPECT_GE(firstStream, std::min({a.Monitor->Price.Start, a.Chair->Price.Start, a.Keyboard->Price.Start,
                                     a.Camera->Price.Start}));
    // The last house takes weeks: it costs more than 200 streams of forty right verdicts with the
    // keyboard and the chair at step 50, which regular play reaches within the first week
    // (docs/economy.md), while the steps themselves keep taking most of the money.
    const double weekStream = 40 * std::floor(Extensions::GetPeripheryMemberValue(a.Keyboard->Value, 50)) *
                              Extensions::GetPeripheryMemberValue(a.Chair->Value, 50);
    EXPECT_GT(a.Houses.back()->Price, 200 * weekStream);
    // The first house to buy comes within the first day: under 150 first streams.
    EXPECT_LT(a.Houses[1]->Price, 150 * firstStream);

    ASSERT_EQ(a.Music->Clips.size(), 3u);
    EXPECT_EQ(a.Music->Clips[0]->path, "music/track1.wav");
    EXPECT_EQ(a.Sounds.VerdictRight->Clip->path, "audio/verdict_right.wav");
    EXPECT_EQ(a.Sounds.DailyOpening->Clip->path, "audio/daily_opening.wav");
}

TEST_F(DataTest, ACopyOfTheShippedDataLoads) {
    // The control for the tests below: reading and dumping the files without a change must load,
    // so a refusal there comes from the damage and not from the copying.
    EXPECT_EQ(LoadError().first, "");
}

TEST_F(DataTest, AMissingOrDamagedSoundIsNoErrorButIsLogged) {
    // Sound paths are looked up in the asset roots, not beside the JSON that names them, so the
    // temporary folder has to be a root for bad.wav to be found.
    Engine::Assets::AddRoot(Dir().string());
    std::filesystem::create_directories(Dir() / "audio");
    // Starts like a WAV file but has junk where its chunks should be. It exists, so it must be
    // reported as damaged and not as missing.
    std::ofstream(Dir() / "audio/bad.wav") << "RIFFxxxxWAVEjunk";
    files[GameAssets::SOUNDS_FILE]["coin"]["clip"] = "audio/not-there.wav";
    files[GameAssets::SOUNDS_FILE]["typing"]["clip"] = "audio/bad.wav";
    files[GameAssets::MUSIC_FILE]["clips"][0] = "audio/gone.wav";
    Write();
    const auto a = GameAssets::LoadFrom(Dir().string());
    // The clip object is still there with length 0, so code that holds a sound need not handle a
    // missing clip.
    EXPECT_EQ(a.Sounds.Coin->Clip->length, 0);
    EXPECT_EQ(a.Sounds.Typing->Clip->length, 0);
    EXPECT_TRUE(Engine::Log::Contains("Sound audio/not-there.wav (sounds.json, field coin.clip) is missing: it stays silent"));
    EXPECT_TRUE(Engine::Log::Contains(
        "Sound audio/bad.wav (sounds.json, field typing.clip) is damaged or not a PCM WAV file: it stays silent"));
    EXPECT_TRUE(Engine::Log::Contains("Sound audio/gone.wav (music.json, field clips[0]) is missing: it stays silent"));
}

TEST_F(DataTest, BadFieldsNameTheirFileAndField) {
    struct Case {
        const char* file;
        std::function<void(Json&)> damage;
        const char* field;
    };
    // The expected field is the path as the loader writes it, with list positions in brackets. A
    // repeated title is blamed on the later game. Where a start and a k are each readable but give
    // unacceptable figures together, the path stops at the formula, as in camera.value.
    const Case cases[] = {
        {GameAssets::GAMES_FILE, [](Json& j) { j["games"][2]["bonusType"] = "Fast"; }, "games[2].bonusType"},
        {GameAssets::GAMES_FILE, [](Json& j) { j["games"][3]["title"] = j["games"][0]["title"]; }, "games[3].title"},
        {GameAssets::GAMES_FILE, [](Json& j) { j["games"][1].erase("middle"); }, "games[1].middle"},
        {GameAssets::GAMES_FILE, [](Json& j) { j["games"][0]["low"]["time"] = 1.5; }, "games[0].low.time"},
        {GameAssets::GAMES_FILE, [](Json& j) { j["games"][0]["low"]["price"] = "cheap"; }, "games[0].low.price"},
        {GameAssets::GAMES_FILE, [](Json& j) { j["games"][0]["image"] = "../../etc/passwd"; }, "games[0].image"},
        {GameAssets::PERIPHERY_FILE, [](Json& j) { j["chair"]["value"]["increaseMethod"] = "Doubling"; }, "chair.value.increaseMethod"},
        {GameAssets::PERIPHERY_FILE, [](Json& j) { j.erase("keyboard"); }, "keyboard"},
        {GameAssets::PERIPHERY_FILE, [](Json& j) { j["camera"]["value"]["start"] = 0.5; }, "camera.value"},
        {GameAssets::PERIPHERY_FILE, [](Json& j) {
             // The nested braces become a JSON object, because each inner pair begins with a
             // string. The whole formula is replaced, so the case does not depend on the shipped
             // one.
             j["camera"]["value"] = {{"increaseMethod", "Multipling"}, {"start", 10}, {"k", 0.5}};
         }, "camera.value"},
        {GameAssets::PERIPHERY_FILE, [](Json& j) { j["monitor"]["maxUpgrades"] = -1; }, "monitor.maxUpgrades"},
        {GameAssets::PERIPHERY_FILE, [](Json& j) { j["monitor"]["price"]["k"] = -1.1; }, "monitor.price.k"},
        {GameAssets::PERIPHERY_FILE, [](Json& j) {
             // The formula starts well and fails late: 100 - 2 * 50 is 0 and step 51 gives -2.
             // Checking only the start price would let it through.
             j["keyboard"]["price"] = {{"increaseMethod", "Adding"}, {"start", 100}, {"k", -2}};  // negative at the last step
         }, "keyboard.price"},
        {GameAssets::HOUSES_FILE, [](Json& j) { j["houses"] = Json::array(); }, "houses"},
        {GameAssets::HOUSES_FILE, [](Json& j) { j["houses"][1].erase("price"); }, "houses[1].price"},
        {GameAssets::SOUNDS_FILE, [](Json& j) { j.erase("typing"); }, "typing"},
        {GameAssets::SOUNDS_FILE, [](Json& j) { j["coin"]["volume"] = -1; }, "coin.volume"},
        {GameAssets::MUSIC_FILE, [](Json& j) { j["clips"] = Json::array(); }, "clips"},
    };
    for (const auto& c : cases) {
        // Called by hand so that each row begins with undamaged files; otherwise the damage of
        // earlier rows would pile up and the first bad field would hide the later ones. The
        // framework calls SetUp and TearDown around the loop as well, so both must bear being run
        // twice in a row.
        SetUp();
        c.damage(files[c.file]);
        const auto [file, field] = LoadError();
        // The field is printed with a mismatch because several rows share a file name.
        EXPECT_EQ(file, c.file) << c.field;
        EXPECT_EQ(field, c.field);
        TearDown();
    }
}

// Numbers the JSON reader cannot hold stop it before any field is checked; the error still names the field.
TEST_F(DataTest, NumbersOutOfRangeNameTheirField) {
    // A double cannot hold 1e400, so the number cannot be placed through the Json object. This
    // marker is stored instead and swapped in the dumped text. Its fraction is exact in binary, so
    // it is dumped with precisely these characters.
    constexpr const char* kMark = "123456.25";
    // The numbers overflow in different ways: by exponent, with a minus sign, as a very long run
    // of digits, and with 2.5e308 only slightly beyond the largest double, about 1.8e308.
    const struct {
        const char* file;
        std::function<void(Json&)> mark;
        const char* number;
        const char* field;
    } cases[] = {
        {GameAssets::GAMES_FILE, [](Json& j) { j["games"][0]["low"]["price"] = 123456.25; }, "1e400", "games[0].low.price"},
        {GameAssets::GAMES_FILE, [](Json& j) { j["games"][3]["high"]["value"] = 123456.25; }, "-1e400", "games[3].high.value"},
        {GameAssets::PERIPHERY_FILE, [](Json& j) { j["monitor"]["maxUpgrades"] = 123456.25; },
         "1" "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
         "monitor.maxUpgrades"},
        {GameAssets::HOUSES_FILE, [](Json& j) { j["houses"][2]["value"] = 123456.25; }, "2.5e308", "houses[2].value"},
        {GameAssets::MUSIC_FILE, [](Json& j) { j["clips"][1] = 123456.25; }, "1e999", "clips[1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        SetUp();
        c.mark(files[c.file]);
        // Puts the other files in place too; the one under test is then overwritten with the
        // edited text.
        Write();
        std::string text = files[c.file].dump(2);
        // Only the first occurrence is replaced, so the marker must not appear earlier in the
        // shipped file. If it were absent, replace would throw and the test would fail rather than
        // load unchanged data.
        text.replace(text.find(kMark), std::string(kMark).size(), c.number);
        std::ofstream(Dir() / c.file) << text;
        try {
            GameAssets::LoadFrom(Dir().string());
            // Unlike FAIL, this does not return, so TearDown still runs and the remaining rows are
            // tried.
            ADD_FAILURE() << "loaded " << c.number;
        } catch (const DataError& e) {
            EXPECT_EQ(e.File(), c.file);
            EXPECT_EQ(e.Field(), c.field);
            EXPECT_NE(std::string(e.what()).find("out of range"), std::string::npos) << e.what();
        }
        TearDown();
    }
}

TEST_F(DataTest, TextsFromADataFileAreEscapedInItsMessage) {
    // Holds terminal control sequences, which could clear the screen or set a title if the message
    // were printed raw. The dump escapes them as JSON and the loader's parser turns them back into
    // control characters.
    files[GameAssets::GAMES_FILE]["games"][2]["bonusType"] = "\x1b[2J\x1b]0;owned\x07";
    Write();
    try {
        GameAssets::LoadFrom(Dir().string());
        FAIL() << "loaded an unknown bonus type";
    } catch (const DataError& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.find('\x1b'), std::string::npos) << message;
        // The control characters must appear as readable text, a backslash and two hex digits, so
        // the offending value can still be recognised.
        EXPECT_NE(message.find("unknown bonus type \"\\x1B[2J\\x1B]0;owned\\x07\""), std::string::npos) << message;
    }
}

TEST_F(DataTest, AMissingOrDamagedFileIsNamed) {
    Write();
    // After Write, which would otherwise create the file again.
    std::filesystem::remove(Dir() / GameAssets::HOUSES_FILE);
    try {
        GameAssets::LoadFrom(Dir().string());
        FAIL() << "loaded without houses.json";
    } catch (const DataError& e) {
        EXPECT_EQ(e.File(), "houses.json");
        EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos);
    }
    // Brings houses.json back, so that the cut-off periphery file is the only fault left.
    Write();
    std::ofstream(Dir() / GameAssets::PERIPHERY_FILE) << "{\"monitor\": ";
    try {
        GameAssets::LoadFrom(Dir().string());
        FAIL() << "loaded a damaged periphery.json";
    } catch (const DataError& e) {
        EXPECT_EQ(e.File(), "periphery.json");
        EXPECT_NE(std::string(e.what()).find("not valid JSON"), std::string::npos);
    }
    // A file far larger than any table is refused before it is parsed.
    Write();
    // Leading spaces are legal in JSON and "{}" parses, so this text would pass as valid JSON; the
    // expected message can only come from the size limit.
    std::ofstream(Dir() / GameAssets::HOUSES_FILE) << std::string(2 * 1024 * 1024, ' ') << "{}";
    try {
        GameAssets::LoadFrom(Dir().string());
        FAIL() << "loaded a 2 MiB houses.json";
    } catch (const DataError& e) {
        EXPECT_EQ(e.File(), "houses.json");
        EXPECT_NE(std::string(e.what()).find("larger than 1 MiB"), std::string::npos) << e.what();
    }
}

TEST_F(DataTest, TheProcessWideLoadReadsTheAssetRoots) {
    files[GameAssets::HOUSES_FILE]["houses"][0]["value"] = 3;
    Write();
    // The root has to be added before Get is called, because Get reads the files once and keeps
    // the result. The altered value of the first house shows that the copy in the added root was
    // the one read.
    Engine::Assets::AddRoot(Dir().string());
    EXPECT_EQ(GameAssets::Get().Houses.front()->Value, 3);
}

}  // namespace
}  // namespace Velmora::Testing
