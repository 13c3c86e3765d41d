// Scene objects, the components they carry, and scenes.
//
// An object's path is the names from its root down, joined by "/" ("Canvas/Stream/Like").
// Components receive the lifecycle phases below; Start runs once, at the start of the first
// frame in which the component is enabled on an active object, ordered by its start order (lower
// first) and then by hierarchy order (depth first, in the order the objects were created).
// The resume phase (OnApplicationPause(false)) follows the same start order, since a return works
// like a fresh start; the pause phase (OnApplicationPause(true)) and the quit are ordered by the
// pause order (lower first), then by hierarchy order. The orders of the game's types are one
// list, given to the scene manager (SceneManager::SetPhaseOrders, the session's kComponentOrder).
//
// An exception thrown out of a phase, a pointer event, a posted callback or a task pass aborts
// that one call; it is logged and the frame goes on with the next component.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <functional>
#include <vector>

#include "engine/Math.h"
#include "engine/Task.h"

namespace Engine {

class Fields;
class Runtime;
class SceneManager;
class Scene;
class SceneObject;

// Objects are laid out either on the screen canvas (a portrait reference frame of
// kCanvasSize units, y down) or in the world, seen through the scene's Camera.
enum class Space { Screen, World };
inline constexpr Vec2 kCanvasSize{540, 960};

// Where an object sits in its parent's rectangle.
struct Transform {
    Vec2 anchorMin{0.5f, 0.5f};  // fractions of the parent's rectangle, (0,0) = top left
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};      // the point of this rectangle that position places, and scale keeps still
    Vec2 position{0, 0};         // offset of the pivot from the anchor point
    Vec2 size{0, 0};             // added to the stretch between the anchors (the plain size when they meet)
    Vec2 scale{1, 1};

    // Shorthands for scene builders.
    static Transform At(Vec2 position, Vec2 size) { Transform t; t.position = position; t.size = size; return t; }
    static Transform Stretch(float inset = 0) {
        Transform t;
        t.anchorMin = {0, 0};
        t.anchorMax = {1, 1};
        t.size = {-2 * inset, -2 * inset};
        return t;
    }
};

enum class PointerPhase { Down, Move, Up, Click };
struct PointerEvent {
    PointerPhase phase;
    Vec2 position;   // canvas units
    int pointerId = 0;
};

// A weak reference to a component: Get() is null once the component is destroyed.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(T* p);  // NOLINT: implicit by design
    T* Get() const { return _token.expired() ? nullptr : _ptr; }
    explicit operator bool() const { return Get() != nullptr; }
    T* operator->() const { return Get(); }

private:
    T* _ptr = nullptr;
    std::weak_ptr<void> _token;
};

class SceneComponent {
public:
    SceneComponent() = default;
    virtual ~SceneComponent();
    SceneComponent(const SceneComponent&) = delete;
    SceneComponent& operator=(const SceneComponent&) = delete;

    SceneObject& Object() const { return *_object; }
    Runtime& Rt() const;
    bool Enabled() const { return _enabled; }
    void SetEnabled(bool enabled);
    // Enabled on an object that is active in its hierarchy, in a live scene: exactly while
    // OnEnable has run and OnDisable has not.
    bool IsActiveAndEnabled() const { return _enabledCalled && !_destroyed; }
    bool Started() const { return _started; }
    bool Destroyed() const { return _destroyed; }

    template <class T> T* GetComponent() const;
    // The first (all) component(s) of type T on active objects of every loaded scene.
    template <class T> T* Find(bool includeInactive = false) const;
    template <class T> std::vector<T*> FindAll(bool includeInactive = false) const;

    // Frame-spanning tasks owned by this component (see Task.h).
    TaskId StartTask(Task task);
    void StopTask(TaskId id);
    void StopAllTasks();
    bool IsTaskRunning(TaskId id) const;

