// Hostile edits of the authored data: each one stops the load with one message that names the
// file, the line and the member of the mistake.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/SimulatePolicy.h"
#include "app/WindowHabits.h"
#include "engine/Log.h"
#include "engine/PlayerPrefs.h"
#include "engine/SceneFile.h"
#include "engine/ServiceSettings.h"
#include "game/assets/GameAssets.h"
#include "game/cloud/SaveCodec.h"
#include "support/Fixtures.h"

namespace {

// Feeds small broken JSON texts to the readers of scenes, animators, games, player settings,
// service settings, policies, saved games and window habits, and checks what the resulting error
// or log line names. The fixture makes the test's directory an asset root and puts three prefabs
// and a two-item list in reach, so that a table row needs to hold little more than the object with
// the mistake. Two builders wrap that object behind a fixed number of lines, which makes the
// expected line numbers predictable. Asset roots and the scene-file cache are static engine state,
// so the fixture's destructor resets both.
class HostileDataTest : public VelmoraTest::EngineTest {
protected:
    HostileDataTest() {
        // With the directory as a root, relative names such as scenes/hostile.json and
        // prefabs/lamp.json resolve to the files that Write puts there.
        Engine::Assets::AddRoot(dir.Path());
        Engine::SceneFile::ClearCache();
        // The repeats reach these two items through "over": "colours", and lamp.json takes each
        // item's value through its {hex} placeholder.
        Engine::SceneLists::Register("colours", [] {
            return std::vector<Engine::SceneLists::Item>{{{"hex", "#FF0000"}}, {{"hex", "#00FF00"}}};
        });
        Write("prefabs/lamp.json", "{\"name\": \"Lamp\",\n \"components\": [{\"type\": \"Image\", \"color\": \"{hex}\"}]}");
        Write("prefabs/box.json", "{\"name\": \"Box\"}");
        Write("prefabs/rooted.json", "{\"name\": \"Rooted\",\n \"set\": {\":Text.text\": \"x\"},\n"
                                     " \"components\": [{\"type\": \"Text\"}]}");
    }
    ~HostileDataTest() override {
        Engine::Assets::Reset();
        Engine::SceneFile::ClearCache();
    }
    // Creates the parent directories first, because an ofstream does not create them and would
    // fail without throwing. The stream is a temporary, so the file is flushed and closed when the
    // statement ends, before a loader opens it. An existing file is overwritten, which lets the
    // rows reuse one name.
    void Write(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(dir.File(name)).parent_path());
        std::ofstream(dir.File(name)) << text;
    }
};

// Chooses the loader of a row and the file name under which its text is written.
enum class Load { Scene, Animator, Games };

// A scene whose second line holds the one object under test.
std::string Scene(const std::string& object) {
    return "{\"scene\": \"Hostile\", \"buildIndex\": 3, \"objects\": [\n" + object + "]}";
}
// An animator whose third line holds the one transition under test.
std::string Animator(const std::string& transition) {
    return "{\"parameters\": {\"Go\": \"trigger\"},\n \"states\": {\"Idle\": {}, \"Run\": {}},\n"
           " \"transitions\": [" + transition + "]}";
}

