// A component's scene-set fields, declared once in its DeclareFields: the scene-file loader sets
// and checks them, the driver's dump shows them, and the scene check lists them.
//
//   class RewardPopup : public Window {
//   public:
//       void DeclareFields(Engine::Fields& f) override {
//           Window::DeclareFields(f);
//           f.Ref("_text", _text).Required();        // a Text on the object at a path
//           f.Value("Closable", Closable);            // optional: the member's initial value is the default
//           f.Asset("_sound", _sound);                // resolved by the asset kind registered for its type
//           f.Operation("Collect", [this] { Collect(); });  // callable by buttons and animation clips
//       }
//   };
//
// Paths are relative to the component's object ("Panel/Text", ".." for the parent, "." for the
// object itself) or start at the scene's roots with "/" ("/Canvas/Stream"). A value that does not
// fit its field is a FieldError; the loader adds the file and the object path.
#pragma once

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "engine/Event.h"
#include "engine/Math.h"
#include "engine/Scene.h"

namespace Engine {

// A field value that cannot be used; says what was expected.
class FieldError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads and writes one value type. Specialise for a type of your own (see EnumCodec below).
template <class T, class = void>
struct FieldCodec;

template <>
struct FieldCodec<bool> {
    static void Read(const nlohmann::json& j, bool& v) {
        if (!j.is_boolean()) throw FieldError("expected true or false, got " + j.dump());
        v = j.get<bool>();
    }
    static nlohmann::json Write(bool v) { return v; }
    static const char* Name() { return "bool"; }
};

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
    static void Read(const nlohmann::json& j, T& v) {
        if (!j.is_number()) throw FieldError("expected a number, got " + j.dump());
        const double d = j.get<double>();
        if (!std::isfinite(d)) throw FieldError("expected a finite number, got " + j.dump());
        if constexpr (std::is_integral_v<T>) {
            if (!j.is_number_integer()) throw FieldError("expected a whole number, got " + j.dump());
            if (d < static_cast<double>(std::numeric_limits<T>::min()) || d > static_cast<double>(std::numeric_limits<T>::max()))
                throw FieldError("number out of range: " + j.dump());
        } else if (std::abs(d) > static_cast<double>(std::numeric_limits<T>::max())) {
            throw FieldError("number out of range: " + j.dump());
        }
        v = static_cast<T>(d);
    }
    static nlohmann::json Write(T v) { return v; }
    static const char* Name() { return std::is_integral_v<T> ? "int" : "number"; }
};

template <>
struct FieldCodec<std::string> {
    static void Read(const nlohmann::json& j, std::string& v) {
        if (!j.is_string()) throw FieldError("expected a text, got " + j.dump());
        v = j.get<std::string>();
    }
    static nlohmann::json Write(const std::string& v) { return v; }
    static const char* Name() { return "text"; }
};

template <>
struct FieldCodec<Vec2> {
    static void Read(const nlohmann::json& j, Vec2& v);
    static nlohmann::json Write(Vec2 v) { return {v.x, v.y}; }
    static const char* Name() { return "[x, y]"; }
};

// "#RRGGBB", "#RRGGBBAA" or [r, g, b, a] with components 0..1; written as the array.
template <>
struct FieldCodec<Color> {
    static void Read(const nlohmann::json& j, Color& v);
    static nlohmann::json Write(const Color& c) { return {c.r, c.g, c.b, c.a}; }
    static const char* Name() { return "colour"; }
};

template <class T>
struct FieldCodec<std::vector<T>> {
    static void Read(const nlohmann::json& j, std::vector<T>& v) {
        if (!j.is_array()) throw FieldError("expected a list, got " + j.dump());
        std::vector<T> out(j.size());
        for (size_t i = 0; i < j.size(); ++i) {
            try {
                FieldCodec<T>::Read(j[i], out[i]);
            } catch (const FieldError& e) {
                throw FieldError("item " + std::to_string(i) + ": " + e.what());
            }
        }
        v = std::move(out);
    }
    static nlohmann::json Write(const std::vector<T>& v) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& x : v) out.push_back(FieldCodec<T>::Write(x));
        return out;
    }
    static const char* Name() { return "list"; }
};