    // The fields a scene file sets, and the operations buttons and animation clips may call by
    // name (see Fields.h). Overrides call their base class's first.
    virtual void DeclareFields(Fields&) {}
    // Called once the scene's references are resolved; throws FieldError for a setting that
    // cannot work (checked at load, before any component wakes).
    virtual void CheckFields() const {}
    // Calls a declared operation (or one bound in code); false when there is none of that name.
    bool InvokeOperation(std::string_view name);
    bool HasOperation(std::string_view name) const;
    void BindOperation(std::string name, std::function<void()> fn);

    // The text a scene file gave an asset field (null when none), kept for the dump.
    void RememberAssetKey(const std::string& field, const std::string& key) { _assetKeys[field] = key; }
    nlohmann::json AssetKey(const std::string& field) const;

    // The orders of a type the scene manager's list does not name: 0, or a class's own (the
    // engine's tests give their probes orders this way; the game's types are in the list).
    virtual int StartOrder() const { return 0; }
    virtual int PauseOrder() const { return 0; }
    virtual bool WantsPointerEvents() const { return false; }
    // A control the keyboard and the gamepad can reach: the focus ring moves across such
    // objects and a press taps the object's centre (engine/KeyboardFocus.h).
    virtual bool TakesFocus() const { return false; }
    // A modal surface (an open window): when it wants pointer events, its object takes every
    // pointer wherever it lands (on the screen and on the world behind it), unless something
    // drawn above it (its own children among them) takes it first. Its rectangle does not count,
    // so a window still growing open already covers all that lies beneath it.
    virtual bool TakesEveryPointer() const { return false; }
    virtual std::string TypeName() const;
    // What the automation driver shows of this component: "enabled", every declared field, and
    // what an override adds of its running state (it calls this first).
    virtual void Dump(nlohmann::json& out) const;

    // Lifecycle phases.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void Start() {}
    // Components that do no per-frame work are not visited per frame: the runtime learns that from
    // these base versions running once (an override never calls them).
    virtual void Update() { _noUpdate = true; }
    virtual void FixedUpdate() { _noFixedUpdate = true; }
    // Fast-forward: true when this frame's Update and FixedUpdate would change nothing but what
    // SkipFrames does (an animation looping on its own, a check that would find nothing), so the
    // runtime may leap over frames in which no task, tween or input is due.
    virtual bool CanSkipFrames() const { return false; }
    // Stands in for Update in `frames` frames in a row that the runtime leaps over, every one
    // of them of the DeltaTime() the runtime shows now (only while CanSkipFrames()). Only
    // components that override it are called: the runtime learns that from this base version.
    virtual void SkipFrames(int64_t /*frames*/) { _noSkipFrames = true; }
    // Whether SkipFrames changes what is seen (an animation playing by itself): a window keeps
    // running and drawing such frames, where a headless run may leap over them.
    virtual bool AnimatesWhileSkipping() const { return false; }
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationQuit() {}
    virtual void OnDestroy() {}
    virtual void OnPointerDown(const PointerEvent&) {}
    // The pressed finger moved: sent to the object that took its press, wherever the finger is.
    virtual void OnPointerMove(const PointerEvent&) {}
    virtual void OnPointerUp(const PointerEvent&) {}
    virtual void OnPointerClick(const PointerEvent&) {}

    const std::shared_ptr<int>& LifeToken() const { return _alive; }

private:
    friend class SceneObject;
    friend class SceneManager;
    SceneObject* _object = nullptr;
    bool _enabled = true;
    bool _awoken = false;
    bool _enabledCalled = false;  // OnEnable ran and OnDisable has not
    bool _started = false;
    bool _destroyed = false;
    bool _noUpdate = false;
    bool _noFixedUpdate = false;
    bool _noSkipFrames = false;
    uint64_t _serial = 0;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    void CollectOperations() const;
    mutable bool _operationsCollected = false;
    mutable std::unordered_map<std::string, std::function<void()>> _operations;
    std::unordered_map<std::string, std::string> _assetKeys;
};

class SceneObject {
public:
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;
    ~SceneObject();

    const std::string& Name() const { return _name; }
    SceneObject* Parent() const { return _parent; }
    Scene& GetScene() const { return *_scene; }
    Runtime& Rt() const;
    Engine::Space Space() const;
    std::string Path() const;

