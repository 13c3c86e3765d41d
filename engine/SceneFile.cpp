// The scene-file loader: expands prefabs and repeats, builds objects and components, sets their
// declared fields, resolves references once the tree exists, and checks every component.
#include "engine/SceneFile.h"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/Assets.h"
#include "engine/DataReader.h"
#include "engine/Fields.h"
#include "engine/Runtime.h"
#include "engine/UserDirs.h"
#include "engine/Widgets.h"

namespace Engine {
namespace {
using nlohmann::json;

constexpr size_t kMaxFileBytes = 1 << 20;
constexpr int kMaxPrefabDepth = 16;

// Keys a node may hold; anything else is a typo the designer wants to hear about.
const std::set<std::string> kNodeKeys = {"name", "rect", "landscape", "scale", "active", "space", "components", "children",
                                         "prefab", "set", "repeat", "$file", "$at"};
// Keys of a repeat and of an animator's transition.
const std::set<std::string> kRepeatKeys = {"over", "prefab", "as", "origin", "step", "columns", "set"};
const std::set<std::string> kTransitionKeys = {"from", "to", "when", "onClipEnd"};

std::string KeyList(const std::set<std::string>& keys) {
    std::string out;
    for (const auto& k : keys) out += (out.empty() ? "" : ", ") + k;
    return out;
}

std::map<std::string, json>& PrefabCache() {
    static std::map<std::string, json> cache;
    return cache;
}
std::map<std::string, std::shared_ptr<const AnimatorController>>& AnimatorCache() {
    static std::map<std::string, std::shared_ptr<const AnimatorController>> cache;
    return cache;
}
// The text of every file read, for finding the line of a mistake (only when there is one).
std::map<std::string, std::string>& LineBook() {
    static std::map<std::string, std::string> book;
    return book;
}
std::map<std::string, std::function<std::vector<SceneLists::Item>()>>& Lists() {
    static std::map<std::string, std::function<std::vector<SceneLists::Item>()>> lists;
    return lists;
}

std::string KindOf(const std::string& file) {
    return file.rfind("prefabs/", 0) == 0     ? "prefab file"
           : file.rfind("animators/", 0) == 0 ? "animator file"
                                              : "scene file";
}

// The node being read: its file and its member path there ("objects[2].children[0]"), so that a
// mistake found while building it can name its line.
thread_local std::string tAtFile, tAt;

class AtScope {
public:
    AtScope() : _file(tAtFile), _at(tAt) {}
    ~AtScope() {
        tAtFile = _file;
        tAt = _at;
    }
    AtScope(const AtScope&) = delete;
    AtScope& operator=(const AtScope&) = delete;
    static void Set(const std::string& file, const std::string& at) {
        tAtFile = file;
        tAt = at;
    }

private:
    std::string _file, _at;
};

int LineOf(const std::string& file, const std::string& field) {
    if (file != tAtFile) return 0;
    const auto text = LineBook().find(file);
    if (text == LineBook().end()) return 0;
    const std::map<std::string, int> lines = ValueLines(text->second);
    const std::string member = tAt.empty() ? field : field.empty() ? tAt : tAt + "." + field;
    // A component's field ("Text.bold") is written as its key in the component ("bold").
    const size_t dot = field.find('.');
    const std::string key = dot == std::string::npos ? "" : (tAt.empty() ? "" : tAt + ".") + field.substr(dot + 1);
    const std::string& node = tAt;
    for (const std::string* m : {&member, &key, &node}) {
        if (m == &key && key.empty()) continue;
        const auto it = lines.find(*m);
        if (it != lines.end()) return it->second;
    }
    return 0;
}

[[noreturn]] void Fail(const std::string& file, const std::string& object, const std::string& field,
                       const std::string& problem) {
    throw DataError(file, field, problem, "", KindOf(file), object, LineOf(file, field));
}

// Marks every node of a scene or prefab file with its member path ("$at"); keys starting with $
// are the loader's own, so an author's is refused.
void TagNodes(json& node, const std::string& at, const std::string& file) {
    if (!node.is_object()) return;
    for (const auto& [key, value] : node.items())
        if (!key.empty() && key[0] == '$') {
            AtScope scope;
            AtScope::Set(file, "");
            Fail(file, "", at.empty() ? key : at + "." + key, "unknown key (keys starting with $ are the loader's own)");
        }
    node["$at"] = at;
    if (node.contains("children") && node["children"].is_array())
        for (size_t i = 0; i < node["children"].size(); ++i)
            TagNodes(node["children"][i], (at.empty() ? "" : at + ".") + "children[" + std::to_string(i) + "]", file);
}

// A member's text, or `otherwise` where it is missing or no text: for naming an object or a
// component in a message before the check that reports the member itself.
std::string TextOr(const json& j, const char* key, const std::string& otherwise) {
    if (!j.is_object()) return otherwise;
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : otherwise;
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) s.replace(pos, from.size(), to);
}

// Fills {index} (from 0), {n} (from 1) and the item's own {name}s in every text of a repeated prefab.
void Substitute(json& j, size_t index, const SceneLists::Item& item) {
    if (j.is_string()) {
        std::string s = j.get<std::string>();
        if (s.find('{') == std::string::npos) return;
        ReplaceAll(s, "{index}", std::to_string(index));
        ReplaceAll(s, "{n}", std::to_string(index + 1));
        for (const auto& [name, value] : item) ReplaceAll(s, "{" + name + "}", value);
        j = s;
    } else if (j.is_array() || j.is_object()) {
        for (auto& v : j) Substitute(v, index, item);
    }
}

Vec2 ReadVec(const json& j, const std::string& file, const std::string& object, const std::string& field) {
    Vec2 v;
    try {
        FieldCodec<Vec2>::Read(j, v);
    } catch (const FieldError& e) {
        Fail(file, object, field, e.what());
    }
    return v;
}

// "rect": {"anchor": "center", "pos": [x, y], "size": [w, h], "pivot": [x, y]}, or "stretch".
Transform ReadRect(const json& r, const std::string& file, const std::string& object) {
    Transform t;
    if (r.is_string() && r == "stretch") return Transform::Stretch();
    if (!r.is_object()) Fail(file, object, "rect", "expected an object or \"stretch\", got " + r.dump());
    static const std::map<std::string, std::pair<Vec2, Vec2>> anchors = {
        {"center", {{0.5f, 0.5f}, {0.5f, 0.5f}}},  {"top", {{0.5f, 0}, {0.5f, 0}}},
        {"bottom", {{0.5f, 1}, {0.5f, 1}}},        {"left", {{0, 0.5f}, {0, 0.5f}}},
        {"right", {{1, 0.5f}, {1, 0.5f}}},          {"topleft", {{0, 0}, {0, 0}}},
        {"topright", {{1, 0}, {1, 0}}},             {"bottomleft", {{0, 1}, {0, 1}}},
        {"bottomright", {{1, 1}, {1, 1}}},          {"stretch", {{0, 0}, {1, 1}}},
        {"stretchx", {{0, 0.5f}, {1, 0.5f}}},       {"stretchy", {{0.5f, 0}, {0.5f, 1}}},
        {"top-stretch", {{0, 0}, {1, 0}}},          {"bottom-stretch", {{0, 1}, {1, 1}}}};
    for (const auto& [key, value] : r.items()) {
        if (key == "anchor") {
            auto it = value.is_string() ? anchors.find(value.get<std::string>()) : anchors.end();
            if (it == anchors.end()) Fail(file, object, "rect.anchor", "unknown anchor " + value.dump());
            t.anchorMin = it->second.first;
            t.anchorMax = it->second.second;
        } else if (key == "anchorMin") {
            t.anchorMin = ReadVec(value, file, object, "rect.anchorMin");
        } else if (key == "anchorMax") {
            t.anchorMax = ReadVec(value, file, object, "rect.anchorMax");
        } else if (key == "pos") {
            t.position = ReadVec(value, file, object, "rect.pos");
        } else if (key == "size") {
            t.size = ReadVec(value, file, object, "rect.size");
        } else if (key == "pivot") {
            t.pivot = ReadVec(value, file, object, "rect.pivot");
        } else {
            Fail(file, object, "rect." + key, "unknown key (rect takes anchor, anchorMin, anchorMax, pos, size, pivot)");
        }
    }
    return t;
}

struct Deferred {
    SceneComponent* component;
    FieldDesc desc;
    json value;
    std::string file;
    std::string atFile, at;  // where it was written, for its line
};
struct Built {
    SceneComponent* component;
    std::string file;
    std::string atFile, at;
};

class Builder {
public:
    explicit Builder(Scene& scene) : _scene(scene) {}

