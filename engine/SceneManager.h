// The scenes and what lives in them: the registered scene builders, the active scene and the one
// that survives scene changes, loading and unloading, the components' lifecycle phases (awake,
// enable, disable, first frame, every frame, pause, quit, destroyed), deferred destruction, and
// the lookups (by type, by path, the camera, an object's rectangle on the canvas).
//
// The Runtime owns one; the frame loop calls its passes, and SceneObject and Scene report to it
// what changes (a component added, an object switched on or off).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "engine/ApplicationPhase.h"
#include "engine/Layout.h"
#include "engine/Scene.h"

namespace Engine {

class Camera;
class Runtime;
class Scheduler;
class TweenManager;

struct AsyncOperation {
    bool isDone = false;
    float progress = 0;
};

namespace detail {
// The component as a T, or null. A final component type is known by its exact type, which is
// much cheaper to ask than a cast (the game looks some up at every stream).
template <class T>
T* As(SceneComponent* c) {
    if constexpr (std::is_final_v<T> && std::is_base_of_v<SceneComponent, T>)
        return typeid(*c) == typeid(T) ? static_cast<T*>(c) : nullptr;
    else
        return dynamic_cast<T*>(c);
}
}  // namespace detail

// Where a component type stands among the rest of a scene in the phases: lower goes first; a
// type no order names stands at 0 (or at its class's own StartOrder()/PauseOrder()).
struct PhaseOrder {
    std::string_view type;  // the registered name (SceneComponent::TypeName)
    int start = 0;          // the first frame and the resume
    int pause = 0;          // the pause and the quit
};

class SceneManager {
public:
    using SceneBuilder = std::function<void(Scene&)>;

    SceneManager(Runtime& rt, Scheduler& scheduler, TweenManager& tweens);
    ~SceneManager();
    SceneManager(const SceneManager&) = delete;
    SceneManager& operator=(const SceneManager&) = delete;
    // Destroys every object of every scene (the runtime does it first when it goes, while all of
    // its parts still stand for the components' OnDestroy).
    void UnloadAll();

    // --- scenes ---
    void RegisterScene(int buildIndex, std::string name, SceneBuilder builder);
    // Replaces the active scene (single mode) at the start of the next frame.
    std::shared_ptr<AsyncOperation> LoadSceneAsync(int buildIndex);
    // Replaces it at once. A scene that fails to build throws and leaves the active scene as it was.
    void LoadScene(int buildIndex);
    Scene* ActiveScene() const { return _active.get(); }
    Scene& PersistentScene() { return *_persistent; }
    void DontDestroyOnLoad(SceneObject& root);
    Scene& NewScene(std::string name);
    void Activate(Scene& scene);
    // Destroys the object at the end of the frame (at once outside a frame).
    void Destroy(SceneObject& object);

    // --- lookups ---
    SceneObject* FindPath(std::string_view path) const;
    template <class T> T* Find(bool includeInactive = false) const;
    template <class T> std::vector<T*> FindAll(bool includeInactive = false) const;
    // Every object of the loaded scenes, depth first, persistent scene last.
    void VisitObjects(const std::function<void(SceneObject&)>& fn) const;
    // The live components of the loaded scenes, in the order of VisitObjects (an object's
    // together, in drawing order). A cache: rebuilt after the structure changed.
    const std::vector<SceneComponent*>& Live() const { return const_cast<SceneManager*>(this)->LiveComponents(); }
    // Changes whenever an object or component comes, goes, or is switched on or off.
    uint64_t Structure() const { return _structure; }
    // The camera world objects are seen through: the first enabled one on an active object, or null.
    const Camera* MainCamera() const;
    // An object's rectangle and the scale of its content, in canvas units (engine/Layout.h).
    Rect ScreenRect(const SceneObject& object) const;
    Vec2 ScreenScale(const SceneObject& object) const;

    // --- the canvas (engine/Layout.h) ---
    // The canvas the screen objects are laid out in; a new shape of the other orientation puts
    // every object's rectangle of that orientation in place at once (and scenes loaded later
    // take it as they come).
    const CanvasShape& Canvas() const { return _canvas; }
    void SetCanvas(const CanvasShape& canvas);
    // How much larger than designed texts are drawn (the player's setting), kept within
    // kSmallestTextScale..kLargestTextScale.
    static constexpr float kSmallestTextScale = 0.9f, kLargestTextScale = 1.5f;
    float TextScale() const { return _textScale; }
    void SetTextScale(float scale);

