// Field codecs of the engine's value types, path resolution and the generic field kinds.
#include "engine/Fields.h"

#include <cstdlib>

#include "engine/Assets.h"
#include "engine/Runtime.h"

namespace Engine {
namespace {
float Component(const nlohmann::json& j) {
    if (!j.is_number()) throw FieldError("expected a number, got " + j.dump());
    const double d = j.get<double>();
    if (!std::isfinite(d) || std::abs(d) > 1e7) throw FieldError("number out of range: " + j.dump());
    return static_cast<float>(d);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

void FieldCodec<Vec2>::Read(const nlohmann::json& j, Vec2& v) {
    if (j.is_number()) {
        v = {Component(j), Component(j)};
        return;
    }
    if (!j.is_array() || j.size() != 2) throw FieldError("expected [x, y], got " + j.dump());
    v = {Component(j[0]), Component(j[1])};
}

void FieldCodec<Color>::Read(const nlohmann::json& j, Color& v) {
    if (j.is_string()) {
        const std::string s = j.get<std::string>();
        if (s.size() == 7 || s.size() == 9) {
            int parts[4] = {0, 0, 0, 255};
            bool ok = s[0] == '#';
            for (size_t i = 1; ok && i < s.size(); i += 2) {
                const int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
                ok = hi >= 0 && lo >= 0;
                if (ok) parts[(i - 1) / 2] = hi * 16 + lo;
            }
            if (ok) {
                v = Color::Rgb(parts[0], parts[1], parts[2], parts[3]);
                return;
            }
        }
    } else if (j.is_array() && (j.size() == 3 || j.size() == 4)) {
        Color c{Component(j[0]), Component(j[1]), Component(j[2]), j.size() == 4 ? Component(j[3]) : 1.0f};
        for (float x : {c.r, c.g, c.b, c.a})
            if (x < 0 || x > 1) throw FieldError("colour components go from 0 to 1, got " + j.dump());
        v = c;
        return;
    }
    throw FieldError("expected a colour \"#RRGGBB\", \"#RRGGBBAA\" or [r, g, b, a], got " + j.dump());
}

std::map<std::type_index, AssetKinds::Entry>& AssetKinds::Table() {
    static std::map<std::type_index, Entry> table;
    return table;
}

SceneObject& FieldContext::Follow(const std::string& path) const {
    SceneObject* at = object;
    size_t pos = 0;
    if (path.empty()) throw FieldError("expected an object path, got an empty text");
    if (path[0] == '/') {
        // From the scene's roots: the first part names a root.
        const size_t end = path.find('/', 1);
        const std::string root = path.substr(1, end == std::string::npos ? std::string::npos : end - 1);
        at = nullptr;
        for (const auto& r : object->GetScene().Roots())
            if (r->Name() == root) at = r.get();
        if (!at) throw FieldError("the scene has no root object '" + root + "'");
        if (end == std::string::npos) return *at;
        pos = end + 1;
    }
    while (pos <= path.size()) {
        const size_t end = std::min(path.find('/', pos), path.size());
        const std::string part = path.substr(pos, end - pos);
        if (part == "..") {
            if (!at->Parent()) throw FieldError("path " + path + " climbs above the root object " + at->Path());
            at = at->Parent();
        } else if (!part.empty() && part != ".") {
            SceneObject* child = at->Child(part);
            if (!child) throw FieldError("no object '" + part + "' below " + at->Path() + " (path " + path + ")");
            at = child;
        }
        pos = end + 1;
    }
    return *at;
}

std::string FieldPathOf(const SceneObject& from, const SceneObject* target) {
    if (!target) return "";
    if (target == &from) return ".";
    const std::string base = from.Path() + "/";
    const std::string full = target->Path();
    if (full.compare(0, base.size(), base) == 0) return full.substr(base.size());
    return "/" + full;
}

FieldDecl Fields::Object(std::string name, ObjectRef& member) { return Ref<SceneObject>(std::move(name), member); }

FieldDecl Fields::Sprite(std::string name, std::string& member) {
    return Add({std::move(name), FieldKind::Asset, "picture", false,
                [&member](const nlohmann::json& j, const FieldContext&) {
                    if (!j.is_string()) throw FieldError("expected a picture file, got " + j.dump());
                    const std::string path = j.get<std::string>();
                    if (!path.empty() && !Assets::Resolve(path)) throw FieldError("no picture file " + path + " under data/");
                    member = path;
                },
                [&member](const SceneComponent&) { return nlohmann::json(member); }});
}

FieldDecl Fields::Action(std::string name, Event<>& event) {
    const std::string field = name;
    return Add({std::move(name), FieldKind::Action, "action", false,
                [&event, field](const nlohmann::json& j, const FieldContext& ctx) {
                    if (!j.is_string()) throw FieldError("expected \"PATH:Type.Operation\", got " + j.dump());
                    const std::string text = j.get<std::string>();
                    const size_t colon = text.rfind(':');
                    const size_t dot = text.rfind('.');
                    if (colon == std::string::npos || dot == std::string::npos || dot < colon)
                        throw FieldError("expected \"PATH:Type.Operation\", got " + j.dump());
                    SceneObject& target = colon == 0 ? *ctx.object : ctx.Follow(text.substr(0, colon));
                    const std::string type = text.substr(colon + 1, dot - colon - 1);
                    const std::string operation = text.substr(dot + 1);
                    SceneComponent* component = nullptr;
                    for (const auto& c : target.Components())
                        if (c->TypeName() == type) component = c.get();
                    if (!component) throw FieldError("object " + target.Path() + " has no component " + type);
                    if (!component->HasOperation(operation))
                        throw FieldError(type + " has no operation " + operation);
                    Engine::Ref<SceneComponent> ref(component);
                    event.Subscribe([ref, operation] {
                        if (auto* c = ref.Get()) c->InvokeOperation(operation);
                    }, ctx.component);
                    ctx.component->RememberAssetKey(field, text);
                },
                [field](const SceneComponent& self) { return self.AssetKey(field); }});
}

}  // namespace Engine