    SceneObject& Node(json node, SceneObject* parent, const std::string& file, int depth = 0) {
        if (!node.is_object()) Fail(file, parent ? parent->Path() : "", "", "an object must be a JSON object");
        AtScope scope;
        if (node.contains("$at") && node["$at"].is_string()) AtScope::Set(TextOr(node, "$file", file), node["$at"]);
        std::string here = file;
        if (node.contains("prefab")) node = ExpandPrefab(std::move(node), file, parent, depth);
        here = TextOr(node, "$file", here);
        if (node.contains("$at") && node["$at"].is_string()) AtScope::Set(here, node["$at"]);
        const std::string where = parent ? parent->Path() + "/" : "";
        if (!node.contains("name") || !node["name"].is_string() || node["name"].get<std::string>().empty() ||
            node["name"].get<std::string>().find('/') != std::string::npos)
            Fail(here, where + "?", "name", "every object needs a name without '/'");
        const std::string name = node["name"].get<std::string>();
        for (const auto& [key, value] : node.items())
            if (!kNodeKeys.count(key)) Fail(here, where + name, key, "unknown key");
        // An instance's "set" is spent on its prefab: one left over sits on an object of its own.
        if (node.contains("set"))
            Fail(here, where + name, "set", "only an instance of a prefab takes set (this object has no \"prefab\")");

        Space space = Space::Screen;
        if (node.contains("space")) {
            if (parent) Fail(here, where + name, "space", "only root objects choose their space");
            if (node["space"] == "world") space = Space::World;
            else if (node["space"] != "screen") Fail(here, where + name, "space", "expected \"screen\" or \"world\"");
        }
        SceneObject& o = parent ? parent->CreateChild(name) : _scene.CreateObject(name, space);
        const std::string path = o.Path();
        if (node.contains("rect")) o.transform = ReadRect(node["rect"], here, path);
        if (node.contains("scale")) o.transform.scale = ReadVec(node["scale"], here, path, "scale");
        if (node.contains("landscape")) {
            // The object's other layout: only its rectangle changes with the canvas's orientation.
            const json& l = node["landscape"];
            if (!l.is_object() || l.size() != 1 || !l.contains("rect"))
                Fail(here, path, "landscape", "expected {\"rect\": ...}, the object's rectangle on a landscape canvas");
            o.SetLandscapeRect(ReadRect(l["rect"], here, path));
        }
        if (node.contains("active")) {
            if (!node["active"].is_boolean()) Fail(here, path, "active", "expected true or false");
            o.SetActive(node["active"].get<bool>());
        }
        if (node.contains("components")) {
            if (!node["components"].is_array()) Fail(here, path, "components", "expected a list");
            const std::string at = tAt;
            for (size_t i = 0; i < node["components"].size(); ++i) {
                if (tAtFile == here) AtScope::Set(here, (at.empty() ? "" : at + ".") + "components[" + std::to_string(i) + "]");
                Component(o, node["components"][i], here);
            }
            AtScope::Set(tAtFile, at);
        }
        if (node.contains("repeat")) Repeat(o, node["repeat"], here, depth);
        if (node.contains("children")) {
            if (!node["children"].is_array()) Fail(here, path, "children", "expected a list");
            for (const auto& child : node["children"]) Node(child, &o, here, depth);
        }
        return o;
    }