    // --- the frame's passes (called by the frame loop) ---
    // Sets the deferred destruction going (Destroy waits for EndFrame) for the frame's length.
    void BeginFrame() { _inFrame = true; }
    bool InFrame() const { return _inFrame; }
    // A load asked for by LoadSceneAsync, done now (its operation then reports done).
    void RunPendingLoad() {
        if (_pendingLoad >= 0) RunPendingLoadNow();
    }
    // The first frame of every component enabled since the last pass, by StartOrder.
    void StartPass() {
        // Only worth a look when something was added, enabled or activated since the last pass.
        if (_startPending) StartPassNow();
    }
    void FixedUpdatePass();
    void UpdatePass();
    // Ends the frame: the objects destroyed during it go now.
    void EndFrame() {
        _inFrame = false;
        if (!_toDestroy.empty()) DestroyDeferred();
    }
    // Nothing of the scenes' own is due: no load, no first frame, no destruction waiting.
    bool Settled() const { return _pendingLoad < 0 && !_startPending && _toDestroy.empty(); }
    // Whether every started per-frame component may be leapt over; `skippers` gets those among
    // them that move by themselves while leapt over (SkipFrames).
    bool PerFrameWorkSkippable(std::vector<SceneComponent*>& skippers);
    // Whether a started per-frame component animates by itself (a window keeps drawing it).
    bool AnyAnimatesWhileSkipping() const;
    // The order of the phases by component type (the session installs the game's list); it
    // replaces the one before.
    void SetPhaseOrders(std::span<const PhaseOrder> orders);
    int StartOrderOf(const SceneComponent& c) const;
    int PauseOrderOf(const SceneComponent& c) const;
    // The live components in the order an application phase visits them: by PauseOrderOf for the
    // pause and the quit, by StartOrderOf for the resume, hierarchy order among equals.
    std::vector<SceneComponent*> InPhaseOrder(ApplicationPhase phase);
    // The application phase to every live component: pause (PauseOrder) or resume (StartOrder)
    // to those started, or the quit (PauseOrder) to those enabled.
    void DispatchApplicationPhase(bool paused, bool quit);
    void DispatchApplicationPhase(ApplicationPhase phase) {
        DispatchApplicationPhase(phase != ApplicationPhase::Resume, phase == ApplicationPhase::Quit);
    }
    // Called for each object as it is destroyed (the input router forgets it).
    void SetObjectGone(std::function<void(const SceneObject&)> fn) { _objectGone = std::move(fn); }

private:
    friend class SceneComponent;
    friend class SceneObject;
    friend class Scene;
    // Reported by the scene classes.
    void ComponentAdded(SceneComponent& c);
    void ObjectActiveChanged(SceneObject& o, bool nowActive);
    void Invalidate() {
        _listDirty = true;
        ++_structure;
    }

    void EnableComponent(SceneComponent& c);
    void DisableComponent(SceneComponent& c);
    void DestroyNow(SceneObject& o);
    void DestroyDeferred();
    void UnloadScene(std::unique_ptr<Scene> scene);
    void DoLoad(int buildIndex);
    void RunPendingLoadNow();
    void StartPassNow();
    const std::vector<SceneComponent*>& LiveComponents();
    // The live components that are a T, in that order; kept until the list is next rebuilt.
    template <class T> const std::vector<SceneComponent*>& OfType() const;
    template <class Fn> void Dispatch(const std::vector<SceneComponent*>& components, Fn&& fn);
    template <class Fn> void DispatchPerFrame(std::vector<SceneComponent*>& list, Fn&& fn);

    Runtime& _rt;
    Scheduler& _scheduler;
    TweenManager& _tweens;
    std::function<void(const SceneObject&)> _objectGone;
    // The phase orders by type name, and what they give each class once it has been looked up.
    const std::pair<int, int>* OrderOf(const SceneComponent& c) const;
    std::map<std::string, std::pair<int, int>, std::less<>> _orders;
    mutable std::unordered_map<std::type_index, std::optional<std::pair<int, int>>> _orderOfType;

    std::map<int, std::pair<std::string, SceneBuilder>> _builders;
    std::unique_ptr<Scene> _active;
    std::unique_ptr<Scene> _persistent;
    std::vector<std::unique_ptr<Scene>> _detached;  // made by NewScene, not yet activated
    int _pendingLoad = -1;
    std::shared_ptr<AsyncOperation> _pendingOp;
    std::vector<SceneObject*> _toDestroy;
    bool _inFrame = false;

    std::vector<SceneComponent*> _live;
    mutable std::unordered_map<std::type_index, std::vector<SceneComponent*>> _byType;  // see OfType
    std::vector<SceneComponent*> _updateList, _fixedList;  // the enabled live components with per-frame work
    std::vector<SceneComponent*> _dispatchBuffer;
    std::vector<SceneComponent*> _byPauseOrder, _byStartOrder;  // the live list sorted; see DispatchApplicationPhase
    bool _dispatching = false;
    bool _startPending = true;
    bool _listDirty = true;
    uint64_t _structure = 0;
    mutable Ref<Camera> _camera;
    CanvasShape _canvas;
    float _textScale = 1;
};

template <class T>
const std::vector<SceneComponent*>& SceneManager::OfType() const {
    const auto& live = Live();
    auto [it, added] = _byType.try_emplace(std::type_index(typeid(T)));
    if (added)
        for (SceneComponent* c : live)
            if (detail::As<T>(c)) it->second.push_back(c);
    return it->second;
}

template <class T>
T* SceneManager::Find(bool includeInactive) const {
    for (SceneComponent* c : OfType<T>())
        if (!c->Destroyed() && (includeInactive || c->Object().ActiveInHierarchy())) return detail::As<T>(c);
    return nullptr;
}

template <class T>
std::vector<T*> SceneManager::FindAll(bool includeInactive) const {
    std::vector<T*> out;
    for (SceneComponent* c : OfType<T>())
        if (!c->Destroyed() && (includeInactive || c->Object().ActiveInHierarchy())) out.push_back(detail::As<T>(c));
    return out;
}

}  // namespace Engine
