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
#include "engine/TextField.h"
#include "engine/Widgets.h"

namespace Engine {
namespace {
using nlohmann::json;

// The limit handed to DataDocument::Read for each file read here, scene, prefab and animator
// alike: 1 << 20 is 1,048,576 bytes.
constexpr size_t kMaxFileBytes = 1 << 20;
// ExpandPrefab refuses to start at this depth, so depths 0 to 15 expand. The count rises by one
// where a prefab's root is itself an instance, and by one for what a repeat makes.
constexpr int kMaxPrefabDepth = 16;

// Keys a node may hold; anything else is a typo the designer wants to hear about. Keys starting
// with $ are the loader's own marks (an author's is refused).
constexpr std::string_view kNodeKeys[] = {"name",   "rect",  "landscape", "scale", "active", "space", "components", "children",
                                          "prefab", "set",   "repeat",    "$file", "$at",    "$from"};
// Keys of a repeat and of an animator's transition.
constexpr std::string_view kRepeatKeys[] = {"over", "prefab", "as", "origin", "step", "columns", "set"};
// An empty "from" and the name "any" both end up as a transition without a source state, see
// ParseAnimator.
constexpr std::string_view kTransitionKeys[] = {"from", "to", "when", "onClipEnd"};
// Of a node, the keys an instance of a prefab puts in place of the prefab root's own.
constexpr const char* kInstanceKeys[] = {"name", "rect", "landscape", "scale", "active", "space"};

// Parsed prefabs by file path ("prefabs/Card.json"), already marked by TagNodes. Prefab() hands
// out copies, so an expansion may rewrite its tree without touching what the next instance starts
// from.
std::map<std::string, json>& PrefabCache() {
    static std::map<std::string, json> cache;
    return cache;
}
// Controllers are immutable and shared: two animators naming the same file get the same object.
// Clearing the cache only drops this map's hold, so a controller still in use lives on.
std::map<std::string, std::shared_ptr<const AnimatorController>>& AnimatorCache() {
    static std::map<std::string, std::shared_ptr<const AnimatorController>> cache;
    return cache;
}
// Every file read, with its text, for the values read from it and the lines of their mistakes.
std::map<std::string, DataDocument>& Documents() {
    // A std::map keeps its elements in place when others are added, so a DataDocument reference
    // handed out here stays good while further prefabs are read. ClearCache() ends that.
    static std::map<std::string, DataDocument> documents;
    return documents;
}
// The named lists a "repeat" runs over. The functions are kept, not their results, so the items
// are asked for anew at each repeat. ClearCache() leaves them alone, since nothing would register
// them again.
std::map<std::string, std::function<std::vector<SceneLists::Item>()>>& Lists() {
    static std::map<std::string, std::function<std::vector<SceneLists::Item>()>> lists;
    return lists;
}

// rfind with position 0 can match only at the very start, which makes it a prefix test. Whatever
// lies in neither folder is called a scene file.
std::string KindOf(const std::string& file) {
    return file.rfind("prefabs/", 0) == 0     ? "prefab file"
           : file.rfind("animators/", 0) == 0 ? "animator file"
                                              : "scene file";
}

// Reads the file into its document, kept for the values read from it and the lines of their mistakes.
const DataDocument& ReadDocument(const std::string& file, const std::string& kind) {
    // Reading a file again replaces its document in place, so line numbers in later messages
    // follow the text as it was last read.
    DataDocument doc = DataDocument::Read(file, Assets::Resolve(file), kMaxFileBytes, kind);
    return Documents().insert_or_assign(file, std::move(doc)).first->second;
}

// The document a file was read into; one without text for a file not read (an instance made in
// code names its prefab's file before it is read).
const DataDocument& DocumentOf(const std::string& file) {
    auto& documents = Documents();
    auto it = documents.find(file);
    if (it == documents.end()) it = documents.emplace(file, DataDocument::Parse(file, "{}", KindOf(file))).first;
    return it->second;
}

// The root's path is empty, so its members get no leading dot: Join("", "rect") is "rect", while
// Join("objects[2]", "rect") is "objects[2].rect".
std::string Join(const std::string& at, std::string_view key) {
    return at.empty() ? std::string(key) : at + "." + std::string(key);
}

// The node being read: its file and its member path there ("objects[2].children[0]"), so that a
// mistake found while building its components can name its line.
thread_local std::string tAtFile, tAt;

// Puts the mark back when a scope ends, also when an exception leaves it. Set() overwrites the
// mark without saving it, so a function that calls Set() first makes an AtScope of its own;
// otherwise a child's place would remain in force for its parent's later mistakes.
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

// Gives 0, for no known line, when the mistake's file is not the one being read or has no
// document. With tAt at "objects[2].components[0]", the field "Text.bold" is first looked up as
// "objects[2].components[0].bold".
int LineOf(const std::string& file, const std::string& field) {
    if (file != tAtFile) return 0;
    const auto doc = Documents().find(file);
    if (doc == Documents().end()) return 0;
    // A component's field ("Text.bold") is written as its key in the component ("bold").
    const size_t dot = field.find('.');
    if (dot != std::string::npos)
        if (const int line = doc->second.LineOf(Join(tAt, field.substr(dot + 1)))) return line;
    // The key itself may not be in the file, as with a required field left out. The nearest line
    // is then asked for, from the node's path and the field joined, or from whichever of the two
    // is not empty.
    return doc->second.NearestLineOf(tAt.empty() ? field : field.empty() ? tAt : Join(tAt, field));
}

// A mistake of a component, where the node being read is the one of tAt.
[[noreturn]] void Fail(const std::string& file, const std::string& object, const std::string& field,
                       const std::string& problem) {
    throw DataError(file, field, problem, "", KindOf(file), object, LineOf(file, field));
}

// Where a node was written: its file and its member path there. A value an instance put in place
// of its prefab's ("$from") was written where the instance was.
struct Origin {
    std::string file, at;
};
// Answers in three steps: the file the caller is reading, then the node's own "$file" and "$at",
// then, for a named key, the "$from" entry. A "$from" entry is a pair [file, path] and replaces
// both halves together, since a path means nothing in another file. A node that is no object can
// carry no marks, so it keeps the caller's file and an empty path.
Origin OriginOf(const json& node, const std::string& file, std::string_view key = {}) {
    Origin o{file, ""};
    if (!node.is_object()) return o;
    if (const auto f = node.find("$file"); f != node.end() && f->is_string()) o.file = f->get<std::string>();
    if (const auto a = node.find("$at"); a != node.end() && a->is_string()) o.at = a->get<std::string>();
    if (key.empty()) return o;
    if (const auto from = node.find("$from"); from != node.end() && from->contains(key)) {
        const json& where = (*from)[std::string(key)];
        o = {where[0].get<std::string>(), where[1].get<std::string>()};
    }
    return o;
}

// A node as a value of the file it was written in, its errors naming the object it builds.
DataValue NodeValue(const json& node, const std::string& file, const std::string& object, const std::string& at = "") {
    // The path passed in counts only when the node has no "$at", which is the case for a list
    // entry that is no object, and for nodes made in code.
    Origin o = OriginOf(node, file);
    if (o.at.empty()) o.at = at;
    DataValue v(DocumentOf(o.file), node, o.at);
    v.Of(object, o.at);
    return v;
}
// One key of a node (it must be there), as a value of the file it was written in.
DataValue KeyValue(const json& node, std::string_view key, const std::string& file, const std::string& object) {
    // The origin is asked for per key because one expanded node can mix two files: its "name" may
    // come from the scene while its "rect" is still the prefab's. node.at() throws when the key is
    // absent, so callers test for it first.
    const Origin o = OriginOf(node, file, key);
    DataValue v(DocumentOf(o.file), node.at(std::string(key)), Join(o.at, key));
    v.Of(object, o.at);
    return v;
}

// Refuses a key no node may hold.
void RefuseUnknownKeys(const json& node, const std::string& file, const std::string& object) {
    // The loader's marks pass here because they are in kNodeKeys; an author's key starting with $
    // was turned away earlier, by TagNodes.
    for (const auto& [key, value] : node.items())
        if (std::find(std::begin(kNodeKeys), std::end(kNodeKeys), key) == std::end(kNodeKeys))
            KeyValue(node, key, file, object).Fail("unknown key");
}

// Marks every node of a scene or prefab file with its member path ("$at"); keys starting with $
// are the loader's own, so an author's is refused.
void TagNodes(json& node, const std::string& at, const std::string& file) {
    // An entry that is no object is passed over here and reported by Builder::Node, which can name
    // the parent object.
    if (!node.is_object()) return;
    for (const auto& [key, value] : node.items())
        if (!key.empty() && key[0] == '$')
            DocumentOf(file).Fail(Join(at, key), "unknown key (keys starting with $ are the loader's own)");
    // The mark is written after the check for $ keys, which would refuse it. For the same reason a
    // tree can be tagged only once, so Prefab() caches the tagged tree and Build() tags a fresh
    // copy.
    node["$at"] = at;
    if (node.contains("children") && node["children"].is_array())
        for (size_t i = 0; i < node["children"].size(); ++i)
            TagNodes(node["children"][i], Join(at, "children[" + std::to_string(i) + "]"), file);
}

// A member's text, or `otherwise` where it is missing or no text: for naming an object or a
// component in a message before the check that reports the member itself.
std::string TextOr(const json& j, const char* key, const std::string& otherwise) {
    // Works on any JSON value, so callers may ask before they know that the node is an object at
    // all.
    if (!j.is_object()) return otherwise;
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : otherwise;
}

// Searching resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again and the loop ends. The searched text must not be empty, as that would match
// at each position for ever; the callers here pass one in braces.
void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) s.replace(pos, from.size(), to);
}