    // References and actions, then every component's own check.
    void Resolve() {
        AtScope scope;
        for (auto& d : _deferred) {
            AtScope::Set(d.atFile, d.at);
            try {
                d.desc.set(d.value, FieldContext{&d.component->Object(), d.component});
            } catch (const FieldError& e) {
                Fail(d.file, d.component->Object().Path(), d.component->TypeName() + "." + d.desc.name, e.what());
            }
        }
        for (auto& [component, file, atFile, at] : _built) {
            AtScope::Set(atFile, at);
            try {
                component->CheckFields();
            } catch (const FieldError& e) {
                Fail(file, component->Object().Path(), component->TypeName(), e.what());
            }
        }
    }

private:
    void Component(SceneObject& o, const json& c, const std::string& file) {
        const std::string path = o.Path();
        if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
            Fail(file, path, "components", "every component needs a \"type\"");
        const std::string type = c["type"].get<std::string>();
        if (!ComponentTypes::Known(type)) Fail(file, path, type, "unknown component type " + type);
        SceneComponent& component = ComponentTypes::Add(o, type);
        _built.push_back({&component, file, tAtFile, tAt});
        Fields fields;
        component.DeclareFields(fields);
        std::set<std::string> given;
        for (const auto& item : c.items()) {
            const std::string& key = item.key();
            const json& value = item.value();
            if (key == "type") continue;
            if (key == "enabled") {
                if (!value.is_boolean()) Fail(file, path, type + ".enabled", "expected true or false");
                component.SetEnabled(value.get<bool>());
                continue;
            }
            auto it = std::find_if(fields.List().begin(), fields.List().end(), [&](const FieldDesc& d) { return d.name == key; });
            if (it == fields.List().end()) {
                std::string names;
                for (const auto& d : fields.List()) names += (names.empty() ? "" : ", ") + d.name;
                Fail(file, path, type + "." + key, "unknown field (" + type + " has: " + (names.empty() ? "none" : names) + ")");
            }
            given.insert(key);
            if (it->kind == FieldKind::Ref || it->kind == FieldKind::Action) {
                _deferred.push_back({&component, *it, value, file, tAtFile, tAt});
                continue;
            }
            try {
                it->set(value, FieldContext{&o, &component});
            } catch (const FieldError& e) {
                Fail(file, path, type + "." + key, e.what());
            }
        }
        for (const auto& d : fields.List())
            if (d.required && !given.count(d.name)) Fail(file, path, type + "." + d.name, "required field is missing");
    }