// An enum written by name: struct FieldCodec<MyEnum> : EnumCodec<MyEnum> { static const Table& Names(); };
template <class E>
struct EnumCodec {
    using Table = std::vector<std::pair<const char*, E>>;
    template <class Self = FieldCodec<E>>
    static void Read(const nlohmann::json& j, E& v) {
        if (j.is_string())
            for (const auto& [name, value] : Self::Names())
                if (j.get<std::string>() == name) {
                    v = value;
                    return;
                }
        std::string names;
        for (const auto& [name, value] : Self::Names()) names += (names.empty() ? "" : ", ") + std::string(name);
        throw FieldError("expected one of " + names + ", got " + j.dump());
    }
    template <class Self = FieldCodec<E>>
    static nlohmann::json Write(E v) {
        for (const auto& [name, value] : Self::Names())
            if (value == v) return name;
        return static_cast<int>(v);
    }
    static const char* Name() { return "name"; }
};

// How an asset field finds its value from the text in a file ("art/ui/panel.svg", "games/0").
// The game registers a kind per member type; the engine registers sprites, clips and animators.
class AssetKinds {
public:
    template <class T>
    static void Register(std::string kind, std::function<T(const std::string& key)> resolve) {
        Table()[typeid(T)] = {std::move(kind), [resolve = std::move(resolve)](const std::string& key, void* out) {
                                  *static_cast<T*>(out) = resolve(key);
                              }};
    }
    template <class T>
    static void Resolve(const std::string& key, T& out) {
        auto it = Table().find(typeid(T));
        if (it == Table().end()) throw FieldError("no asset kind is registered for this field's type");
        it->second.second(key, &out);
    }

private:
    using Entry = std::pair<std::string, std::function<void(const std::string&, void*)>>;
    static std::map<std::type_index, Entry>& Table();
};

// What the loader needs to resolve a path: the object the component sits on.
struct FieldContext {
    SceneObject* object = nullptr;
    SceneComponent* component = nullptr;
    // The object a path names, or a FieldError saying which part is missing.
    SceneObject& Follow(const std::string& path) const;
};

enum class FieldKind { Value, Ref, Asset, Action };

struct FieldDesc {
    std::string name;
    FieldKind kind = FieldKind::Value;
    std::string typeName;
    bool required = false;
    // Value and asset fields are set while the tree is built; references and actions once the
    // whole tree exists (before any component wakes).
    std::function<void(const nlohmann::json&, const FieldContext&)> set;
    std::function<nlohmann::json(const SceneComponent&)> get;
};

class FieldDecl {
public:
    explicit FieldDecl(FieldDesc& d) : _d(&d) {}
    FieldDecl& Required() {
        _d->required = true;
        return *this;
    }

private:
    FieldDesc* _d;
};

// The path of an object as a field shows it: relative to the component's object where it lies below it.
std::string FieldPathOf(const SceneObject& from, const SceneObject* target);

class Fields {
public:
    template <class T>
    FieldDecl Value(std::string name, T& member) {
        return Add({std::move(name), FieldKind::Value, FieldCodec<T>::Name(), false,
                    [&member](const nlohmann::json& j, const FieldContext&) { FieldCodec<T>::Read(j, member); },
                    [&member](const SceneComponent&) { return nlohmann::json(FieldCodec<T>::Write(member)); }});
    }

