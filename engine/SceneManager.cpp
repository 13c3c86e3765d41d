// The scenes, the components' lifecycle phases, deferred destruction and the lookups.
#include "engine/SceneManager.h"

#include <algorithm>
#include <stdexcept>

#include "engine/Guarded.h"
#include "engine/Layout.h"
#include "engine/Scheduler.h"
#include "engine/Tween.h"
#include "engine/Widgets.h"

namespace Engine {
namespace {
// Placed from the root down: the one layout (engine/Layout.h) that the renderer uses as well.
Placement PlacementOf(const SceneObject& o, Vec2 canvas) {
    // Recurses up to the root, which is placed by its space and the canvas size; each child is
    // then placed inside its parent's result. Nothing is cached, so the cost grows with the
    // object's depth.
    return Place(o.transform, o.Parent() ? PlacementOf(*o.Parent(), canvas) : Placement::Root(o.Space(), canvas));
}
}  // namespace

SceneManager::SceneManager(Runtime& rt, Scheduler& scheduler, TweenManager& tweens)
    : _rt(rt), _scheduler(scheduler), _tweens(tweens) {
    // This scene never goes through Activate, so it is marked loaded by hand. DestroyNow runs
    // OnDisable and OnDestroy only for objects of loaded scenes. Build index -1 marks a scene that
    // no registered builder made.
    _persistent = std::make_unique<Scene>(rt, "DontDestroyOnLoad", -1);
    _persistent->_loaded = true;
}

SceneManager::~SceneManager() { UnloadAll(); }

// The active scene goes before the persistent one, so its components can still find persistent
// objects in their OnDestroy. Detached scenes were never activated and are simply dropped, with no
// component phases.
void SceneManager::UnloadAll() {
    if (_active) UnloadScene(std::move(_active));
    if (_persistent) UnloadScene(std::move(_persistent));
    _detached.clear();
}

// ---------------------------------------------------------------- passes

template <class Fn>
void SceneManager::Dispatch(const std::vector<SceneComponent*>& components, Fn&& fn) {
    // A copy, since a phase may add components (they join at the next phase); the buffer is
    // reused so that a frame allocates nothing. Nested dispatches get their own copy.
    std::vector<SceneComponent*> local;
    // The outermost dispatch takes the shared buffer. One started from inside a phase sees
    // _dispatching set and uses its local vector, because refilling the buffer would break the
    // loop still walking it.
    std::vector<SceneComponent*>& list = _dispatching ? local : _dispatchBuffer;
    list.assign(components.begin(), components.end());
    const bool outer = !_dispatching;
    _dispatching = true;
    for (SceneComponent* c : list)
        if (c->_started && c->IsActiveAndEnabled()) detail::Guarded(c, "frame phase", [&] { fn(*c); });
    if (outer) _dispatching = false;
}

template <class Fn>
void SceneManager::DispatchPerFrame(std::vector<SceneComponent*>& list, Fn&& fn) {
    // Refreshes the lists before the pass. The flags tested after it are known only once a
    // component's update has run, so a component is visited at least once before it can be
    // dropped; LiveComponents then keeps it out of later rebuilds too.
    LiveComponents();
    Dispatch(list, fn);
    // Those whose base version just ran do no per-frame work: they are not visited again.
    std::erase_if(list, [&](SceneComponent* c) { return &list == &_updateList ? c->_noUpdate : c->_noFixedUpdate; });
}

void SceneManager::FixedUpdatePass() {
    DispatchPerFrame(_fixedList, [](SceneComponent& c) { c.FixedUpdate(); });
}

void SceneManager::UpdatePass() {
    DispatchPerFrame(_updateList, [](SceneComponent& c) { c.Update(); });
}

void SceneManager::DestroyDeferred() {
    // The queue is taken over first: an OnDestroy that calls Destroy during a frame appends to the
    // fresh _toDestroy, not to the vector being walked, and that object waits for the next call.
    auto doomed = std::move(_toDestroy);
    _toDestroy.clear();
    for (SceneObject* o : doomed) DestroyNow(*o);
}

// One started, active component that cannot skip frames is enough for false. The fixed list can
// only veto; skippers come from the update list alone. On false, skippers may be partly filled, so
// use it only when the result is true.
bool SceneManager::PerFrameWorkSkippable(std::vector<SceneComponent*>& skippers) {
    LiveComponents();
    skippers.clear();
    for (SceneComponent* c : _fixedList)
        if (c->_started && c->IsActiveAndEnabled() && !c->CanSkipFrames()) return false;
    for (SceneComponent* c : _updateList)
        if (c->_started && c->IsActiveAndEnabled()) {
            if (!c->CanSkipFrames()) return false;
            if (!c->_noSkipFrames) skippers.push_back(c);
        }
    return true;
}

// Being const, this reads _updateList as it was last built and does not refresh it.
// PerFrameWorkSkippable does refresh it.
bool SceneManager::AnyAnimatesWhileSkipping() const {
    for (SceneComponent* c : _updateList)
        if (c->_started && c->IsActiveAndEnabled() && c->AnimatesWhileSkipping()) return true;
    return false;
}

const std::vector<SceneComponent*>& SceneManager::LiveComponents() {
    // Rebuilds only after Invalidate. The returned reference is to the member itself, so a later
    // rebuild changes what the caller is looking at; loops that call into components copy or
    // filter it first.
    if (!_listDirty) return _live;
    _live.clear();
    _byType.clear();
    _byPauseOrder.clear();
    _byStartOrder.clear();
    _updateList.clear();
    _fixedList.clear();
    auto collect = [this](SceneObject& o) {
        for (auto& c : o._components)
            if (!c->_destroyed) {
                // _live also holds disabled components and those on inactive objects, so its users
                // test IsActiveAndEnabled themselves. The two per-frame lists below are narrower.
                _live.push_back(c.get());
                // Only the enabled ones on active objects: a switch of either rebuilds the lists.
                if (!c->_enabledCalled) continue;
                if (!c->_noUpdate) _updateList.push_back(c.get());
                if (!c->_noFixedUpdate) _fixedList.push_back(c.get());
            }
    };
    // Active scene first, then the persistent one, which fixes the order of the passes and of ties
    // in the sorted lists. Detached scenes are left out, so their components get no frame phases.
    if (_active)
        for (auto& r : _active->_roots) r->Visit(collect);
    for (auto& r : _persistent->_roots) r->Visit(collect);
    _listDirty = false;
    return _live;
}

void SceneManager::StartPassNow() {
    // Cleared before any Start runs, so a component enabled during this pass sets it again and is
    // picked up by a later one.
    _startPending = false;
    std::vector<SceneComponent*> pending;
    for (SceneComponent* c : LiveComponents())
        if (!c->_started && c->_awoken && c->IsActiveAndEnabled()) pending.push_back(c);
    // Stable: hierarchy order within the same start order.
    std::stable_sort(pending.begin(), pending.end(),
                     [this](SceneComponent* a, SceneComponent* b) { return StartOrderOf(*a) < StartOrderOf(*b); });
    for (SceneComponent* c : pending) {
        // Checked again because an earlier Start in this pass may have disabled this component or
        // switched its object off. It then stays unstarted and waits for a pass in which it is
        // enabled.
        if (c->_started || !c->IsActiveAndEnabled()) continue;
        c->_started = true;
        detail::Guarded(c, "first frame", [c] { c->Start(); });
    }
}

// Replaces the whole list; if a type appears twice, the later entry wins. The per-type cache and
// both sorted lists are dropped because they were derived from the old orders.
void SceneManager::SetPhaseOrders(std::span<const PhaseOrder> orders) {
    _orders.clear();
    _orderOfType.clear();
    _byPauseOrder.clear();
    _byStartOrder.clear();
    for (const PhaseOrder& o : orders) _orders[std::string(o.type)] = {o.start, o.pause};
}

const std::pair<int, int>* SceneManager::OrderOf(const SceneComponent& c) const {
    if (_orders.empty()) return nullptr;
    // Looks up the type name once per dynamic type. A type without an entry keeps an empty value,
    // so the miss is remembered as well and the caller falls back to the component's own order.
    auto [it, added] = _orderOfType.try_emplace(std::type_index(typeid(c)));
    if (added) {
        const auto o = _orders.find(c.TypeName());
        if (o != _orders.end()) it->second = o->second;
    }
    return it->second ? &*it->second : nullptr;
}

int SceneManager::StartOrderOf(const SceneComponent& c) const {
    const auto* o = OrderOf(c);
    return o ? o->first : c.StartOrder();
}

int SceneManager::PauseOrderOf(const SceneComponent& c) const {
    const auto* o = OrderOf(c);
    return o ? o->second : c.PauseOrder();
}

std::vector<SceneComponent*> SceneManager::InPhaseOrder(ApplicationPhase phase) {
    // The live list in that order, sorted once per structure (and list of orders); a copy, since
    // a phase may change the scenes.
    LiveComponents();
    // Quit shares the pause order; only Resume uses the start order.
    const bool byPause = phase != ApplicationPhase::Resume;
    std::vector<SceneComponent*>& sorted = byPause ? _byPauseOrder : _byStartOrder;
    // Empty means not sorted yet: LiveComponents clears both lists on a rebuild, and
    // SetPhaseOrders on new orders. The sorts are stable, so components with equal orders keep
    // hierarchy order.
    if (sorted.empty() && !_live.empty()) {
        sorted = _live;
        if (byPause)
            std::stable_sort(sorted.begin(), sorted.end(), [this](auto* a, auto* b) { return PauseOrderOf(*a) < PauseOrderOf(*b); });
        else
            std::stable_sort(sorted.begin(), sorted.end(), [this](auto* a, auto* b) { return StartOrderOf(*a) < StartOrderOf(*b); });
    }
    return sorted;
}

// Quit takes precedence over paused, and it also reaches active components that have not started
// yet. Pause and resume reach only started ones.
void SceneManager::DispatchApplicationPhase(bool paused, bool quit) {
    const std::vector<SceneComponent*> list =
        InPhaseOrder(quit ? ApplicationPhase::Quit : paused ? ApplicationPhase::Pause : ApplicationPhase::Resume);
    for (SceneComponent* c : list) {
        if (quit) {
            if (c->IsActiveAndEnabled()) detail::Guarded(c, "quit", [c] { c->OnApplicationQuit(); });
        } else if (c->IsActiveAndEnabled() && c->_started) {
            detail::Guarded(c, paused ? "pause" : "resume", [c, paused] { c->OnApplicationPause(paused); });
        }
    }
}

// ---------------------------------------------------------------- component phases

void SceneManager::ComponentAdded(SceneComponent& c) {
    Invalidate();
    if (!c._object->ActiveInHierarchy()) return;
    c._awoken = true;
    c.Awake();
    // Awake may have disabled or destroyed the component, so both are tested after it. On an
    // inactive object neither phase runs here; ObjectActiveChanged makes up for it when the object
    // is switched on.
    if (c._enabled && !c._destroyed) EnableComponent(c);
}

void SceneManager::EnableComponent(SceneComponent& c) {
    if (c._enabledCalled || c._destroyed) return;
    // Set before OnEnable, so a nested enable returns at once. The flag pairs the calls: OnDisable
    // runs only after an OnEnable, and neither runs twice in a row.
    c._enabledCalled = true;
    _startPending = true;
    Invalidate();
    c.OnEnable();
}

void SceneManager::DisableComponent(SceneComponent& c) {
    if (!c._enabledCalled) return;
    c._enabledCalled = false;
    Invalidate();
    c.OnDisable();
}

void SceneManager::ObjectActiveChanged(SceneObject& root, bool nowActive) {
    Invalidate();
    std::function<void(SceneObject&)> walk = [&](SceneObject& o) {
        // The root is exempt because its own flag is what has just changed: when switching off,
        // the test would otherwise end the walk at once.
        if (&o != &root && !o._active) return;  // its subtree keeps its state
        // Loops by index, since Awake or OnEnable may add components and reallocate the vector.
        // One added that way may already be awake and enabled; the flags keep it from getting
        // either call twice.
        for (size_t i = 0; i < o._components.size(); ++i) {
            SceneComponent& c = *o._components[i];
            if (c._destroyed) continue;
            if (nowActive) {
                if (!c._awoken) {
                    c._awoken = true;
                    c.Awake();
                }
                if (c._enabled) EnableComponent(c);
            } else {
                // Work scheduled by the component stops with its object, even if the component was
                // already disabled; DisableComponent does not stop it.
                _scheduler.StopAll(&c);
                DisableComponent(c);
            }
        }
        for (size_t i = 0; i < o._children.size(); ++i) walk(*o._children[i]);
    };
    walk(root);
}

void SceneManager::Destroy(SceneObject& o) {
    if (o._destroyPending) return;
    o._destroyPending = true;
    // Within a frame the object stays allocated until DestroyDeferred, as the running pass holds
    // raw pointers to its components. Outside a frame it is gone when this returns.
    if (_inFrame) _toDestroy.push_back(&o);
    else DestroyNow(o);
}

void SceneManager::DestroyNow(SceneObject& o) {
    o._destroyPending = true;
    Invalidate();
    o.Visit([this](SceneObject& each) {
        for (auto& c : each._components) {
            if (c->_destroyed) continue;
            _scheduler.StopAll(c.get());
            // Objects of a scene that was never activated go without callbacks. In a loaded scene,
            // OnDestroy still requires a past Awake, so a component whose object was never active
            // gets none.
            if (each._scene->_loaded) {
                DisableComponent(*c);
                if (c->_awoken) c->OnDestroy();
            }
            // Stopped a second time, because OnDisable or OnDestroy may have scheduled new work
            // for a component about to be freed.
            _scheduler.StopAll(c.get());
            c->_destroyed = true;
        }
        _tweens.KillTweensOf(&each);
        if (_objectGone) _objectGone(each);
    });
    auto& siblings = o._parent ? o._parent->_children : o._scene->_roots;
    // Searched for only after the callbacks, which may have changed the sibling list.
    auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& p) { return p.get() == &o; });
    if (it != siblings.end()) {
        // Ownership is moved out before the erase, so the object is freed at the end of this
        // block, when neither the sibling list nor _spaces refers to it.
        std::unique_ptr<SceneObject> doomed = std::move(*it);
        siblings.erase(it);
        o._scene->_spaces.erase(&o);
    }
}