    // An instance: the prefab's root, with the instance's name, rect, scale and active in place of
    // its own, "set" applied to its components' fields ("Child/Path:Type.field": value), and the
    // instance's components and children added.
    json ExpandPrefab(json instance, const std::string& file, SceneObject* parent, int depth) {
        const std::string where = (parent ? parent->Path() + "/" : "") + TextOr(instance, "name", "?");
        if (!instance["prefab"].is_string()) Fail(file, where, "prefab", "expected a prefab name");
        for (const auto& [key, value] : instance.items())
            if (!kNodeKeys.count(key)) Fail(file, where, key, "unknown key");
        // The instance's name replaces the prefab's: a wrong one is the instance's file's mistake.
        if (instance.contains("name") && TextOr(instance, "name", "").empty())
            Fail(file, where, "name", "every object needs a name without '/', got " + instance["name"].dump());
        if (depth >= kMaxPrefabDepth) Fail(file, where, "prefab", "prefabs nest too deeply (a prefab that contains itself?)");
        const std::string prefabFile = "prefabs/" + instance["prefab"].get<std::string>() + ".json";
        json root;
        try {
            root = Prefab(prefabFile);
        } catch (const DataError& e) {
            Fail(file, where, "prefab", e.what());
        }
        if (!root.is_object()) Fail(prefabFile, where, "", "a prefab's root must be a JSON object, not " + std::string(root.type_name()));
        if (root.contains("prefab")) root = ExpandPrefab(std::move(root), prefabFile, parent, depth + 1);
        if (!root.contains("$file")) root["$file"] = prefabFile;
        Tag(root, prefabFile);
        for (const char* key : {"name", "rect", "landscape", "scale", "active", "space"})
            if (instance.contains(key)) root[key] = instance[key];
        if (instance.contains("set")) {
            if (!instance["set"].is_object()) Fail(file, where, "set", "expected an object of \"Path:Type.field\": value");
            for (const auto& [target, value] : instance["set"].items()) SetOverride(root, target, value, file, where);
        }
        for (const char* key : {"components", "children"})
            if (instance.contains(key)) {
                if (!instance[key].is_array()) Fail(file, where, key, "expected a list");
                for (auto item : instance[key]) {
                    if (std::string(key) == "children" && item.is_object() && !item.contains("$file")) item["$file"] = file;
                    root[key].push_back(item);
                }
            }
        if (instance.contains("repeat")) root["repeat"] = instance["repeat"];
        return root;
    }

    // Marks every node of a prefab with its file, so errors inside it name the prefab.
    static void Tag(json& node, const std::string& file) {
        if (!node.is_object()) return;
        if (!node.contains("$file")) node["$file"] = file;
        if (node.contains("children") && node["children"].is_array())
            for (auto& child : node["children"]) Tag(child, file);
    }

    void SetOverride(json& root, const std::string& target, const json& value, const std::string& file,
                     const std::string& where) {
        const size_t colon = target.find(':');
        const size_t dot = target.rfind('.');
        if (colon == std::string::npos || dot == std::string::npos || dot < colon)
            Fail(file, where, "set." + target, "expected \"Child/Path:Type.field\"");
        json* node = &root;
        std::string rest = target.substr(0, colon);
        while (!rest.empty()) {
            const size_t slash = rest.find('/');
            const std::string part = rest.substr(0, slash);
            rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
            json* next = nullptr;
            if (node->contains("children"))
                for (auto& child : (*node)["children"])
                    if (TextOr(child, "name", "") == part) next = &child;
            if (!next) Fail(file, where, "set." + target, "the prefab has no object " + part);
            node = next;
        }
        const std::string type = target.substr(colon + 1, dot - colon - 1);
        const std::string field = target.substr(dot + 1);
        if (node->contains("components"))
            for (auto& c : (*node)["components"])
                if (TextOr(c, "type", "") == type) {
                    c[field] = value;
                    return;
                }
        Fail(file, where, "set." + target, "the prefab's object has no component " + type);
    }