    // A component of type T on the object at a path.
    template <class T>
    FieldDecl Ref(std::string name, Engine::Ref<T>& member) {
        return Add({std::move(name), FieldKind::Ref, "reference", false,
                    [&member](const nlohmann::json& j, const FieldContext& ctx) { member = Resolve<T>(j, ctx); },
                    [&member](const SceneComponent& self) -> nlohmann::json {
                        T* t = member.Get();
                        return t ? nlohmann::json(FieldPathOf(self.Object(), &ObjectOf(*t))) : nlohmann::json();
                    }});
    }

    // A list of components of type T, one per path.
    template <class T>
    FieldDecl Refs(std::string name, std::vector<Engine::Ref<T>>& member) {
        return Add({std::move(name), FieldKind::Ref, "list of references", false,
                    [&member](const nlohmann::json& j, const FieldContext& ctx) {
                        if (!j.is_array()) throw FieldError("expected a list of paths, got " + j.dump());
                        std::vector<Engine::Ref<T>> out;
                        for (size_t i = 0; i < j.size(); ++i) {
                            try {
                                out.push_back(Resolve<T>(j[i], ctx));
                            } catch (const FieldError& e) {
                                throw FieldError("item " + std::to_string(i) + ": " + e.what());
                            }
                        }
                        member = std::move(out);
                    },
                    [&member](const SceneComponent& self) {
                        nlohmann::json out = nlohmann::json::array();
                        for (const auto& r : member)
                            out.push_back(r ? nlohmann::json(FieldPathOf(self.Object(), &ObjectOf(*r.Get()))) : nlohmann::json());
                        return out;
                    }});
    }

    // An object at a path.
    FieldDecl Object(std::string name, ObjectRef& member);

    // An authored asset: the file's text is the asset's key, shown again by the dump.
    template <class T>
    FieldDecl Asset(std::string name, T& member) {
        const std::string key = name;
        return Add({std::move(name), FieldKind::Asset, "asset", false,
                    [&member, key](const nlohmann::json& j, const FieldContext& ctx) {
                        if (!j.is_string()) throw FieldError("expected an asset name, got " + j.dump());
                        AssetKinds::Resolve(j.get<std::string>(), member);
                        ctx.component->RememberAssetKey(key, j.get<std::string>());
                    },
                    [key](const SceneComponent& self) { return self.AssetKey(key); }});
    }

    // A picture file under data/ (checked to exist); an empty text is no picture.
    FieldDecl Sprite(std::string name, std::string& member);

    // An event that calls a named operation of a component: "PATH:Type.Operation" (PATH empty
    // for the component's own object).
    FieldDecl Action(std::string name, Event<>& event);

    // An operation of this component that buttons' actions and animation clips may call by name.
    void Operation(std::string name, std::function<void()> fn) { _operations.emplace_back(std::move(name), std::move(fn)); }

    const std::vector<FieldDesc>& List() const { return _fields; }
    std::vector<FieldDesc>& List() { return _fields; }
    std::vector<std::pair<std::string, std::function<void()>>>& Operations() { return _operations; }

private:
    static const SceneObject& ObjectOf(const SceneObject& o) { return o; }
    static const SceneObject& ObjectOf(const SceneComponent& c) { return c.Object(); }
    template <class T>
    static Engine::Ref<T> Resolve(const nlohmann::json& j, const FieldContext& ctx) {
        if (!j.is_string()) throw FieldError("expected an object path, got " + j.dump());
        SceneObject& target = ctx.Follow(j.get<std::string>());
        if constexpr (std::is_same_v<T, SceneObject>) {
            return Engine::Ref<T>(&target);
        } else {
            T* c = target.GetComponent<T>();
            if (!c) throw FieldError("object " + target.Path() + " has no component of the type this field needs");
            return Engine::Ref<T>(c);
        }
    }
    FieldDecl Add(FieldDesc d) {
        _fields.push_back(std::move(d));
        return FieldDecl(_fields.back());
    }
    std::vector<FieldDesc> _fields;
    std::vector<std::pair<std::string, std::function<void()>>> _operations;
};

}  // namespace Engine