TEST_F(HostileDataTest, EachMistakeNamesItsFileLineAndMember) {
    const struct {
        const char* what;
        Load load;
        std::string text;
        std::string file;    // with its kind
        std::string member;  // after "field "
        int line;
    } rows[] = {
        {"a text where a repeat wants its columns", Load::Scene,
         Scene("{\"name\": \"Grid\",\n \"repeat\": {\"over\": \"colours\", \"prefab\": \"lamp\",\n \"columns\": \"two\"}}"),
         "scene file scenes/hostile.json", "repeat.columns", 4},
        {"a number where a repeat wants its instances' name", Load::Scene,
         Scene("{\"name\": \"Grid\",\n \"repeat\": {\"over\": \"colours\", \"prefab\": \"lamp\", \"as\": 5}}"),
         "scene file scenes/hostile.json", "repeat.as", 3},
        {"a typo in a repeat key", Load::Scene,
         Scene("{\"name\": \"Grid\", \"repeat\": {\"over\": \"colours\", \"prefab\": \"lamp\",\n \"colums\": 2}}"),
         "scene file scenes/hostile.json", "repeat.colums", 3},
        {"a typo in an instance's key", Load::Scene, Scene("{\"prefab\": \"lamp\", \"name\": \"L\",\n \"sett\": {}}"),
         "scene file scenes/hostile.json", "sett", 3},
        {"a number as an instance's name", Load::Scene, Scene("{\"prefab\": \"lamp\",\n \"name\": 7}"),
         "scene file scenes/hostile.json", "name", 3},
        {"a $file written by hand", Load::Scene, Scene("{\"name\": \"A\",\n \"$file\": 3}"),
         "scene file scenes/hostile.json", "objects[0].$file", 3},
        {"a key written twice in a scene file", Load::Scene,
         Scene("{\"name\": \"A\", \"children\": [\n {\"name\": \"B\", \"active\": true,\n \"active\": false}]}"),
         "scene file scenes/hostile.json", "objects[0].children[0].active", 4},
        {"a text where a component's field wants a number", Load::Scene,
         Scene("{\"name\": \"T\", \"components\": [{\"type\": \"Text\",\n \"fontSize\": \"big\"}]}"),
         "scene file scenes/hostile.json", "Text.fontSize", 3},
        {"set on a plain object", Load::Scene, Scene("{\"name\": \"Plain\",\n \"set\": {\":Text.text\": \"x\"}}"),
         "scene file scenes/hostile.json", "set", 3},
        {"set on a prefab's root", Load::Scene, Scene("{\"prefab\": \"rooted\", \"name\": \"R\"}"),
         "prefab file prefabs/rooted.json", "set", 2},
        {"a number as a transition's source", Load::Animator, Animator("{\"from\": 5, \"to\": \"Run\", \"when\": [\"Go\"]}"),
         "animator file animators/hostile.json", "transitions[0].from", 3},
        {"a text as a transition's onClipEnd", Load::Animator, Animator("{\"to\": \"Run\", \"onClipEnd\": \"yes\"}"),
         "animator file animators/hostile.json", "transitions[0].onClipEnd", 3},
        {"a typo in a transition key", Load::Animator, Animator("{\"to\": \"Run\", \"onClipend\": true}"),
         "animator file animators/hostile.json", "transitions[0].onClipend", 3},
        {"a wrong rect on an instance: the instance's file", Load::Scene,
         Scene("{\"prefab\": \"lamp\", \"name\": \"L\",\n \"rect\": {\"pos\": \"left\"}}"), "scene file scenes/hostile.json",
         "rect.pos", 3},
        {"a wrong repeat on an instance: the instance's file", Load::Scene,
         Scene("{\"prefab\": \"box\", \"name\": \"B\",\n \"repeat\": {\"over\": \"colours\", \"prefab\": \"lamp\", \"columns\": \"two\"}}"),
         "scene file scenes/hostile.json", "repeat.columns", 3},
        {"an unknown space", Load::Scene, Scene("{\"name\": \"A\",\n \"space\": \"air\"}"), "scene file scenes/hostile.json",
         "space", 3},
        {"a text as a state's length", Load::Animator, "{\"states\": {\n \"Idle\": {\"length\": \"long\"}}}",
         "animator file animators/hostile.json", "states.Idle.length", 2},
        {"a text where a track's key wants a number", Load::Animator,
         "{\"states\": {\"Idle\": {\"tracks\": [\n {\"property\": \"fill\", \"keys\": [[0, 1],\n [1, \"full\"]]}]}}}",
         "animator file animators/hostile.json", "states.Idle.tracks[0].keys[1][1]", 3},
        {"a key written twice in games.json", Load::Games,
         "{\"games\": [\n {\"title\": \"Chess\",\n  \"title\": \"Go\"}]}", "data file games.json", "games[0].title", 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Scene rows share one path and so do animator rows. A document cached from an earlier row
        // could otherwise be used in place of the text just written.
        Engine::SceneFile::ClearCache();
        std::string message;
        // Only a DataError is caught. An exception of another type leaves the test, and the rows
        // after it do not run.
        try {
            switch (row.load) {
                case Load::Scene:
                    Write("scenes/hostile.json", row.text);
                    Engine::SceneFile::Build(*scene, "scenes/hostile.json");
                    break;
                case Load::Animator:
                    Write("animators/hostile.json", row.text);
                    Engine::SceneFile::Animator("hostile");
                    break;
                case Load::Games:
                    Write("games.json", row.text);
                    Velmora::Assets::GameAssets::LoadFrom(dir.Path());
                    break;
            }
            // Reached only when the load returns normally. The failure does not end the loop, so
            // later rows still run, and the checks below fail as well because the message is still
            // empty.
            ADD_FAILURE() << "loaded without a word";
        } catch (const Engine::DataError& e) {
            message = e.what();
            EXPECT_EQ(e.Line(), row.line) << message;
        }
        // Searching backwards from position 0 can match only at the very start, so the message
        // must begin with the kind and name of the file.
        EXPECT_EQ(message.rfind(row.file, 0), 0u) << message;
        EXPECT_NE(message.find(", line " + std::to_string(row.line) + ","), std::string::npos) << message;
        // The word before the member and the colon after it pin both ends: "field set:" is not
        // found in "field sett:", nor "field name:" in a longer path that ends in name.
        EXPECT_NE(message.find("field " + row.member + ":"), std::string::npos) << message;
    }
}

// The player's own settings files keep going past a key given twice: it costs only that key, and
// the log names it.
TEST_F(HostileDataTest, ASettingGivenTwiceCostsOnlyItsKeyInTheSettingsFiles) {
    auto logged = [](const std::string& part) {
        const auto log = Engine::Log::Recent();
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    std::filesystem::create_directories(std::filesystem::path(Engine::PlayerPrefs::FilePath()).parent_path());
    std::ofstream(Engine::PlayerPrefs::FilePath()) << R"({"settings_music": 0, "settings_sounds": 1, "settings_sounds": 0})";
    // The log is emptied after the settings are reset, so the warning looked for below can only
    // have been written by the GetInt calls.
    Engine::PlayerPrefs::Reset();
    Engine::Log::Reset();
    EXPECT_EQ(Engine::PlayerPrefs::GetInt("settings_music", 1), 0);
    // The default 7 is neither of the two stored values, so getting it back shows that the first
    // value was dropped along with the second.
    EXPECT_EQ(Engine::PlayerPrefs::GetInt("settings_sounds", 7), 7);
    EXPECT_TRUE(logged("settings_sounds is given more than once and was dropped"));

    Write("data/services.json", R"({"savedgames.commit": "fail", "adverts.load_seconds": 3, "adverts.load_seconds": 9})");
    Engine::Log::Reset();
    Engine::ServiceSettings::Load(dir.File("data"));
    EXPECT_EQ(Engine::ServiceSettings::Get("savedgames.commit"), "fail");
    // As above, the default 5 differs from both 3 and 9, so neither of them was kept.
    EXPECT_EQ(Engine::ServiceSettings::GetNumber("adverts.load_seconds", 5), 5);
    EXPECT_TRUE(logged("adverts.load_seconds is given more than once"));
}

// The other files read through the same reader refuse a key given twice their own way: a policy
// stops the simulator naming file, line and key; a saved game is not read (as the save tool says);
// the window's habits fall back to where the system puts the window.
TEST_F(HostileDataTest, AKeyGivenTwiceInAPolicyASavedGameOrTheWindowHabitsIsRefused) {
    using Velmora::App::Simulation::Policy;
    using Velmora::App::Simulation::PolicyError;
    try {
        // The text is passed in directly and p.json is only the name used in messages; no such
        // file is written.
        Policy::FromJsonText("{\"name\": \"twice\",\n \"rightShare\": 0.5,\n \"rightShare\": 0.9}", "p.json");
        ADD_FAILURE() << "a policy with a key given twice was taken";
    } catch (const PolicyError& e) {
        EXPECT_NE(std::string(e.what()).find("policy file p.json, line 3, field rightShare:"), std::string::npos) << e.what();
    }
    // A mistake the policy's own check finds names its key and line too.
    try {
        Policy::FromJsonText("{\"name\": \"wide\",\n \"rightShare\": 1.5}", "p.json");
        ADD_FAILURE() << "a share above 1 was taken";
    } catch (const PolicyError& e) {
        EXPECT_NE(std::string(e.what()).find("line 2, field rightShare: \"rightShare\" must lie between 0 and 1"),
                  std::string::npos)
            << e.what();
    }

    const std::string record = Velmora::Cloud::SaveCodec::ToText(Velmora::Cloud::CloudVariables{});
    // The untouched record must decode first, so that the refusal further down can be put down to
    // the added key alone.
    ASSERT_TRUE(Velmora::Cloud::SaveCodec::Decode(record).Ok());
    // Cuts off the closing brace, then appends a second money member and a new brace. This relies
    // on the encoded text ending in that brace, with nothing after it.
    const std::string twice = record.substr(0, record.size() - 1) + ",\"money\":1e6}";
    const auto decoded = Velmora::Cloud::SaveCodec::Decode(twice);
    EXPECT_FALSE(decoded.Ok());
    // Stops the test here if the list is empty, because front() on an empty list is undefined.
    ASSERT_FALSE(decoded.Problems.empty());
    EXPECT_EQ(decoded.Problems.front().Field(), "money");

    EXPECT_TRUE(Velmora::App::ParsePlacement(R"({"width": 800, "height": 600})"));
    // Both sizes are present and the same as in the accepted text, so only the repeated width can
    // be the cause of the refusal.
    EXPECT_FALSE(Velmora::App::ParsePlacement(R"({"width": 800, "height": 600, "width": 900})"));
}

}  // namespace