    // "repeat": {"over": LIST, "prefab": NAME, "as": "Game{n}", "origin": [x, y], "step": [dx, dy],
    //            "columns": N, "set": {...}}: one instance per item, laid out in rows of N.
    void Repeat(SceneObject& o, const json& r, const std::string& file, int depth) {
        const std::string path = o.Path();
        if (!r.is_object() || !r.contains("over") || !r["over"].is_string() || !r.contains("prefab"))
            Fail(file, path, "repeat", "expected {\"over\": LIST, \"prefab\": NAME, ...}");
        for (const auto& [key, value] : r.items())
            if (!kRepeatKeys.count(key)) Fail(file, path, "repeat." + key, "unknown key (a repeat has " + KeyList(kRepeatKeys) + ")");
        const std::string list = r["over"].get<std::string>();
        if (!Lists().count(list)) Fail(file, path, "repeat.over", "unknown list " + list);
        const std::vector<SceneLists::Item> keys = Lists()[list]();
        const Vec2 origin = r.contains("origin") ? ReadVec(r["origin"], file, path, "repeat.origin") : Vec2{};
        const Vec2 step = r.contains("step") ? ReadVec(r["step"], file, path, "repeat.step") : Vec2{};
        int columns = 0;
        if (r.contains("columns")) {
            const json& c = r["columns"];
            if (!c.is_number_integer() || c.get<long long>() < 0 || c.get<long long>() > 1000)
                Fail(file, path, "repeat.columns", "expected a whole number from 0 to 1000, got " + c.dump());
            columns = c.get<int>();
        }
        if (r.contains("as") && !r["as"].is_string())
            Fail(file, path, "repeat.as", "expected the instances' name, such as \"Game{n}\", got " + r["as"].dump());
        for (size_t i = 0; i < keys.size(); ++i) {
            json instance = {{"prefab", r["prefab"]}, {"name", r.value("as", list + "{n}")}};
            if (r.contains("set")) instance["set"] = r["set"];
            Substitute(instance, i, keys[i]);
            json expanded = ExpandPrefab(instance, file, &o, depth + 1);
            Substitute(expanded, i, keys[i]);
            const float col = columns > 0 ? static_cast<float>(static_cast<int>(i) % columns) : static_cast<float>(i);
            const float row = columns > 0 ? static_cast<float>(static_cast<int>(i) / columns) : 0;
            const Vec2 at = origin + Vec2{step.x * col, columns > 0 ? step.y * row : step.y * col};
            if (!expanded.contains("rect") || !expanded["rect"].is_object()) expanded["rect"] = json::object();
            expanded["rect"]["pos"] = {at.x, at.y};
            Node(std::move(expanded), &o, file, depth + 1);
        }
    }

    static json Prefab(const std::string& file) {
        auto& cache = PrefabCache();
        auto it = cache.find(file);
        if (it == cache.end()) {
            json root = SceneFile::ReadJson(file, "prefab file");
            TagNodes(root, "", file);
            it = cache.emplace(file, std::move(root)).first;
        }
        return it->second;
    }