// Fills {index} (from 0), {n} (from 1) and the item's own {name}s in every text of a repeated prefab.
void Substitute(json& j, size_t index, const SceneLists::Item& item) {
    // Changes values only: keys, such as the targets inside "set", stay as written. The
    // replacements run one after another on the same text, so a placeholder brought in by one item
    // value can still be filled by a later one. For index 0, "Game{n}" becomes "Game1" and
    // "Icon{index}" becomes "Icon0".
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

// The codec's FieldError says what is wrong but not where; value.Fail adds the file and the
// member's path.
Vec2 ReadVec(const DataValue& value) {
    Vec2 v;
    try {
        FieldCodec<Vec2>::Read(value.Json(), v);
    } catch (const FieldError& e) {
        value.Fail(e.what());
    }
    return v;
}

// "rect": {"anchor": "center", "pos": [x, y], "size": [w, h], "pivot": [x, y]}, or "stretch".
Transform ReadRect(const DataValue& r) {
    // Starts from the defaults, so a key left out keeps them: anchors and pivot in the centre, no
    // offset, no size. The result always has scale 1, which is why Node sets "scale" after "rect".
    Transform t;
    if (r.Json().is_string() && r.Json() == "stretch") return Transform::Stretch();
    if (!r.Json().is_object()) r.Fail("expected an object or \"stretch\", got " + r.Json().dump());
    // Each name stands for anchorMin and anchorMax, as fractions with y down. An anchor does not
    // move the pivot. For "top-stretch" with "pos": [0, 40] and "size": [0, 80], the rectangle is
    // as wide as its parent and 80 high, and its centre lies 40 below the top edge, so it covers 0
    // to 80.
    static const std::vector<std::pair<std::string, std::pair<Vec2, Vec2>>> anchors = {
        {"center", {{0.5f, 0.5f}, {0.5f, 0.5f}}},  {"top", {{0.5f, 0}, {0.5f, 0}}},
        {"bottom", {{0.5f, 1}, {0.5f, 1}}},        {"left", {{0, 0.5f}, {0, 0.5f}}},
        {"right", {{1, 0.5f}, {1, 0.5f}}},          {"topleft", {{0, 0}, {0, 0}}},
        {"topright", {{1, 0}, {1, 0}}},             {"bottomleft", {{0, 1}, {0, 1}}},
        {"bottomright", {{1, 1}, {1, 1}}},          {"stretch", {{0, 0}, {1, 1}}},
        {"stretchx", {{0, 0.5f}, {1, 0.5f}}},       {"stretchy", {{0.5f, 0}, {0.5f, 1}}},
        {"top-stretch", {{0, 0}, {1, 0}}},          {"bottom-stretch", {{0, 1}, {1, 1}}}};
    r.Keys({"anchor", "anchorMin", "anchorMax", "pos", "size", "pivot"}, "rect");
    // "anchor" writes the same two fields as "anchorMin" and "anchorMax"; where a rect holds both
    // forms, the member visited later wins. Keys() has already refused other names, so the chain
    // needs no final else.
    for (const auto& [key, value] : r.Members()) {
        if (key == "anchor") {
            if (!value.Json().is_string()) value.Fail("unknown anchor " + value.Json().dump());
            const nlohmann::json& name = value.Json();  // a structured binding is not captured by clang 14
            const auto it = std::find_if(anchors.begin(), anchors.end(), [&name](const auto& a) { return a.first == name; });
            if (it == anchors.end()) value.Fail("unknown anchor " + value.Json().dump());
            t.anchorMin = it->second.first;
            t.anchorMax = it->second.second;
        } else if (key == "anchorMin") {
            t.anchorMin = ReadVec(value);
        } else if (key == "anchorMax") {
            t.anchorMax = ReadVec(value);
        } else if (key == "pos") {
            t.position = ReadVec(value);
        } else if (key == "size") {
            t.size = ReadVec(value);
        } else if (key == "pivot") {
            t.pivot = ReadVec(value);
        }
    }
    return t;
}

// A reference or action field put off until the tree exists. The description and the value are
// copies, because the Fields list and the JSON node they came from are gone by the time Resolve()
// runs. The component belongs to its scene object, not to this record.
struct Deferred {
    SceneComponent* component;
    FieldDesc desc;
    json value;
    std::string file;
    std::string atFile, at;  // where it was written, for its line
};
// One entry per component made, with its place, so that a failed CheckFields can still name a line
// after the reading is over.
struct Built {
    SceneComponent* component;
    std::string file;
    std::string atFile, at;
};

// Builds one tree or a whole scene in two passes. Node() makes the objects and sets the plain
// fields, working down from the parent, and collects the rest in _deferred and _built; Resolve()
// then works through those two lists. Call Resolve() once, after the last Node(), because a
// reference may point to an object that is created later.
class Builder {
public:
    explicit Builder(Scene& scene) : _scene(scene) {}

    // at: the node's member path where it carries none of its own (an entry of a list that is no object).
    SceneObject& Node(json node, SceneObject* parent, const std::string& file, int depth = 0, const std::string& at = "") {
        // Until the name is checked, messages call the object "?" below its parent's path.
        const std::string where = parent ? parent->Path() + "/" : "";
        if (!node.is_object()) NodeValue(node, file, where + "?", at).Fail("an object must be a JSON object");
        AtScope scope;
        // The mark is set before the expansion, so that it stands at the instance while its prefab
        // is opened, and again after it, since the expanded node carries the marks of the prefab's
        // root.
        if (node.contains("$at") && node["$at"].is_string()) AtScope::Set(TextOr(node, "$file", file), node["$at"]);
        std::string here = file;
        if (node.contains("prefab")) node = ExpandPrefab(std::move(node), file, parent, depth);
        // After an expansion this is the prefab's file. It is handed down to the children, which
        // use it unless they carry a "$file" of their own.
        here = TextOr(node, "$file", here);
        if (node.contains("$at") && node["$at"].is_string()) AtScope::Set(here, node["$at"]);
        const DataValue self = NodeValue(node, here, where + "?");
        if (!node.contains("name"))
            self.Document().Fail(Join(self.Path(), "name"), "every object needs a name without '/'", where + "?",
                                 self.Path().empty() ? 0 : self.Path().size() + 1);
        // Read through KeyValue because an instance's name replaced the prefab's: a wrong one is
        // then reported in the instance's file.
        const DataValue nameValue = KeyValue(node, "name", here, where + "?");
        if (!nameValue.Json().is_string() || nameValue.Json().get<std::string>().empty() ||
            nameValue.Json().get<std::string>().find('/') != std::string::npos)
            nameValue.Fail("every object needs a name without '/'");
        const std::string name = nameValue.AnyText();
        // Checked before the object is created, but after the name is known, so that the message
        // can give the full path.
        RefuseUnknownKeys(node, here, where + name);
        // An instance's "set" is spent on its prefab: one left over sits on an object of its own.
        if (node.contains("set"))
            KeyValue(node, "set", here, where + name)
                .Fail("only an instance of a prefab takes set (this object has no \"prefab\")");

        // Children have no choice here: CreateChild takes no space, and a "space" below a root is
        // refused even if it equals the root's.
        Space space = Space::Screen;
        if (node.contains("space")) {
            const DataValue s = KeyValue(node, "space", here, where + name);
            if (parent) s.Fail("only root objects choose their space");
            space = s.Enum<Space>({{"screen", Space::Screen}, {"world", Space::World}}, "space");
        }
        SceneObject& o = parent ? parent->CreateChild(name) : _scene.CreateObject(name, space);
        const std::string path = o.Path();
        if (node.contains("rect")) o.transform = ReadRect(KeyValue(node, "rect", here, path));
        // Must follow "rect", because that assigns the whole transform, its scale of 1 included.
        if (node.contains("scale")) o.transform.scale = ReadVec(KeyValue(node, "scale", here, path));
        if (node.contains("landscape")) {
            // The object's other layout: only its rectangle changes with the canvas's orientation.
            const DataValue l = KeyValue(node, "landscape", here, path);
            if (!l.Has("rect") || l.Json().size() != 1)
                l.Fail("expected {\"rect\": ...}, the object's rectangle on a landscape canvas");
            o.SetLandscapeRect(ReadRect(l["rect"]));
        }
        if (node.contains("active")) o.SetActive(KeyValue(node, "active", here, path).Bool());
        if (node.contains("components")) {
            const std::vector<DataValue> components = KeyValue(node, "components", here, path).Items();
            // tAt changes with each component, so the node's own path is kept aside; joining onto
            // tAt itself would give "components[0].components[1]" in the second turn. The path is
            // put back before repeats and children are read.
            const std::string nodeAt = tAt;
            for (size_t i = 0; i < components.size(); ++i) {
                if (tAtFile == here) AtScope::Set(here, Join(nodeAt, "components[" + std::to_string(i) + "]"));
                Component(o, components[i].Json(), here);
            }
            AtScope::Set(tAtFile, nodeAt);
        }
        // Repeated instances are created before the written children and so come first in the
        // hierarchy order, which decides between components of equal start order.
        if (node.contains("repeat")) Repeat(o, node, here, depth);
        if (node.contains("children")) {
            const DataValue children = KeyValue(node, "children", here, path);
            const std::vector<DataValue> items = children.Items();
            for (const DataValue& child : items) Node(child.Json(), &o, here, depth, child.Path());
        }
        return o;
    }

    // References and actions, then every component's own check.
    void Resolve() {
        AtScope scope;
        // All references are set before the first CheckFields runs, so a check may look at a
        // reference of its own component or at the fields of another one. Both loops move the mark
        // to where the value or component was written, so that Fail can find the line.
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
        // Asked before Add, whose own FieldError for an unknown type would carry neither file nor
        // object.
        if (!ComponentTypes::Known(type)) Fail(file, path, type, "unknown component type " + type);
        SceneComponent& component = ComponentTypes::Add(o, type);
        // Disabled components and those on inactive objects are entered too, so their settings are
        // checked at load like the others.
        _built.push_back({&component, file, tAtFile, tAt});
        Fields fields;
        component.DeclareFields(fields);
        std::set<std::string> given;
        // nlohmann::json keeps an object's keys sorted, so fields are set in alphabetical order,
        // whatever order the file has. A field's setter cannot count on another field being set
        // already; what depends on several belongs in CheckFields. "type" and "enabled" are taken
        // here first, so a field declared under either name could not be reached from a file.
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
            // Recorded before the value is set or put off, so a reference waiting for Resolve()
            // counts as given in the check for required fields below.
            given.insert(key);
            // A reference may name an object that does not exist yet. The setter is therefore
            // called from Resolve() instead.
            if (it->kind == FieldKind::Ref || it->kind == FieldKind::Action) {
                _deferred.push_back({&component, *it, value, file, tAtFile, tAt});
                continue;
            }
            try {
                // These setters need nothing but the value and the component itself. Their
                // FieldError becomes a DataError with the file, the object's path and
                // "Type.field".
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
        // Turns an instance into a plain node without "prefab", which Node can build like a
        // written one. The tree is put together from the inside out: the innermost prefab first,
        // then what each surrounding instance replaces or adds, so the outermost value wins.
        const std::string where = (parent ? parent->Path() + "/" : "") + TextOr(instance, "name", "?");
        const DataValue self = NodeValue(instance, file, where);
        const std::string prefab = self["prefab"].Text();
        RefuseUnknownKeys(instance, file, where);
        // The instance's name replaces the prefab's: a wrong one is the instance's file's mistake.
        if (instance.contains("name") && TextOr(instance, "name", "").empty())
            self["name"].Fail("every object needs a name without '/', got " + instance["name"].dump());
        // Stops a chain of prefabs whose roots are instances of one another: such a root is
        // expanded with depth + 1 until the limit refuses it.
        if (depth >= kMaxPrefabDepth) self["prefab"].Fail("prefabs nest too deeply (a prefab that contains itself?)");
        const std::string prefabFile = "prefabs/" + prefab + ".json";
        json root;
        try {
            // A mistake inside the prefab's file is reported at the instance's "prefab" key, with
            // the file's own message as the text.
            root = Prefab(prefabFile);
        } catch (const DataError& e) {
            self["prefab"].Fail(e.what());
        }
        if (!root.is_object())
            NodeValue(root, prefabFile, where).Fail("a prefab's root must be a JSON object, not " + std::string(root.type_name()));
        // The root gets its own prefab's content first; the surrounding instance's keys, "set" and
        // additions are then laid over the result.
        if (root.contains("prefab")) root = ExpandPrefab(std::move(root), prefabFile, parent, depth + 1);
        if (!root.contains("$file")) root["$file"] = prefabFile;
        // Nodes that have a file keep it. If prefab A's root is an instance of B, the nodes of B
        // were marked in the inner call, and only nodes still without a mark get A's file here.
        Tag(root, prefabFile);
        const Origin from = OriginOf(instance, file);
        for (const char* key : kInstanceKeys)
            if (instance.contains(key)) {
                // The value moves to another file's node, so its place is noted beside it;
                // KeyValue reads this note through OriginOf. An outer instance overwrites both the
                // value and the note left by an inner one.
                const Origin o = OriginOf(instance, file, key);
                root[key] = instance[key];
                root["$from"][key] = {o.file, o.at};
            }
        // Applied before the instance's own components and children are added, so a "set" reaches
        // only what the prefab brings.
        if (instance.contains("set"))
            for (const auto& [target, value] : self["set"].Members()) SetOverride(root, target, value);
        for (const char* key : {"components", "children"})
            if (instance.contains(key)) {
                // Additions go behind the prefab's own entries. push_back on a key the root does
                // not have turns the null value into a list.
                for (const DataValue& entry : self[key].Items()) {
                    json item = entry.Json();
                    // Without this mark the child would be read as part of the prefab, because
                    // Node hands the root's file down. The child's own children need none, as they
                    // inherit it from the child.
                    if (std::string(key) == "children" && item.is_object() && !item.contains("$file")) item["$file"] = file;
                    root[key].push_back(std::move(item));
                }
            }
        if (instance.contains("repeat")) {
            // Takes the place of a repeat the prefab's root may have. Its origin is noted like
            // that of the instance's other keys.
            root["repeat"] = instance["repeat"];
            root["$from"]["repeat"] = {from.file, from.at};
        }
        return root;
    }

    // Marks every node of a prefab with its file, so errors inside it name the prefab.
    static void Tag(json& node, const std::string& file) {
        // Goes down "children" only. A component has no mark of its own and takes the file of its
        // node.
        if (!node.is_object()) return;
        if (!node.contains("$file")) node["$file"] = file;
        if (node.contains("children") && node["children"].is_array())
            for (auto& child : node["children"]) Tag(child, file);
    }

    void SetOverride(json& root, const std::string& target, const DataValue& value) {
        // Splits at the first ':' and the last '.'. "Panel/Title:Text.text" gives the path
        // "Panel/Title", the type "Text" and the field "text"; ":Image.color" has an empty path
        // and means the prefab's root.
        const size_t colon = target.find(':');
        const size_t dot = target.rfind('.');
        if (colon == std::string::npos || dot == std::string::npos || dot < colon)
            value.Fail("expected \"Child/Path:Type.field\"");
        json* node = &root;
        std::string rest = target.substr(0, colon);
        // Takes one name off the path per turn. Of several children with the same name the last
        // one is chosen. A child that is itself an instance has not been expanded yet, so only
        // what is written on that child can be found, not what its prefab will bring.
        while (!rest.empty()) {
            const size_t slash = rest.find('/');
            const std::string part = rest.substr(0, slash);
            rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
            json* next = nullptr;
            if (node->contains("children"))
                for (auto& child : (*node)["children"])
                    if (TextOr(child, "name", "") == part) next = &child;
            if (!next) value.Fail("the prefab has no object " + part);
            node = next;
        }
        const std::string type = target.substr(colon + 1, dot - colon - 1);
        const std::string field = target.substr(dot + 1);
        if (node->contains("components"))
            for (auto& c : (*node)["components"])
                if (TextOr(c, "type", "") == type) {
                    // Replaces the prefab's value or adds the field. The first component of the
                    // type is the one changed. Whether the field exists and the value fits is
                    // found out later, when Component() builds it.
                    c[field] = value.Json();
                    return;
                }
        value.Fail("the prefab's object has no component " + type);
    }

    // "repeat": {"over": LIST, "prefab": NAME, "as": "Game{n}", "origin": [x, y], "step": [dx, dy],
    //            "columns": N, "set": {...}}: one instance per item, laid out in rows of N.
    void Repeat(SceneObject& o, const json& node, const std::string& file, int depth) {
        // Read through KeyValue, since the repeat may have been moved here from an instance in
        // another file.
        const DataValue r = KeyValue(node, "repeat", file, o.Path());
        if (!r.Json().is_object()) r.Fail("expected {\"over\": LIST, \"prefab\": NAME, ...}");
        r.Keys(kRepeatKeys, "a repeat");
        const std::string list = r["over"].Text();
        const std::string prefab = r["prefab"].Text();
        if (!Lists().count(list)) r["over"].Fail("unknown list " + list);
        // The list is asked once per build: the number of instances is fixed from here on, and an
        // empty list makes none.
        const std::vector<SceneLists::Item> keys = Lists()[list]();
        const Vec2 origin = r.Has("origin") ? ReadVec(r["origin"]) : Vec2{};
        const Vec2 step = r.Has("step") ? ReadVec(r["step"]) : Vec2{};
        // 0, also the value when the key is left out, means a single line with no wrapping, and
        // keeps the divisions below from running.
        const int columns = r.Has("columns") ? static_cast<int>(r["columns"].Integer(0, 1000)) : 0;
        // Without "as", the instances are named after the list: "Games1", "Games2" for a list
        // called "Games".
        std::string as = list + "{n}";
        if (r.Has("as")) {
            if (!r["as"].Json().is_string())
                r["as"].Fail("expected the instances' name, such as \"Game{n}\", got " + r["as"].Json().dump());
            as = r["as"].AnyText();
        }
        const Origin where = OriginOf(node, file, "repeat");
        for (size_t i = 0; i < keys.size(); ++i) {
            // The instance is written where the repeat is: a mistake in it names the repeat.
            json instance = {{"prefab", prefab}, {"name", as}, {"$file", where.file}, {"$at", r.Path()}};
            if (r.Has("set")) instance["set"] = r["set"].Json();
            // Two passes are needed: this one fills the instance's name and "set" values before
            // they are applied, and the one after the expansion fills the texts the prefab itself
            // brings.
            Substitute(instance, i, keys[i]);
            json expanded = ExpandPrefab(instance, file, &o, depth + 1);
            Substitute(expanded, i, keys[i]);
            // With 3 columns, origin [10, 20] and step [100, 50], item 5 gets col 2 and row 1 and
            // so the position (210, 70). Without columns, col is 5 and both step values run along
            // it, giving (510, 270), so a line may be vertical or slanted.
            const float col = columns > 0 ? static_cast<float>(static_cast<int>(i) % columns) : static_cast<float>(i);
            const float row = columns > 0 ? static_cast<float>(static_cast<int>(i) / columns) : 0;
            const Vec2 at = origin + Vec2{step.x * col, columns > 0 ? step.y * row : step.y * col};
            // The position must go into an object, so a rect given as the text "stretch" is
            // dropped for an empty one. A rect object keeps its anchor, size and pivot, and only
            // "pos" is replaced.
            if (!expanded.contains("rect") || !expanded["rect"].is_object()) expanded["rect"] = json::object();
            expanded["rect"]["pos"] = {at.x, at.y};
            // The expanded node no longer has a "prefab", so Node builds it as it is.
            Node(std::move(expanded), &o, file, depth + 1);
        }
    }

    // Reads and tags a file on its first use only and returns a copy. A file that fails to read or
    // to pass TagNodes is not entered, so the next instance tries it again.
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

// A live scene would give lifecycle phases to components whose fields and references are not all
// set yet. This is a caller's mistake, not a data file's, hence logic_error.
void RequireUnloaded(const Scene& scene) {
    if (scene.Loaded()) throw std::logic_error("scene files build into a scene that is not live yet");
}

// --- animator files

// A value read by a field's codec, its mistake named at the value.
template <class T>
void ReadField(const DataValue& value, T& out) {
    try {
        FieldCodec<T>::Read(value.Json(), out);
    } catch (const FieldError& e) {
        value.Fail(e.what());
    }
}

// Reads parameters, then states, then the default and the transitions, in that order because the
// later parts are checked against the names of the earlier ones. A mistake throws at the value
// that holds it, so a controller that is returned has no transition to an unknown state and no
// condition on an unknown parameter.
AnimatorController ParseAnimator(const DataValue& j) {
    AnimatorController ctl;
    if (!j.Json().is_object()) j.Fail("expected a JSON object");
    j.Keys({"parameters", "default", "states", "transitions"}, "an animator");
    std::map<std::string, std::string> params;
    if (const auto parameters = j.Find("parameters")) {
        if (!parameters->Json().is_object()) parameters->Fail("expected {\"Name\": \"bool\"|\"trigger\"}");
        for (const auto& [name, kind] : parameters->Members())
            params[name] = kind.Enum<std::string>({{"bool", "bool"}, {"trigger", "trigger"}}, "parameter kind (bool or trigger)");
    }
    // At least one state is required; the default below relies on it when it takes the first.
    const auto states = j.Find("states");
    if (!states || !states->Json().is_object() || states->Json().empty())
        (states ? *states : j).Fail(std::string(states ? "" : "states: ") + "expected an object of states, each with its clip");
    for (const auto& [name, s] : states->Members()) {
        AnimationClip clip;
        clip.name = name;
        if (!s.Json().is_object()) s.Fail("expected an object");
        s.Keys({"length", "loop", "tracks", "events"}, "a state");
        if (const auto length = s.Find("length")) {
            // A length of 0 passes. Left out, it keeps the clip's own default.
            ReadField(*length, clip.length);
            if (clip.length < 0) length->Fail("a clip cannot last less than nothing");
        }
        if (const auto loop = s.Find("loop")) ReadField(*loop, clip.loop);
        if (const auto tracks = s.Find("tracks")) {
            for (const DataValue& tj : tracks->Items()) {
                AnimationTrack track;
                if (!tj.Json().is_object() || !tj.Has("property") || !tj.Has("keys") || !tj["keys"].Json().is_array() ||
                    tj["keys"].Json().empty())
                    tj.Fail("expected {\"property\": ..., \"keys\": [[time, value], ...]}");
                tj.Keys({"property", "target", "keys"}, "a track");
                // The property is settled before the keys are read, since it decides which codec
                // and which member of the key take each value.
                track.property = tj["property"].Enum<AnimationTrack::Property>(
                    {{"scale", AnimationTrack::Scale},
                     {"position", AnimationTrack::Position},
                     {"color", AnimationTrack::Colour},
                     {"fill", AnimationTrack::Fill},
                     {"sprite", AnimationTrack::Sprite},
                     {"visible", AnimationTrack::Visible}},
                    "track property");
                if (const auto target = tj.Find("target")) {
                    if (!target->Json().is_string()) target->Fail("expected a path below the animator's object");
                    track.target = target->AnyText();
                }
                // Lies below 0, so a first key at time 0 passes. Keys at the same time are
                // accepted; only going back is refused.
                double last = -1;
                for (const DataValue& k : tj["keys"].Items()) {
                    if (!k.Json().is_array() || k.Json().size() != 2) k.Fail("expected [time, value] pairs");
                    const std::vector<DataValue> pair = k.Items();
                    AnimationTrack::Key key;
                    ReadField(pair[0], key.time);
                    switch (track.property) {
                        case AnimationTrack::Scale:
                        case AnimationTrack::Position: ReadField(pair[1], key.vec); break;
                        case AnimationTrack::Colour: ReadField(pair[1], key.color); break;
                        case AnimationTrack::Fill: ReadField(pair[1], key.number); break;
                        case AnimationTrack::Sprite:
                            // An empty text is let through without looking for a file. Any other
                            // picture must exist, so a misspelt one is noticed at load and not
                            // when the clip plays.
                            ReadField(pair[1], key.text);
                            if (!key.text.empty() && !Assets::Resolve(key.text))
                                pair[1].Fail("no picture file " + key.text + " under data/");
                            break;
                        case AnimationTrack::Visible: ReadField(pair[1], key.flag); break;
                    }
                    if (key.time < last) pair[0].Fail("keys must be in time order");
                    last = key.time;
                    track.keys.push_back(key);
                }
                clip.tracks.push_back(std::move(track));
            }
        }
        if (const auto events = s.Find("events")) {
            if (!events->Json().is_array()) events->Fail("expected [[time, \"Operation\"], ...]");
            for (const DataValue& e : events->Items()) {
                AnimationClip::EventKey ev;
                if (!e.Json().is_array() || e.Json().size() != 2 || !e.Json()[1].is_string())
                    e.Fail("expected [time, \"Operation\"] pairs");
                const std::vector<DataValue> pair = e.Items();
                ReadField(pair[0], ev.time);
                ev.name = pair[1].AnyText();
                clip.events.push_back(ev);
            }
            // Unlike track keys, events may be written in any order. The sort is stable, so events
            // at the same time keep the written order: B at 0.5, A at 0.2, C at 0.5 becomes A, B,
            // C.
            std::stable_sort(clip.events.begin(), clip.events.end(),
                             [](const auto& a, const auto& b) { return a.time < b.time; });
        }
        ctl.states.push_back(std::move(clip));
    }
    // Looks through the finished list, so it may be used only after all states are read.
    auto hasState = [&](const std::string& s) {
        return std::any_of(ctl.states.begin(), ctl.states.end(), [&](const AnimationClip& c) { return c.name == s; });
    };
    if (const auto defaultState = j.Find("default")) {
        if (!defaultState->Json().is_string()) defaultState->Fail("expected a state's name, got " + defaultState->Json().dump());
        ctl.defaultState = defaultState->AnyText();
        if (!hasState(ctl.defaultState)) defaultState->Fail("no state " + ctl.defaultState);
    } else {
        ctl.defaultState = ctl.states.front().name;
    }
    if (const auto transitions = j.Find("transitions")) {
        for (const DataValue& t : transitions->Items()) {
            if (!t.Json().is_object() || !t.Has("to") || !t["to"].Json().is_string()) t.Fail("expected {\"from\", \"to\", \"when\"}");
            t.Keys(kTransitionKeys, "a transition");
            AnimatorTransition tr;
            tr.to = t["to"].AnyText();
            if (!hasState(tr.to)) t["to"].Fail("no state " + tr.to);
            if (const auto from = t.Find("from")) {
                if (!from->Json().is_string()) from->Fail("expected a state's name or \"any\", got " + from->Json().dump());
                tr.from = from->AnyText();
                // The empty source stands for every state. "any" is therefore taken as that word
                // even if a state has this name.
                if (tr.from == "any") tr.from.clear();
                if (!tr.from.empty() && !hasState(tr.from)) from->Fail("no state " + tr.from);
            }
            if (const auto onClipEnd = t.Find("onClipEnd")) {
                if (!onClipEnd->Json().is_boolean()) onClipEnd->Fail("expected true or false, got " + onClipEnd->Json().dump());
                tr.onClipEnd = onClipEnd->Bool();
            }
            if (const auto when = t.Find("when")) {
                if (!when->Json().is_array()) when->Fail("expected a list of conditions");
                for (const DataValue& c : when->Items()) {
                    // "Open" (a trigger or a bool that is true) or "!Talking" (a bool that is false)
                    if (!c.Json().is_string() || c.Json().get<std::string>().empty()) c.Fail("expected parameter names");
                    std::string name = c.AnyText();
                    const bool negated = name[0] == '!';
                    if (negated) name = name.substr(1);
                    auto p = params.find(name);
                    if (p == params.end()) c.Fail("no parameter " + name);
                    if (p->second == "trigger" && negated) c.Fail("a trigger cannot be negated: " + name);
                    // "Open" becomes Trigger or If, depending on the kind declared under
                    // "parameters"; "!Talking" becomes IfNot. A negated trigger has been refused
                    // just above, so Trigger here is always a plain one.
                    tr.conditions.push_back({p->second == "trigger" ? AnimatorCondition::Trigger
                                             : negated            ? AnimatorCondition::IfNot
                                                                  : AnimatorCondition::If,
                                             name});
                }
            }
            // An empty "when" list counts as no condition: nothing would then say when to take the
            // transition.
            if (tr.conditions.empty() && !tr.onClipEnd) t.Fail("a transition needs a condition or onClipEnd");
            ctl.transitions.push_back(std::move(tr));
        }
    }
    // Each parameter goes in as its name and whether it is a trigger, sorted by name because
    // params is a std::map.
    for (const auto& [name, kind] : params) ctl.parameters.emplace_back(name, kind == "trigger");
    return ctl;
}
}  // namespace

// The bare map, which may still lack the engine's types. Code that looks a type up goes through
// Table(), which fills them in first; Table() itself must use this one, as calling itself while
// its static is being set up would be undefined.
std::map<std::string, ComponentTypes::Factory>& ComponentTypes::Factories() {
    static std::map<std::string, Factory> factories;
    return factories;
}

std::map<std::type_index, std::string>& ComponentTypes::TypeNames() {
    static std::map<std::type_index, std::string> names;
    return names;
}

void ComponentTypes::Register(const std::string& name, std::type_index type, Factory make) {
    // With the engine's names in place, a game type that reuses one is refused here. Both checks
    // come before either insertion, so a refused registration leaves the two maps unchanged and in
    // step: one name per type and one type per name.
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
    // typeid of a reference to a polymorphic object gives its actual class, so a class derived
    // from a registered one is not found under its base. An unregistered type gives an empty text.
    auto it = names.find(typeid(component));
    return it == names.end() ? std::string() : it->second;
}

std::map<std::string, ComponentTypes::Factory>& ComponentTypes::Table() {
    // The initialiser of a static local runs once, at the first call, whoever makes it. No
    // registration order at program start is needed for the engine's types to be there.
    static const bool engineTypes = [] {
        // The pointer argument only tells the lambda its type T; it is null and is not read.
        const auto add = []<class T>(T*) {
            Factories().emplace(T::kType, [](SceneObject& o) -> SceneComponent& { return o.AddComponent<T>(); });
            TypeNames().emplace(typeid(T), T::kType);
        };
        add(static_cast<Text*>(nullptr));
        add(static_cast<Image*>(nullptr));
        add(static_cast<Button*>(nullptr));
        add(static_cast<Toggle*>(nullptr));
        add(static_cast<Slider*>(nullptr));
        add(static_cast<TextField*>(nullptr));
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
                // The DataError is passed on as a FieldError, the kind Component() catches, so the
                // message also names the component's field that asked for the animator.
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
    // Comes out in alphabetical order, as the table is a std::map.
    for (const auto& [name, fn] : Table()) out.push_back(name);
    return out;
}

void SceneLists::Register(const std::string& name, std::function<std::vector<Item>()> items) {
    // Registering a name again replaces the earlier function, unlike a component type, where it is
    // refused.
    Lists()[name] = std::move(items);
}

std::vector<SceneLists::Item> SceneLists::Items(const std::string& name) {
    auto it = Lists().find(name);
    // For callers in code. Repeat() checks the name itself, so that a wrong one is reported at its
    // line in the file.
    if (it == Lists().end()) throw std::out_of_range("unknown scene list " + name);
    return it->second();
}

// Reads the file anew on each call and returns a copy, which the caller may change. The document
// stays in Documents() for later messages.
json SceneFile::ReadJson(const std::string& file, const std::string& kind) { return ReadDocument(file, kind).Json(); }

SceneFileInfo SceneFile::ReadInfo(const std::string& file) {
    const DataDocument& doc = ReadDocument(file, "scene file");
    const DataValue root = doc.Root();
    SceneFileInfo info{file, "", 0};
    // Failing on the document with the key's name works for a key that is absent as well as for
    // one of the wrong type.
    if (!root.Json().is_object() || !root.Has("scene") || !root["scene"].Json().is_string())
        doc.Fail("scene", "expected the scene's name");
    const std::optional<DataValue> index = root.Find("buildIndex");
    // Read as long long first, so a number too large for int is refused by the range check instead
    // of being cut down to one that fits.
    if (!index || !index->Json().is_number_integer() || index->Json().get<long long>() < 0 ||
        index->Json().get<long long>() > 10000)
        doc.Fail("buildIndex", "expected a build index from 0 to 10000");
    info.name = root["scene"].AnyText();
    info.buildIndex = static_cast<int>(index->Integer(0, 10000));
    return info;
}

void SceneFile::RegisterAll(Runtime& rt, const std::vector<std::string>& files) {
    for (const auto& file : files) {
        const SceneFileInfo info = ReadInfo(file);
        // The lambda keeps its own copy of the file name. Name and index are fixed at
        // registration, while the objects are read again at each build.
        rt.RegisterScene(info.buildIndex, info.name, [file](Scene& scene) { Build(scene, file); });
    }
}

void SceneFile::Build(Scene& scene, const std::string& file) {
    RequireUnloaded(scene);
    // This reference is used up to the last object, while prefabs add documents to the same map;
    // that works because the map does not move its elements.
    const DataDocument& doc = ReadDocument(file, "scene file");
    AtScope scope;
    AtScope::Set(file, "");
    const DataValue root = doc.Root();
    if (!root.Json().is_object()) root.Fail("expected a JSON object");
    root.Keys({"scene", "buildIndex", "objects"}, "a scene file");
    if (!root.Has("objects") || !root["objects"].Json().is_array()) doc.Fail("objects", "expected the list of root objects");
    // A copy, since TagNodes writes marks into it while the document keeps the text as read.
    json objects = root["objects"].Json();
    // All roots are tagged before the first is built, so a forbidden $ key anywhere in this file
    // is reported before any object exists.
    for (size_t i = 0; i < objects.size(); ++i) TagNodes(objects[i], "objects[" + std::to_string(i) + "]", file);
    // One Builder serves all roots, so that a reference in the first root can point into the last.
    Builder builder(scene);
    for (size_t i = 0; i < objects.size(); ++i)
        builder.Node(std::move(objects[i]), nullptr, file, 0, "objects[" + std::to_string(i) + "]");
    builder.Resolve();
}

SceneObject& SceneFile::Instantiate(Scene& scene, SceneObject* parent, const std::string& prefab, const json& instance) {
    RequireUnloaded(scene);
    // Any instance value that is no object, null included, counts as one without settings. A
    // "prefab" key in it is overwritten by the argument.
    json node = instance.is_object() ? instance : json::object();
    node["prefab"] = prefab;
    Builder builder(scene);
    SceneObject& o = builder.Node(node, parent, "prefabs/" + prefab + ".json");
    // References are resolved before the call returns, with the scene as it stands at that moment.
    // A null parent makes the instance a root object.
    builder.Resolve();
    return o;
}

SceneObject& SceneFile::Instantiate(Scene& scene, SceneObject* parent, const std::string& prefab) {
    return Instantiate(scene, parent, prefab, json::object());
}

std::shared_ptr<const AnimatorController> SceneFile::Animator(const std::string& file) {
    // A bare name is looked for in the animators folder: "Host" becomes "animators/Host.json". A
    // name with a slash is taken as the path itself. The cache uses the full path, so both
    // spellings share one controller.
    const std::string path = file.find('/') == std::string::npos ? "animators/" + file + ".json" : file;
    auto& cache = AnimatorCache();
    auto it = cache.find(path);
    if (it != cache.end()) return it->second;
    // If reading or parsing throws, nothing is entered, and the next request reads the file again.
    auto ctl = std::make_shared<const AnimatorController>(ParseAnimator(ReadDocument(path, "animator file").Root()));
    cache.emplace(path, ctl);
    return ctl;
}

void SceneFile::ClearCache() {
    // Must not run during a build, which holds references into Documents(). Afterwards, prefabs
    // and animators are read from their files again at the next use; component types and lists
    // stay registered.
    PrefabCache().clear();
    Documents().clear();
    AnimatorCache().clear();
}

}  // namespace Engine