// ---------------------------------------------------------------- scenes

void SceneManager::RegisterScene(int buildIndex, std::string name, SceneBuilder builder) {
    _builders[buildIndex] = {std::move(name), std::move(builder)};
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(int buildIndex) {
    if (!_builders.count(buildIndex)) throw std::out_of_range("no scene with build index " + std::to_string(buildIndex));
    // Only records the request; RunPendingLoadNow does the load. A second request before then
    // replaces both the index and the operation.
    _pendingLoad = buildIndex;
    _pendingOp = std::make_shared<AsyncOperation>();
    return _pendingOp;
}

void SceneManager::LoadScene(int buildIndex) {
    if (!_builders.count(buildIndex)) throw std::out_of_range("no scene with build index " + std::to_string(buildIndex));
    DoLoad(buildIndex);
}

void SceneManager::RunPendingLoadNow() {
    const int index = _pendingLoad;
    // Cleared before the load, so a builder that throws does not leave the request to be tried
    // again.
    _pendingLoad = -1;
    DoLoad(index);
    if (_pendingOp) {
        _pendingOp->progress = 1;
        _pendingOp->isDone = true;
        _pendingOp.reset();
    }
}

void SceneManager::DoLoad(int buildIndex) {
    auto& [name, builder] = _builders.at(buildIndex);
    // Built before the old scene goes: a scene whose files are broken leaves the old one running.
    auto next = std::make_unique<Scene>(_rt, name, buildIndex);
    builder(*next);
    if (_active) UnloadScene(std::move(_active));
    _active = std::move(next);
    Activate(*_active);
}

// The scene is kept but not live until Activate moves it into _active. The reference survives that
// move, as only the owning pointer changes place.
Scene& SceneManager::NewScene(std::string name) {
    _detached.push_back(std::make_unique<Scene>(_rt, std::move(name), -1));
    return *_detached.back();
}

void SceneManager::Activate(Scene& scene) {
    // Finds scenes made by NewScene. One coming from DoLoad is already in _active and matches
    // nothing here.
    for (auto it = _detached.begin(); it != _detached.end(); ++it)
        if (it->get() == &scene) {
            if (_active) UnloadScene(std::move(_active));
            _active = std::move(*it);
            _detached.erase(it);
            break;
        }
    if (scene._loaded) return;
    scene._loaded = true;
    Invalidate();
    // A scene is built as its files are written, in portrait: it takes the canvas's layout now.
    if (_canvas.landscape)
        for (size_t i = 0; i < scene._roots.size(); ++i) scene._roots[i]->Visit([](SceneObject& o) { o.UseLayout(true); });
    // Awake every component first, then enable: builders may wire objects in any order.
    std::vector<SceneComponent*> awake;
    for (size_t i = 0; i < scene._roots.size(); ++i)
        scene._roots[i]->Visit([&](SceneObject& o) {
            if (!o.ActiveInHierarchy()) return;
            for (auto& c : o._components) awake.push_back(c.get());
        });
    // The flags are tested at each call, since an earlier Awake may have switched on an object and
    // so woken its components, or destroyed some. The enable loop likewise tests the object again,
    // as an Awake may have switched it off.
    for (SceneComponent* c : awake)
        if (!c->_awoken && !c->_destroyed) {
            c->_awoken = true;
            c->Awake();
        }
    for (SceneComponent* c : awake)
        if (c->_enabled && !c->_destroyed && c->_object->ActiveInHierarchy()) EnableComponent(*c);
}

void SceneManager::UnloadScene(std::unique_ptr<Scene> scene) {
    if (!scene) return;
    while (!scene->_roots.empty()) DestroyNow(*scene->_roots.back());
    Invalidate();
}

void SceneManager::DontDestroyOnLoad(SceneObject& root) {
    if (root._parent) throw std::logic_error("only root objects can outlive their scene: " + root.Path());
    Scene& from = *root._scene;
    if (&from == _persistent.get()) return;
    auto it = std::find_if(from._roots.begin(), from._roots.end(), [&](const auto& p) { return p.get() == &root; });
    if (it == from._roots.end()) return;
    // Read before the erase below removes the root's entry in _spaces; the entry is made anew in
    // the persistent scene so the root keeps its placement space. No component phase runs for the
    // move.
    const Engine::Space space = from.SpaceOf(root);
    std::unique_ptr<SceneObject> moved = std::move(*it);
    from._roots.erase(it);
    from._spaces.erase(&root);
    moved->Visit([this](SceneObject& o) { o._scene = _persistent.get(); });
    _persistent->_spaces[moved.get()] = space;
    _persistent->_roots.push_back(std::move(moved));
    Invalidate();
}

// ---------------------------------------------------------------- lookups

SceneObject* SceneManager::FindPath(std::string_view path) const {
    if (_active)
        if (auto* o = _active->FindPath(path)) return o;
    return _persistent->FindPath(path);
}

void SceneManager::VisitObjects(const std::function<void(SceneObject&)>& fn) const {
    if (_active)
        for (size_t i = 0; i < _active->_roots.size(); ++i) _active->_roots[i]->Visit(fn);
    for (size_t i = 0; i < _persistent->_roots.size(); ++i) _persistent->_roots[i]->Visit(fn);
}

const Camera* SceneManager::MainCamera() const {
    const Camera* cam = _camera.Get();
    // The kept camera stays the main one while it is active and enabled, even if another comes
    // earlier in the hierarchy. Otherwise the first usable one is taken; when there is none, each
    // call searches again.
    if (cam && cam->IsActiveAndEnabled()) return cam;
    cam = nullptr;
    VisitObjects([&](SceneObject& o) {
        if (cam || !o.ActiveInHierarchy()) return;
        for (Camera* c : o.GetComponents<Camera>())
            if (!cam && c->IsActiveAndEnabled()) cam = c;
    });
    _camera = Ref<Camera>(const_cast<Camera*>(cam));
    return cam;
}

Rect SceneManager::ScreenRect(const SceneObject& o) const {
    return CanvasRect(PlacementOf(o, _canvas.size), o.Space(), CameraView::Of(MainCamera(), _canvas));
}

Vec2 SceneManager::ScreenScale(const SceneObject& o) const {
    Vec2 s = PlacementOf(o, _canvas.size).Scale();
    // Only world objects are scaled by the camera: with a placement scale of 2 and k of 50 the
    // result is 100, while in any other space it stays 2.
    if (o.Space() == Space::World) s = s * CameraView::Of(MainCamera(), _canvas).k;
    return s;
}

void SceneManager::SetCanvas(const CanvasShape& canvas) {
    // Objects change layout only when the orientation flips: going from 800x600 to 900x600, both
    // landscape, just stores the new size. Detached scenes are not visited and take the layout in
    // Activate.
    const bool turned = canvas.landscape != _canvas.landscape;
    _canvas = canvas;
    if (turned) VisitObjects([&](SceneObject& o) { o.UseLayout(_canvas.landscape); });
}

void SceneManager::SetTextScale(float scale) { _textScale = std::clamp(scale, kSmallestTextScale, kLargestTextScale); }

}  // namespace Engine