    Scene& _scene;
    std::vector<Deferred> _deferred;
    std::vector<Built> _built;
};

void RequireUnloaded(const Scene& scene) {
    if (scene.Loaded()) throw std::logic_error("scene files build into a scene that is not live yet");
}

// --- animator files

AnimatorController ParseAnimator(const json& j, const std::string& file) {
    AtScope scope;
    AtScope::Set(file, "");
    AnimatorController ctl;
    if (!j.is_object()) Fail(file, "", "", "expected a JSON object");
    for (const auto& [key, value] : j.items())
        if (key != "parameters" && key != "default" && key != "states" && key != "transitions")
            Fail(file, "", key, "unknown key (an animator has parameters, default, states, transitions)");
    std::map<std::string, std::string> params;
    if (j.contains("parameters")) {
        if (!j["parameters"].is_object()) Fail(file, "", "parameters", "expected {\"Name\": \"bool\"|\"trigger\"}");
        for (const auto& [name, kind] : j["parameters"].items()) {
            if (kind != "bool" && kind != "trigger") Fail(file, "", "parameters." + name, "expected \"bool\" or \"trigger\"");
            params[name] = kind.get<std::string>();
        }
    }
    if (!j.contains("states") || !j["states"].is_object() || j["states"].empty())
        Fail(file, "", "states", "expected an object of states, each with its clip");
    for (const auto& [name, s] : j["states"].items()) {
        const std::string field = "states." + name;
        AnimationClip clip;
        clip.name = name;
        if (!s.is_object()) Fail(file, "", field, "expected an object");
        for (const auto& [key, value] : s.items())
            if (key != "length" && key != "loop" && key != "tracks" && key != "events")
                Fail(file, "", field + "." + key, "unknown key (a state has length, loop, tracks, events)");
        try {
            if (s.contains("length")) FieldCodec<double>::Read(s["length"], clip.length);
            if (s.contains("loop")) FieldCodec<bool>::Read(s["loop"], clip.loop);
        } catch (const FieldError& e) {
            Fail(file, "", field, e.what());
        }
        if (clip.length < 0) Fail(file, "", field + ".length", "a clip cannot last less than nothing");
        if (s.contains("tracks")) {
            if (!s["tracks"].is_array()) Fail(file, "", field + ".tracks", "expected a list");
            for (size_t t = 0; t < s["tracks"].size(); ++t) {
                const json& tj = s["tracks"][t];
                const std::string tf = field + ".tracks[" + std::to_string(t) + "]";
                AnimationTrack track;
                if (!tj.is_object() || !tj.contains("property") || !tj.contains("keys") || !tj["keys"].is_array() ||
                    tj["keys"].empty())
                    Fail(file, "", tf, "expected {\"property\": ..., \"keys\": [[time, value], ...]}");
                for (const auto& [key, value] : tj.items())
                    if (key != "property" && key != "target" && key != "keys")
                        Fail(file, "", tf + "." + key, "unknown key (a track has property, target, keys)");
                static const std::map<std::string, AnimationTrack::Property> props = {
                    {"scale", AnimationTrack::Scale},   {"position", AnimationTrack::Position},
                    {"color", AnimationTrack::Colour},  {"fill", AnimationTrack::Fill},
                    {"sprite", AnimationTrack::Sprite}, {"visible", AnimationTrack::Visible}};
                auto p = tj["property"].is_string() ? props.find(tj["property"].get<std::string>()) : props.end();
                if (p == props.end())
                    Fail(file, "", tf + ".property", "expected scale, position, color, fill, sprite or visible");
                track.property = p->second;
                if (tj.contains("target")) {
                    if (!tj["target"].is_string()) Fail(file, "", tf + ".target", "expected a path below the animator's object");
                    track.target = tj["target"].get<std::string>();
                }
                double last = -1;
                for (const auto& k : tj["keys"]) {
                    if (!k.is_array() || k.size() != 2) Fail(file, "", tf + ".keys", "expected [time, value] pairs");
                    AnimationTrack::Key key;
                    try {
                        FieldCodec<double>::Read(k[0], key.time);
                        switch (track.property) {
                            case AnimationTrack::Scale:
                            case AnimationTrack::Position: FieldCodec<Vec2>::Read(k[1], key.vec); break;
                            case AnimationTrack::Colour: FieldCodec<Color>::Read(k[1], key.color); break;
                            case AnimationTrack::Fill: FieldCodec<float>::Read(k[1], key.number); break;
                            case AnimationTrack::Sprite:
                                FieldCodec<std::string>::Read(k[1], key.text);
                                if (!key.text.empty() && !Assets::Resolve(key.text))
                                    throw FieldError("no picture file " + key.text + " under data/");
                                break;
                            case AnimationTrack::Visible: FieldCodec<bool>::Read(k[1], key.flag); break;
                        }
                    } catch (const FieldError& e) {
                        Fail(file, "", tf + ".keys", e.what());
                    }
                    if (key.time < last) Fail(file, "", tf + ".keys", "keys must be in time order");
                    last = key.time;
                    track.keys.push_back(key);
                }
                clip.tracks.push_back(std::move(track));
            }
        }
        if (s.contains("events")) {
            if (!s["events"].is_array()) Fail(file, "", field + ".events", "expected [[time, \"Operation\"], ...]");
            for (const auto& e : s["events"]) {
                AnimationClip::EventKey ev;
                if (!e.is_array() || e.size() != 2 || !e[1].is_string())
                    Fail(file, "", field + ".events", "expected [time, \"Operation\"] pairs");
                try {
                    FieldCodec<double>::Read(e[0], ev.time);
                } catch (const FieldError& err) {
                    Fail(file, "", field + ".events", err.what());
                }
                ev.name = e[1].get<std::string>();
                clip.events.push_back(ev);
            }
            std::stable_sort(clip.events.begin(), clip.events.end(),
                             [](const auto& a, const auto& b) { return a.time < b.time; });
        }
        ctl.states.push_back(std::move(clip));
    }
    auto hasState = [&](const std::string& s) {
        return std::any_of(ctl.states.begin(), ctl.states.end(), [&](const AnimationClip& c) { return c.name == s; });
    };
    if (j.contains("default") && !j["default"].is_string()) Fail(file, "", "default", "expected a state's name, got " + j["default"].dump());
    ctl.defaultState = j.contains("default") ? j["default"].get<std::string>() : ctl.states.front().name;
    if (!hasState(ctl.defaultState)) Fail(file, "", "default", "no state " + ctl.defaultState);
    if (j.contains("transitions")) {
        if (!j["transitions"].is_array()) Fail(file, "", "transitions", "expected a list");
        for (size_t i = 0; i < j["transitions"].size(); ++i) {
            const json& t = j["transitions"][i];
            const std::string tf = "transitions[" + std::to_string(i) + "]";
            if (!t.is_object() || !t.contains("to") || !t["to"].is_string()) Fail(file, "", tf, "expected {\"from\", \"to\", \"when\"}");
            for (const auto& [key, value] : t.items())
                if (!kTransitionKeys.count(key))
                    Fail(file, "", tf + "." + key, "unknown key (a transition has " + KeyList(kTransitionKeys) + ")");
            AnimatorTransition tr;
            tr.to = t["to"].get<std::string>();
            if (t.contains("from")) {
                if (!t["from"].is_string()) Fail(file, "", tf + ".from", "expected a state's name or \"any\", got " + t["from"].dump());
                tr.from = t["from"].get<std::string>();
            }
            if (tr.from == "any") tr.from.clear();
            if (!hasState(tr.to)) Fail(file, "", tf + ".to", "no state " + tr.to);
            if (!tr.from.empty() && !hasState(tr.from)) Fail(file, "", tf + ".from", "no state " + tr.from);
            if (t.contains("onClipEnd")) {
                if (!t["onClipEnd"].is_boolean()) Fail(file, "", tf + ".onClipEnd", "expected true or false, got " + t["onClipEnd"].dump());
                tr.onClipEnd = t["onClipEnd"].get<bool>();
            }
            if (t.contains("when")) {
                if (!t["when"].is_array()) Fail(file, "", tf + ".when", "expected a list of conditions");
                for (const auto& c : t["when"]) {
                    // "Open" (a trigger or a bool that is true) or "!Talking" (a bool that is false)
                    if (!c.is_string() || c.get<std::string>().empty()) Fail(file, "", tf + ".when", "expected parameter names");
                    std::string name = c.get<std::string>();
                    const bool negated = name[0] == '!';
                    if (negated) name = name.substr(1);
                    auto p = params.find(name);
                    if (p == params.end()) Fail(file, "", tf + ".when", "no parameter " + name);
                    if (p->second == "trigger" && negated) Fail(file, "", tf + ".when", "a trigger cannot be negated: " + name);
                    tr.conditions.push_back({p->second == "trigger" ? AnimatorCondition::Trigger
                                             : negated            ? AnimatorCondition::IfNot
                                                                  : AnimatorCondition::If,
                                             name});
                }
            }
            if (tr.conditions.empty() && !tr.onClipEnd) Fail(file, "", tf, "a transition needs a condition or onClipEnd");
            ctl.transitions.push_back(std::move(tr));
        }
    }
    for (const auto& [name, kind] : params) ctl.parameters.emplace_back(name, kind == "trigger");
    return ctl;
}
}  // namespace

