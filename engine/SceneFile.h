// Scenes, prefabs and animator sets as files under data/ (the format: docs/scene-files.md).
//
// A scene file builds its object tree; a prefab is a subtree used several times, with overrides,
// and may be repeated over a list of authored data; an animator file holds an animation set.
// References are resolved after the whole tree exists and before any component wakes. Anything
// wrong stops the load with a DataError naming the file, the object path and the field.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <typeindex>
#include <vector>

#include "engine/DataError.h"
#include "engine/Scene.h"

namespace Engine {

class Runtime;
struct AnimatorController;

// Component types a file may name, each by its one name: the class's kType ("Text",
// "ControlPanel"), which files, actions ("PATH:Type.Operation") and messages all use.
class ComponentTypes {
public:
    // Refuses (std::logic_error) a name that is taken and a type registered already, so a class
    // that forgot its own kType (and so carries its base's) stops the start.
    template <class T>
    static void Register() {
        Register(T::kType, typeid(T), [](SceneObject& o) -> SceneComponent& { return o.AddComponent<T>(); });
    }
    static bool Known(const std::string& name) { return Table().count(name) > 0; }
    static SceneComponent& Add(SceneObject& object, const std::string& name);
    static std::vector<std::string> Names();
    // The registered name of the component's own type; empty for a type no file may name.
    static std::string NameOf(const SceneComponent& component);

private:
    using Factory = std::function<SceneComponent&(SceneObject&)>;
    static void Register(const std::string& name, std::type_index type, Factory make);
    // The names, the engine's own types registered first.
    static std::map<std::string, Factory>& Table();
    static std::map<std::string, Factory>& Factories();
    static std::map<std::type_index, std::string>& TypeNames();
};

// Lists of authored data a prefab can be repeated over, each item with named texts that a
// repeated prefab may use as {name} ("games": one item per game, with {title} and {image}).
class SceneLists {
public:
    using Item = std::map<std::string, std::string>;
    static void Register(const std::string& name, std::function<std::vector<Item>()> items);
    static std::vector<Item> Items(const std::string& name);
};

struct SceneFileInfo {
    std::string file;  // relative to data/ ("scenes/main.json")
    std::string name;
    int buildIndex = 0;
};

class SceneFile {
public:
    // The name and build index a scene file declares.
    static SceneFileInfo ReadInfo(const std::string& file);
    // Registers each scene file with the runtime under the build index it declares.
    static void RegisterAll(Runtime& rt, const std::vector<std::string>& files);
    // Builds the objects of a scene file into a scene that is not live yet.
    static void Build(Scene& scene, const std::string& file);
    // Builds a prefab (data/prefabs/NAME.json) under a parent, or as a new root when parent is
    // null, into a scene that is not live yet. `instance` holds what an instance in a scene file
    // may say: name, rect, scale, active, set, children, components.
    static SceneObject& Instantiate(Scene& scene, SceneObject* parent, const std::string& prefab,
                                    const nlohmann::json& instance);
    static SceneObject& Instantiate(Scene& scene, SceneObject* parent, const std::string& prefab);
    // An animation set (data/animators/NAME.json or a path under data/), read once and kept.
    static std::shared_ptr<const AnimatorController> Animator(const std::string& file);
    // Forgets the kept files (tests, and the designer's reload key).
    static void ClearCache();
    // Reads a JSON file under data/: a regular file of at most 1 MiB. Throws DataError.
    static nlohmann::json ReadJson(const std::string& file, const std::string& kind);
};

}  // namespace Engine