    bool ActiveSelf() const { return _active; }
    bool ActiveInHierarchy() const;
    void SetActive(bool active);

    Transform transform;
    // The rectangle the object takes while the canvas is landscape (engine/Layout.h), when the
    // scene's files give it one; switching the canvas swaps it with the live one (scale stays).
    void SetLandscapeRect(const Transform& rect);
    bool HasLandscapeRect() const { return _otherRect != nullptr; }
    // Puts the rectangle of that orientation in place (nothing without a landscape one).
    void UseLayout(bool landscape);

    SceneObject& CreateChild(std::string name);
    const std::vector<std::unique_ptr<SceneObject>>& Children() const { return _children; }
    SceneObject* Child(std::string_view name) const;
    // A descendant by relative path "a/b/c".
    SceneObject* FindPath(std::string_view path) const;

    template <class T, class... Args> T& AddComponent(Args&&... args);
    template <class T> T* GetComponent() const;
    template <class T> std::vector<T*> GetComponents() const;
    template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
    const std::vector<std::unique_ptr<SceneComponent>>& Components() const { return _components; }

    // Visits this object and its descendants depth first.
    void Visit(const std::function<void(SceneObject&)>& fn);

    const std::shared_ptr<int>& LifeToken() const { return _alive; }

private:
    friend class Scene;
    friend class SceneManager;
    SceneObject(std::string name, Scene* scene, SceneObject* parent);
    void Attach(std::unique_ptr<SceneComponent> c);
    void PropagateActive(bool wasActive);

    std::string _name;
    Scene* _scene;
    SceneObject* _parent;
    bool _active = true;
    bool _destroyPending = false;
    bool _landscapeInUse = false;
    std::unique_ptr<Transform> _otherRect;  // the orientation's rectangle not in use
    std::vector<std::unique_ptr<SceneObject>> _children;
    std::vector<std::unique_ptr<SceneComponent>> _components;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

// A weak handle to an object: null once the object is destroyed.
using ObjectRef = Ref<SceneObject>;

class Scene {
public:
    Scene(Runtime& rt, std::string name, int buildIndex);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& Name() const { return _name; }
    int BuildIndex() const { return _buildIndex; }
    Runtime& Rt() const { return *_rt; }
    bool Loaded() const { return _loaded; }

    SceneObject& CreateObject(std::string name, Engine::Space space = Engine::Space::Screen);
    const std::vector<std::unique_ptr<SceneObject>>& Roots() const { return _roots; }
    SceneObject* FindPath(std::string_view path) const;
    Engine::Space SpaceOf(const SceneObject& root) const;

private:
    friend class SceneManager;
    friend class SceneObject;
    Runtime* _rt;
    std::string _name;
    int _buildIndex;
    bool _loaded = false;  // before loading, components get no phases (builders wire fields first)
    std::vector<std::unique_ptr<SceneObject>> _roots;
    std::unordered_map<const SceneObject*, Engine::Space> _spaces;
};

template <class T>
Ref<T>::Ref(T* p) : _ptr(p) {
    if (p) _token = p->LifeToken();
}

template <class T, class... Args>
T& SceneObject::AddComponent(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *c;
    Attach(std::move(c));
    return ref;
}

template <class T>
T* SceneObject::GetComponent() const {
    for (const auto& c : _components)
        if (auto* t = dynamic_cast<T*>(c.get()); t && !c->Destroyed()) return t;
    return nullptr;
}

template <class T>
std::vector<T*> SceneObject::GetComponents() const {
    std::vector<T*> out;
    for (const auto& c : _components)
        if (auto* t = dynamic_cast<T*>(c.get()); t && !c->Destroyed()) out.push_back(t);
    return out;
}

template <class T>
T* SceneObject::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !ActiveInHierarchy()) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (const auto& child : _children)
        if (auto* t = child->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
}

template <class T>
T* SceneComponent::GetComponent() const {
    return _object->GetComponent<T>();
}

// Asked in every frame by most components: inline.
inline Runtime& SceneObject::Rt() const { return _scene->Rt(); }
inline Runtime& SceneComponent::Rt() const { return _object->Rt(); }

}  // namespace Engine