std::map<std::string, ComponentTypes::Factory>& ComponentTypes::Factories() {
    static std::map<std::string, Factory> factories;
    return factories;
}

std::map<std::type_index, std::string>& ComponentTypes::TypeNames() {
    static std::map<std::type_index, std::string> names;
    return names;
}

void ComponentTypes::Register(const std::string& name, std::type_index type, Factory make) {
    Table();  // the engine's own types first
    auto& table = Factories();
    auto& names = TypeNames();
    if (table.count(name)) throw std::logic_error("component type name " + name + " is registered twice");
    if (auto it = names.find(type); it != names.end())
        throw std::logic_error("component type " + name + " is registered already, as " + it->second);
    table.emplace(name, std::move(make));
    names.emplace(type, name);
}

std::string ComponentTypes::NameOf(const SceneComponent& component) {
    Table();  // the engine's own types
    auto& names = TypeNames();
    auto it = names.find(typeid(component));
    return it == names.end() ? std::string() : it->second;
}

std::map<std::string, ComponentTypes::Factory>& ComponentTypes::Table() {
    static const bool engineTypes = [] {
        const auto add = []<class T>(T*) {
            Factories().emplace(T::kType, [](SceneObject& o) -> SceneComponent& { return o.AddComponent<T>(); });
            TypeNames().emplace(typeid(T), T::kType);
        };
        add(static_cast<Text*>(nullptr));
        add(static_cast<Image*>(nullptr));
        add(static_cast<Button*>(nullptr));
        add(static_cast<Toggle*>(nullptr));
        add(static_cast<Slider*>(nullptr));
        add(static_cast<AudioSource*>(nullptr));
        add(static_cast<Camera*>(nullptr));
        add(static_cast<Animator*>(nullptr));
        // The engine's own asset kinds.
        AssetKinds::Register<AudioClipRef>("sound", [](const std::string& key) {
            if (!Assets::Resolve(key)) throw FieldError("no sound file " + key + " under data/");
            return Assets::Clip(key);
        });
        AssetKinds::Register<std::shared_ptr<const AnimatorController>>("animator", [](const std::string& key) {
            try {
                return SceneFile::Animator(key);
            } catch (const DataError& e) {
                throw FieldError(e.what());
            }
        });
        return true;
    }();
    (void)engineTypes;
    return Factories();
}

