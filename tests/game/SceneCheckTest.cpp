// One check over every scene: each scene file loads (every field set and every reference
// resolved, or the load stops), every prefab is used by some scene, and every object path that
// docs/scenes.md promises to scripts exists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "app/Session.h"
#include "engine/Engine.h"
#include "engine/SceneFile.h"
#include "game/ButtonComponent.h"
#include "game/house/House.h"
#include "game/windows/Window.h"
#include "scenes/Scenes.h"
#include "support/Fixtures.h"

namespace {
namespace fs = std::filesystem;

const fs::path kSource = VELMORA_SOURCE_DIR;

// The documented paths of each scene, by build index; -1 for the persistent scene.
std::map<int, std::vector<std::string>> DocumentedPaths() {
    std::ifstream in(kSource / "docs/scenes.md");
    std::map<int, std::vector<std::string>> out;
    std::optional<int> scene;
    const std::regex heading(R"(^## .*\(build index (\d+)\))");
    const std::regex row(R"(^\| `([^`]+)`)");
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, heading)) scene = std::stoi(m[1]);
        else if (line.rfind("## Persistent scene", 0) == 0) scene = -1;
        else if (line.rfind("## ", 0) == 0) scene.reset();
        else if (scene && std::regex_search(line, m, row) && m[1] != "path" && line.find("…") == std::string::npos)
            out[*scene].push_back(m[1]);
    }
    return out;
}

void CollectPrefabs(const nlohmann::json& j, std::set<std::string>& out) {
    if (j.is_object()) {
        if (j.contains("prefab") && j["prefab"].is_string()) out.insert(j["prefab"].get<std::string>());
        if (j.contains("repeat") && j["repeat"].is_object() && j["repeat"].contains("prefab"))
            out.insert(j["repeat"]["prefab"].get<std::string>());
    }
    if (j.is_object() || j.is_array())
        for (const auto& v : j) CollectPrefabs(v, out);
}

TEST(SceneCheck, EveryScenePrefabAndDocumentedPathLoads) {
    VelmoraTest::TempDir dir;
    Velmora::App::Options options;
    options.headless = true;
    options.dataDir = dir.Path();
    auto session = std::make_unique<Velmora::App::Session>(options);
    Engine::Runtime& rt = session->Rt();

    const auto documented = DocumentedPaths();
    ASSERT_TRUE(documented.count(Velmora::Scenes::kLoadingScene) && documented.count(Velmora::Scenes::kMainScene));
    for (const char* file : Velmora::Scenes::kSceneFiles) {
        const auto info = Engine::SceneFile::ReadInfo(file);
        ASSERT_NO_THROW(rt.LoadScene(info.buildIndex)) << file;
        for (int scene : {info.buildIndex, -1}) {
            if (!documented.count(scene)) continue;
            for (const auto& path : documented.at(scene))
                EXPECT_NE(rt.FindPath(path), nullptr) << "docs/scenes.md lists " << path << " (scene " << scene << ")";
        }
    }

    // Every prefab is reached from a scene (directly or through another prefab), so every one
    // was built and checked above.
    std::set<std::string> used;
    for (const char* file : Velmora::Scenes::kSceneFiles) CollectPrefabs(Engine::SceneFile::ReadJson(file, "scene file"), used);
    for (size_t seen = 0; seen != used.size();) {
        seen = used.size();
        for (const auto& name : std::set<std::string>(used))
            CollectPrefabs(Engine::SceneFile::ReadJson("prefabs/" + name + ".json", "prefab file"), used);
    }
    for (const auto& entry : fs::directory_iterator(kSource / "data/prefabs"))
        EXPECT_TRUE(used.count(entry.path().stem().string())) << entry.path() << " is used by no scene";
    session.reset();
}

// One name per component type: the class's kType, used by the files, the actions and the
// messages; a second registration of a name or of a type stops the start.
struct ImpostorWindow : Velmora::Window {};  // forgot its own kType: it carries "Window"

TEST(SceneCheck, EachComponentTypeHasOneNameAndIsRegisteredOnce) {
    Velmora::Scenes::RegisterTypes();
    EXPECT_TRUE(Engine::ComponentTypes::Known(Velmora::House::House::kType));
    EXPECT_THROW(Engine::ComponentTypes::Register<ImpostorWindow>(), std::logic_error);
    EXPECT_THROW(Engine::ComponentTypes::Register<Velmora::Window>(), std::logic_error);
    EXPECT_THROW(Engine::ComponentTypes::Register<Velmora::ButtonComponent>(), std::logic_error);
    EXPECT_THROW(Engine::ComponentTypes::Register<Engine::Text>(), std::logic_error);
    // Messages and actions ("PATH:Type.Operation") name each component as its file does.
    Engine::Runtime rt;
    Engine::Scene& scene = rt.NewScene("Names");
    for (const std::string& name : Engine::ComponentTypes::Names())
        EXPECT_EQ(Engine::ComponentTypes::Add(scene.CreateObject(name), name).TypeName(), name);
}

// Every click is wired in the scene files, where the check at load sees it: a button whose
// action is missing from its file does nothing (no component subscribes to a click in code).
TEST(SceneCheck, EveryButtonOfTheGameIsWiredInItsFile) {
    VelmoraTest::TempDir dir;
    Velmora::App::Options options;
    options.headless = true;
    options.dataDir = dir.Path();
    auto session = std::make_unique<Velmora::App::Session>(options);
    Engine::Runtime& rt = session->Rt();
    ASSERT_NO_THROW(rt.LoadScene(Velmora::Scenes::kMainScene));
    // The main scene's buttons (the persistent scene holds the platform's own overlays).
    std::vector<Engine::Button*> buttons;
    for (Engine::Button* button : rt.FindAll<Engine::Button>(true))
        if (&button->Object().GetScene() == rt.ActiveScene()) buttons.push_back(button);
    ASSERT_GT(buttons.size(), 20u);
    for (const Engine::Button* button : buttons) {
        nlohmann::json dump;
        button->Dump(dump);
        const nlohmann::json action = dump.value("onClick", nlohmann::json());
        EXPECT_TRUE(action.is_string() && !action.get<std::string>().empty())
            << button->Object().Path() << " has no click action in its file";
    }
    session.reset();
}

}  // namespace