SceneComponent& ComponentTypes::Add(SceneObject& object, const std::string& name) {
    auto it = Table().find(name);
    if (it == Table().end()) throw FieldError("unknown component type " + name);
    return it->second(object);
}

std::vector<std::string> ComponentTypes::Names() {
    std::vector<std::string> out;
    for (const auto& [name, fn] : Table()) out.push_back(name);
    return out;
}

void SceneLists::Register(const std::string& name, std::function<std::vector<Item>()> items) {
    Lists()[name] = std::move(items);
}

std::vector<SceneLists::Item> SceneLists::Items(const std::string& name) {
    auto it = Lists().find(name);
    if (it == Lists().end()) throw std::out_of_range("unknown scene list " + name);
    return it->second();
}

json SceneFile::ReadJson(const std::string& file, const std::string& kind) {
    DataDocument doc = DataDocument::Read(file, Assets::Resolve(file), kMaxFileBytes, kind);
    LineBook()[file] = doc.Text();
    return doc.Json();
}

SceneFileInfo SceneFile::ReadInfo(const std::string& file) {
    const json j = ReadJson(file, "scene file");
    AtScope scope;
    AtScope::Set(file, "");
    SceneFileInfo info{file, "", 0};
    if (!j.is_object() || !j.contains("scene") || !j["scene"].is_string()) Fail(file, "", "scene", "expected the scene's name");
    if (!j.contains("buildIndex") || !j["buildIndex"].is_number_integer() || j["buildIndex"].get<long long>() < 0 ||
        j["buildIndex"].get<long long>() > 10000)
        Fail(file, "", "buildIndex", "expected a build index from 0 to 10000");
    info.name = j["scene"].get<std::string>();
    info.buildIndex = j["buildIndex"].get<int>();
    return info;
}

void SceneFile::RegisterAll(Runtime& rt, const std::vector<std::string>& files) {
    for (const auto& file : files) {
        const SceneFileInfo info = ReadInfo(file);
        rt.RegisterScene(info.buildIndex, info.name, [file](Scene& scene) { Build(scene, file); });
    }
}

void SceneFile::Build(Scene& scene, const std::string& file) {
    RequireUnloaded(scene);
    json j = ReadJson(file, "scene file");
    AtScope scope;
    AtScope::Set(file, "");
    if (!j.is_object()) Fail(file, "", "", "expected a JSON object");
    for (const auto& [key, value] : j.items())
        if (key != "scene" && key != "buildIndex" && key != "objects")
            Fail(file, "", key, "unknown key (a scene file has scene, buildIndex, objects)");
    if (!j.contains("objects") || !j["objects"].is_array()) Fail(file, "", "objects", "expected the list of root objects");
    for (size_t i = 0; i < j["objects"].size(); ++i) TagNodes(j["objects"][i], "objects[" + std::to_string(i) + "]", file);
    Builder builder(scene);
    for (const auto& node : j["objects"]) builder.Node(node, nullptr, file);
    builder.Resolve();
}

SceneObject& SceneFile::Instantiate(Scene& scene, SceneObject* parent, const std::string& prefab, const json& instance) {
    RequireUnloaded(scene);
    json node = instance.is_object() ? instance : json::object();
    node["prefab"] = prefab;
    Builder builder(scene);
    SceneObject& o = builder.Node(node, parent, "prefabs/" + prefab + ".json");
    builder.Resolve();
    return o;
}

SceneObject& SceneFile::Instantiate(Scene& scene, SceneObject* parent, const std::string& prefab) {
    return Instantiate(scene, parent, prefab, json::object());
}

std::shared_ptr<const AnimatorController> SceneFile::Animator(const std::string& file) {
    const std::string path = file.find('/') == std::string::npos ? "animators/" + file + ".json" : file;
    auto& cache = AnimatorCache();
    auto it = cache.find(path);
    if (it != cache.end()) return it->second;
    auto ctl = std::make_shared<const AnimatorController>(ParseAnimator(ReadJson(path, "animator file"), path));
    cache.emplace(path, ctl);
    return ctl;
}

void SceneFile::ClearCache() {
    PrefabCache().clear();
    LineBook().clear();
    AnimatorCache().clear();
}

}  // namespace Engine
