// The frame loop, the scene manager, component phases and input routing.
#include "engine/Runtime.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "engine/Layout.h"
#include "engine/Log.h"
#include "engine/Widgets.h"

namespace Engine {
namespace {
Runtime* g_current = nullptr;

// A control that is there but switched off takes a pointer and does nothing with it.
bool AllControlsOff(const SceneObject& o) {
    bool any = false, on = false;
    for (const Button* b : o.GetComponents<Button>())
        if (b->IsActiveAndEnabled()) any = true, on |= b->Interactable();
    for (const Toggle* t : o.GetComponents<Toggle>())
        if (t->IsActiveAndEnabled()) any = true, on |= t->Interactable();
    return any && !on;
}

// Placed from the root down: the one layout (engine/Layout.h) that the renderer uses as well.
Placement PlacementOf(const SceneObject& o) {
    return Place(o.transform, o.Parent() ? PlacementOf(*o.Parent()) : Placement::Root(o.Space()));
}
}  // namespace

Runtime::Runtime(std::unique_ptr<DeviceClock> clock) : _clock(std::move(clock)) {
    _persistent = std::make_unique<Scene>(*this, "DontDestroyOnLoad", -1);
    _persistent->_loaded = true;
    g_current = this;
}

Runtime::~Runtime() {
    if (_active) UnloadScene(std::move(_active));
    UnloadScene(std::move(_persistent));
    _detached.clear();
    if (g_current == this) g_current = nullptr;
}

Runtime& Runtime::Current() {
    if (!g_current) throw std::logic_error("no engine runtime exists");
    return *g_current;
}

bool Runtime::HasCurrent() { return g_current != nullptr; }

// ---------------------------------------------------------------- frame loop

template <class Fn>
void Runtime::Guarded(const SceneComponent* c, const char* what, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        Log::Write(std::string("Error in ") + (c ? c->TypeName() + " " : std::string()) + what + ": " + e.what());
    } catch (...) {
        Log::Write(std::string("Error in ") + (c ? c->TypeName() + " " : std::string()) + what);
    }
}

template <class Fn>
void Runtime::Dispatch(Fn&& fn) {
    Dispatch(LiveComponents(), fn);
}

template <class Fn>
void Runtime::Dispatch(const std::vector<SceneComponent*>& components, Fn&& fn) {
    // A copy, since a phase may add components (they join at the next phase); the buffer is
    // reused so that a frame allocates nothing. Nested dispatches get their own copy.
    std::vector<SceneComponent*> local;
    std::vector<SceneComponent*>& list = _dispatching ? local : _dispatchBuffer;
    list.assign(components.begin(), components.end());
    const bool outer = !_dispatching;
    _dispatching = true;
    for (SceneComponent* c : list)
        if (c->_started && c->IsActiveAndEnabled()) Guarded(c, "frame phase", [&] { fn(*c); });
    if (outer) _dispatching = false;
}

void Runtime::Frame(double realDelta) {
    if (_paused && !_quitDispatched && _whilePaused) {
        RouteInput();
        _input._backDown = false;
        // A copy: it may clear itself, and a click may already have cleared it.
        if (const auto inFront = _whilePaused) inFront();
        return;
    }
    if (_paused || _quitDispatched) return;
    if (!(realDelta >= 0)) realDelta = 0;
    CheckSleepGap();
    if (_paused || _quitDispatched) return;
    _inFrame = true;
    ++_frame;
    _realTime += realDelta;
    _unscaledDelta = std::min(realDelta, kMaxDeltaTime);
    _deltaTime = _unscaledDelta * _timeScale;
    _gameTime += _deltaTime;
    // Waits started anywhere in this frame count from this frame's clock.
    _scheduler.SetClock({_gameTime, _realTime, _frame});

    if (_pendingLoad >= 0) {
        const int index = _pendingLoad;
        _pendingLoad = -1;
        DoLoad(index);
        if (_pendingOp) {
            _pendingOp->progress = 1;
            _pendingOp->isDone = true;
            _pendingOp.reset();
        }
    }
    DrainPosted();
    StartPass();
    RouteInput();

    // In a frame that ends a leap, the per-frame components were moved with the leap.
    const bool perFrame = !_endsLeap;
    _endsLeap = false;
    _fixedAccumulator += _deltaTime;
    while (_fixedDelta > 0 && _fixedAccumulator >= _fixedDelta) {
        _fixedAccumulator -= _fixedDelta;
        if (perFrame) DispatchPerFrame(_fixedList, [](SceneComponent& c) { c.FixedUpdate(); });
    }
    if (perFrame) DispatchPerFrame(_updateList, [](SceneComponent& c) { c.Update(); });
    _scheduler.Resume({_gameTime, _realTime, _frame});
    Guarded(nullptr, "tween pass", [&] { _tweens.Update(_deltaTime, _unscaledDelta); });

    _inFrame = false;
    auto doomed = std::move(_toDestroy);
    _toDestroy.clear();
    for (SceneObject* o : doomed) DestroyNow(*o);
    _input._backDown = false;
    if (_quitRequested && !_quitDispatched) Quit();
}

void Runtime::RunFor(double seconds, int fps) {
    const double step = 1.0 / fps;
    // Whole frames; a remainder shorter than half a frame is not run.
    const auto frames = static_cast<int64_t>(std::llround(seconds * fps));
    _idle.known = false;
    for (int64_t i = 0; i < frames && !_quitDispatched;) {
        if (const int64_t leapt = LeapIdleFrames(step, frames - i, true)) {
            i += leapt;
            continue;
        }
        _clock->Advance(step);
        Frame(step);
        _idle.known = false;
        ++i;
    }
}

bool Runtime::Idle() {
    if (_paused || _quitRequested || _pendingLoad >= 0 || _startPending || !_toDestroy.empty() || _tweens.AnyNonAmbient())
        return false;
    if (!_input._queue.empty() || !_input._touches.empty() || _input._backQueued) return false;
    if (_postedCount.load(std::memory_order_acquire) > 0) return false;
    // The tasks first: one waiting for the next frame (a stream's progress) settles it soonest.
    if (!_scheduler.NextDeadlines(_idle.gameDeadline, _idle.realDeadline)) return false;
    LiveComponents();
    _idle.skippers.clear();
    for (SceneComponent* c : _fixedList)
        if (c->_started && c->IsActiveAndEnabled() && !c->CanSkipFrames()) return false;
    for (SceneComponent* c : _updateList)
        if (c->_started && c->IsActiveAndEnabled()) {
            if (!c->CanSkipFrames()) return false;
            if (!c->_noSkipFrames) _idle.skippers.push_back(c);
        }
    return true;
}

double Runtime::SecondsUntilWork() {
    if (!Idle() || _tweens.Count() > 0) return 0;
    for (SceneComponent* c : _updateList)
        if (c->_started && c->IsActiveAndEnabled() && c->AnimatesWhileSkipping()) return 0;
    const double game = _timeScale > 0 ? (_idle.gameDeadline - _gameTime) / _timeScale : std::numeric_limits<double>::infinity();
    return std::max(0.0, std::min(game, _idle.realDeadline - _realTime));
}

double Runtime::SecondsUntilTask() const {
    double game = 0, real = 0;
    if (!_scheduler.NextDeadlines(game, real)) return 0;
    const double inGame = _timeScale > 0 ? (game - _gameTime) / _timeScale : std::numeric_limits<double>::infinity();
    return std::max(0.0, std::min(inGame, real - _realTime));
}

void Runtime::FrameAfterRest(double realDelta, double step) {
    if (!(realDelta >= 0)) realDelta = 0;
    // The frames before the last, and what is left for the last, as a frame-by-frame count has them.
    int64_t frames = 0;
    for (; realDelta > step * 1.5; realDelta -= step) ++frames;
    _idle.known = false;
    for (int64_t i = 0; i < frames && !_quitDispatched;) {
        if (const int64_t leapt = LeapIdleFrames(step, frames - i, false)) {
            i += leapt;
            continue;
        }
        Frame(step);
        _idle.known = false;
        ++i;
    }
    if (!_quitDispatched) Frame(realDelta);
    _idle.known = false;
}

int64_t Runtime::LeapIdleFrames(double realDelta, int64_t maxFrames, bool moveClock) {
    if (!_leaping || maxFrames <= 0) return 0;
    if (!_idle.known) {
        _idle.known = true;
        _idle.idle = Idle();
    }
    if (!_idle.idle) return 0;
    // The same arithmetic as Frame, so a leap ends on exactly the frame that stepping would reach.
    const double unscaled = std::min(realDelta, kMaxDeltaTime);
    const double delta = unscaled * _timeScale;
    const double gameEnd = _idle.gameDeadline - 1e-9, realEnd = _idle.realDeadline - 1e-9;
    // Work from another thread waits for no leap: the next frame runs it. (One coming during
    // the leap, which takes a moment, is run at the frame after it, as in a window.)
    if (_postedCount.load(std::memory_order_acquire) > 0) return 0;
    double game = _gameTime, real = _realTime, fixed = _fixedAccumulator;
    int64_t n = 0;
    const double fixedStep = _fixedDelta;
    if (fixedStep > 0 && delta < fixedStep && fixed < fixedStep) {
        // At most one fixed step a frame: a choice, not a loop (the same arithmetic).
        for (; n < maxFrames && game + delta < gameEnd && real + realDelta < realEnd; ++n) {
            real += realDelta;
            game += delta;
            fixed += delta;
            fixed = fixed >= fixedStep ? fixed - fixedStep : fixed;
        }
    } else {
        for (; n < maxFrames && game + delta < gameEnd && real + realDelta < realEnd; ++n) {
            real += realDelta;
            game += delta;
            fixed += delta;
            while (fixedStep > 0 && fixed >= fixedStep) fixed -= fixedStep;
        }
    }
    // The frame in which a task falls due runs, but its per-frame components would do no more
    // than in a leapt frame: they are moved with the leap, and that frame leaves them out.
    const bool due = n < maxFrames;
    if (n == 0 && !due) return 0;
    if (moveClock) _clock->AdvanceFrames(realDelta, n);
    _frame += static_cast<uint64_t>(n);
    _realTime = real;
    _gameTime = game;
    _fixedAccumulator = fixed;
    _unscaledDelta = unscaled;
    _deltaTime = delta;
    _scheduler.SetClock({_gameTime, _realTime, _frame});
    // What moves by itself moves over all the leapt frames at once: the per-frame components'
    // stand-in for Update, then the tween pass (only ambient tweens run now), as in a frame.
    const int64_t moved = n + (due ? 1 : 0);
    for (SceneComponent* c : _idle.skippers)
        if (c->_started && c->IsActiveAndEnabled()) Guarded(c, "leapt frames", [&] { c->SkipFrames(moved); });
    // Where a frame follows, its tween pass shows them (in between only its tasks run).
    if (n > 0 && _tweens.Count() > 0)
        Guarded(nullptr, "tween pass", [&] { _tweens.SkipFrames(n, _deltaTime, _unscaledDelta, !due); });
    // A leap moves the clock frame by frame: the next frame run starts a new count for gaps.
    _haveLastFrame = false;
    if (!due) return n;
    if (moveClock) _clock->Advance(realDelta);
    _endsLeap = true;
    Frame(realDelta);
    _endsLeap = false;
    _idle.known = false;
    return n + 1;
}

template <class Fn>
void Runtime::DispatchPerFrame(std::vector<SceneComponent*>& list, Fn&& fn) {
    LiveComponents();
    Dispatch(list, fn);
    // Those whose base version just ran do no per-frame work: they are not visited again.
    std::erase_if(list, [&](SceneComponent* c) { return &list == &_updateList ? c->_noUpdate : c->_noFixedUpdate; });
}

const std::vector<SceneComponent*>& Runtime::LiveComponents() {
    if (!_listDirty) return _live;
    _live.clear();
    _byType.clear();
    _updateList.clear();
    _fixedList.clear();
    auto collect = [this](SceneObject& o) {
        for (auto& c : o._components)
            if (!c->_destroyed) {
                _live.push_back(c.get());
                // Only the enabled ones on active objects: a switch of either rebuilds the lists.
                if (!c->_enabledCalled) continue;
                if (!c->_noUpdate) _updateList.push_back(c.get());
                if (!c->_noFixedUpdate) _fixedList.push_back(c.get());
            }
    };
    if (_active)
        for (auto& r : _active->_roots) r->Visit(collect);
    for (auto& r : _persistent->_roots) r->Visit(collect);
    _listDirty = false;
    return _live;
}

void Runtime::StartPass() {
    // Only worth a look when something was added, enabled or activated since the last pass.
    if (!_startPending) return;
    _startPending = false;
    std::vector<SceneComponent*> pending;
    for (SceneComponent* c : LiveComponents())
        if (!c->_started && c->_awoken && c->IsActiveAndEnabled()) pending.push_back(c);
    // Stable: hierarchy order within the same StartOrder.
    std::stable_sort(pending.begin(), pending.end(),
                     [](SceneComponent* a, SceneComponent* b) { return a->StartOrder() < b->StartOrder(); });
    for (SceneComponent* c : pending) {
        if (c->_started || !c->IsActiveAndEnabled()) continue;
        c->_started = true;
        Guarded(c, "first frame", [c] { c->Start(); });
    }
}

// ---------------------------------------------------------------- component phases

void Runtime::ComponentAdded(SceneComponent& c) {
    Invalidate();
    if (!c._object->ActiveInHierarchy()) return;
    c._awoken = true;
    c.Awake();
    if (c._enabled && !c._destroyed) EnableComponent(c);
}

void Runtime::EnableComponent(SceneComponent& c) {
    if (c._enabledCalled || c._destroyed) return;
    c._enabledCalled = true;
    _startPending = true;
    Invalidate();
    c.OnEnable();
}

void Runtime::DisableComponent(SceneComponent& c) {
    if (!c._enabledCalled) return;
    c._enabledCalled = false;
    Invalidate();
    c.OnDisable();
}

void Runtime::ObjectActiveChanged(SceneObject& root, bool nowActive) {
    Invalidate();
    std::function<void(SceneObject&)> walk = [&](SceneObject& o) {
        if (&o != &root && !o._active) return;  // its subtree keeps its state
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
                _scheduler.StopAll(&c);
                DisableComponent(c);
            }
        }
        for (size_t i = 0; i < o._children.size(); ++i) walk(*o._children[i]);
    };
    walk(root);
}

void Runtime::Destroy(SceneObject& o) {
    if (o._destroyPending) return;
    o._destroyPending = true;
    if (_inFrame) _toDestroy.push_back(&o);
    else DestroyNow(o);
}

void Runtime::DestroyNow(SceneObject& o) {
    o._destroyPending = true;
    Invalidate();
    o.Visit([this](SceneObject& each) {
        for (auto& c : each._components) {
            if (c->_destroyed) continue;
            _scheduler.StopAll(c.get());
            if (each._scene->_loaded) {
                DisableComponent(*c);
                if (c->_awoken) c->OnDestroy();
            }
            _scheduler.StopAll(c.get());
            c->_destroyed = true;
        }
        _tweens.KillTweensOf(&each);
        for (auto it = _pressTarget.begin(); it != _pressTarget.end();)
            it = it->second == &each ? _pressTarget.erase(it) : std::next(it);
        for (auto& [id, taker] : _lastTaker)
            if (taker == &each) taker = nullptr;
    });
    auto& siblings = o._parent ? o._parent->_children : o._scene->_roots;
    auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& p) { return p.get() == &o; });
    if (it != siblings.end()) {
        std::unique_ptr<SceneObject> doomed = std::move(*it);
        siblings.erase(it);
        o._scene->_spaces.erase(&o);
    }
}

// ---------------------------------------------------------------- scenes

void Runtime::RegisterScene(int buildIndex, std::string name, SceneBuilder builder) {
    _builders[buildIndex] = {std::move(name), std::move(builder)};
}

std::shared_ptr<AsyncOperation> Runtime::LoadSceneAsync(int buildIndex) {
    if (!_builders.count(buildIndex)) throw std::out_of_range("no scene with build index " + std::to_string(buildIndex));
    _pendingLoad = buildIndex;
    _pendingOp = std::make_shared<AsyncOperation>();
    return _pendingOp;
}

void Runtime::LoadScene(int buildIndex) {
    if (!_builders.count(buildIndex)) throw std::out_of_range("no scene with build index " + std::to_string(buildIndex));
    DoLoad(buildIndex);
}

void Runtime::DoLoad(int buildIndex) {
    auto& [name, builder] = _builders.at(buildIndex);
    // Built before the old scene goes: a scene whose files are broken leaves the old one running.
    auto next = std::make_unique<Scene>(*this, name, buildIndex);
    builder(*next);
    if (_active) UnloadScene(std::move(_active));
    _active = std::move(next);
    Activate(*_active);
}

void Runtime::ReloadScene() {
    if (!_active || _active->BuildIndex() < 0) return;
    const int index = _active->BuildIndex();
    const bool wasPaused = _paused;
    // The pause collects the game's state into its record; the new scene restores from it.
    SetPaused(true);
    try {
        DoLoad(index);
    } catch (...) {
        SetPaused(wasPaused);
        throw;
    }
    SetPaused(wasPaused);
}

Scene& Runtime::NewScene(std::string name) {
    _detached.push_back(std::make_unique<Scene>(*this, std::move(name), -1));
    return *_detached.back();
}

void Runtime::Activate(Scene& scene) {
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
    // Awake every component first, then enable: builders may wire objects in any order.
    std::vector<SceneComponent*> awake;
    for (size_t i = 0; i < scene._roots.size(); ++i)
        scene._roots[i]->Visit([&](SceneObject& o) {
            if (!o.ActiveInHierarchy()) return;
            for (auto& c : o._components) awake.push_back(c.get());
        });
    for (SceneComponent* c : awake)
        if (!c->_awoken && !c->_destroyed) {
            c->_awoken = true;
            c->Awake();
        }
    for (SceneComponent* c : awake)
        if (c->_enabled && !c->_destroyed && c->_object->ActiveInHierarchy()) EnableComponent(*c);
}

void Runtime::UnloadScene(std::unique_ptr<Scene> scene) {
    if (!scene) return;
    while (!scene->_roots.empty()) DestroyNow(*scene->_roots.back());
    Invalidate();
}

void Runtime::DontDestroyOnLoad(SceneObject& root) {
    if (root._parent) throw std::logic_error("only root objects can outlive their scene: " + root.Path());
    Scene& from = *root._scene;
    if (&from == _persistent.get()) return;
    auto it = std::find_if(from._roots.begin(), from._roots.end(), [&](const auto& p) { return p.get() == &root; });
    if (it == from._roots.end()) return;
    const Engine::Space space = from.SpaceOf(root);
    std::unique_ptr<SceneObject> moved = std::move(*it);
    from._roots.erase(it);
    from._spaces.erase(&root);
    moved->Visit([this](SceneObject& o) { o._scene = _persistent.get(); });
    _persistent->_spaces[moved.get()] = space;
    _persistent->_roots.push_back(std::move(moved));
    Invalidate();
}

SceneObject* Runtime::FindPath(std::string_view path) const {
    if (_active)
        if (auto* o = _active->FindPath(path)) return o;
    return _persistent->FindPath(path);
}

void Runtime::VisitObjects(const std::function<void(SceneObject&)>& fn) const {
    if (_active)
        for (size_t i = 0; i < _active->_roots.size(); ++i) _active->_roots[i]->Visit(fn);
    for (size_t i = 0; i < _persistent->_roots.size(); ++i) _persistent->_roots[i]->Visit(fn);
}

// ---------------------------------------------------------------- layout and input

const Camera* Runtime::MainCamera() const {
    const Camera* cam = _camera.Get();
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

Rect Runtime::ScreenRect(const SceneObject& o) const {
    return CanvasRect(PlacementOf(o), o.Space(), CameraView::Of(MainCamera()));
}

Vec2 Runtime::ScreenScale(const SceneObject& o) const {
    Vec2 s = PlacementOf(o).Scale();
    if (o.Space() == Space::World) s = s * CameraView::Of(MainCamera()).k;
    return s;
}

SceneObject* Runtime::HitTest(Vec2 p) const {
    // The live list holds the objects' components in drawing order (an object's together), and
    // an enabled component is on an active object: the last object found in a space is its
    // topmost. Placements are PlacementOf's, each worked out once: the objects that follow in
    // the list share most of their ancestors.
    const CameraView view = CameraView::Of(MainCamera());
    SceneObject* hit[2] = {nullptr, nullptr};  // world, screen
    const SceneObject* tested = nullptr;
    std::vector<const SceneObject*> chain;                              // root first
    std::vector<std::pair<const SceneObject*, Placement>> placed;      // a prefix of the last chain
    Space space = Space::Screen;
    for (SceneComponent* c : Live()) {
        SceneObject* o = c->_object;
        // The cheap test first: most objects take no pointer events at all.
        if (!c->IsActiveAndEnabled() || !c->WantsPointerEvents()) continue;
        if (c->TakesEveryPointer()) {
            // A modal surface: what lies beneath it takes nothing, wherever its rectangle is.
            hit[o->Space() == Space::Screen ? 1 : 0] = o;
            tested = o;
            continue;
        }
        if (o == tested) continue;
        tested = o;
        chain.clear();
        for (const SceneObject* up = o; up; up = up->_parent) chain.push_back(up);
        std::reverse(chain.begin(), chain.end());
        size_t shared = 0;
        while (shared < placed.size() && shared < chain.size() && placed[shared].first == chain[shared]) ++shared;
        placed.resize(shared);
        if (shared == 0) space = o->_scene->SpaceOf(*chain.front());
        for (size_t i = shared; i < chain.size(); ++i)
            placed.emplace_back(chain[i], Place(chain[i]->transform, i ? placed[i - 1].second : Placement::Root(space)));
        if (CanvasRect(placed.back().second, space, view).Contains(p)) hit[space == Space::Screen ? 1 : 0] = o;
    }
    // The screen canvas is drawn over the world.
    return hit[1] ? hit[1] : hit[0];
}

void Runtime::Deliver(SceneObject* target, const PointerEvent& e) {
    if (!target || !target->ActiveInHierarchy()) return;
    const auto comps = target->GetComponents<SceneComponent>();
    for (SceneComponent* c : comps) {
        if (!c->IsActiveAndEnabled()) continue;
        Guarded(c, "pointer event", [&] {
            switch (e.phase) {
                case PointerPhase::Down: c->OnPointerDown(e); break;
                case PointerPhase::Move: c->OnPointerMove(e); break;
                case PointerPhase::Up: c->OnPointerUp(e); break;
                case PointerPhase::Click: c->OnPointerClick(e); break;
            }
        });
    }
}

void Runtime::RouteInput() {
    auto& touches = _input._touches;
    // Most frames have no input at all.
    if (touches.empty() && _input._queue.empty() && !_input._backQueued) {
        _input._backDown = false;
        return;
    }
    std::erase_if(touches, [](const Touch& t) { return t.phase == TouchPhase::Ended; });
    for (auto& t : touches) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = {};
    }
    _input._backDown = _input._backQueued;
    _input._backQueued = false;

    auto queue = std::move(_input._queue);
    _input._queue.clear();
    for (const auto& q : queue) {
        auto touch = std::find_if(touches.begin(), touches.end(), [&](const Touch& t) { return t.fingerId == q.pointerId; });
        switch (q.kind) {
            case Input::Queued::Down: {
                // A finger that goes down again without having gone up starts afresh.
                if (touch == touches.end()) touches.push_back({q.pointerId, q.position, {}, TouchPhase::Began});
                else *touch = {q.pointerId, q.position, {}, TouchPhase::Began};
                if (!q.routed) break;
                SceneObject* target = HitTest(q.position);
                if (target && AppearedUnderLastPress(*target)) {
                    // Taken, so nothing beneath gets it, and nothing done with it. Nor does it
                    // count as the press before the next: a third quick tap is held off as well.
                    _lastTaker[q.pointerId] = nullptr;
                    _pressTarget.erase(q.pointerId);
                    break;
                }
                _lastPress = {q.position, _realTime};
                _lastTaker[q.pointerId] = target && !AllControlsOff(*target) ? target : nullptr;
                if (target) _pressTarget[q.pointerId] = target;
                else _pressTarget.erase(q.pointerId);
                Deliver(target, {PointerPhase::Down, q.position, q.pointerId});
                break;
            }
            case Input::Queued::Move:
                if (touch != touches.end()) {
                    touch->deltaPosition = touch->deltaPosition + (q.position - touch->position);
                    touch->position = q.position;
                    if (touch->phase != TouchPhase::Began) touch->phase = TouchPhase::Moved;
                }
                if (q.routed) {
                    auto pressed = _pressTarget.find(q.pointerId);
                    if (pressed != _pressTarget.end()) Deliver(pressed->second, {PointerPhase::Move, q.position, q.pointerId});
                }
                break;
            case Input::Queued::Up: {
                if (touch != touches.end()) {
                    touch->deltaPosition = touch->deltaPosition + (q.position - touch->position);
                    touch->position = q.position;
                    touch->phase = TouchPhase::Ended;
                }
                if (!q.routed) break;
                auto pressed = _pressTarget.find(q.pointerId);
                if (pressed == _pressTarget.end()) break;
                SceneObject* target = pressed->second;
                _pressTarget.erase(pressed);
                Deliver(target, {PointerPhase::Up, q.position, q.pointerId});
                if (HitTest(q.position) == target) Deliver(target, {PointerPhase::Click, q.position, q.pointerId});
                break;
            }
        }
    }
}

bool Runtime::AppearedUnderLastPress(const SceneObject& target) const {
    if (!_lastPress) return false;
    // Ready since the finger last went down (in that frame or later), and not long ago.
    const auto appeared = [&](double since) { return since >= _lastPress->time && _realTime - since < kTapGuardSeconds; };
    bool fresh = false;
    for (const Button* b : target.GetComponents<Button>())
        fresh |= b->IsActiveAndEnabled() && b->Interactable() && appeared(b->ReadySince());
    for (const Toggle* t : target.GetComponents<Toggle>())
        fresh |= t->IsActiveAndEnabled() && t->Interactable() && appeared(t->ReadySince());
    return fresh && ScreenRect(target).Contains(_lastPress->position);
}

SceneObject* Runtime::LastPressTaker(int pointerId) const {
    auto it = _lastTaker.find(pointerId);
    return it == _lastTaker.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------- application

void Runtime::Quit() {
    _quitRequested = true;
    if (_inFrame || _quitDispatched) return;  // handled at the end of the frame
    _quitDispatched = true;
    RunPhase(ApplicationPhase::Quit);
}

void Runtime::SetPaused(bool paused) {
    if (_paused == paused || _quitDispatched) return;
    _paused = paused;
    // The time spent in the background is no gap between frames.
    if (!paused) _haveLastFrame = false;
    RunPhase(paused ? ApplicationPhase::Pause : ApplicationPhase::Resume);
}

void Runtime::RunPhase(ApplicationPhase phase) {
    if (_phaseRunner) _phaseRunner(phase);
    else DispatchScenePhase(phase);
}

void Runtime::DispatchScenePhase(ApplicationPhase phase) {
    const bool quit = phase == ApplicationPhase::Quit, paused = phase != ApplicationPhase::Resume;
    std::vector<SceneComponent*> list = LiveComponents();
    if (paused) std::stable_sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->PauseOrder() < b->PauseOrder(); });
    else std::stable_sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->StartOrder() < b->StartOrder(); });
    for (SceneComponent* c : list) {
        if (quit) {
            if (c->IsActiveAndEnabled()) Guarded(c, "quit", [c] { c->OnApplicationQuit(); });
        } else if (c->IsActiveAndEnabled() && c->_started) {
            Guarded(c, paused ? "pause" : "resume", [c, paused] { c->OnApplicationPause(paused); });
        }
    }
}

void Runtime::CheckSleepGap() {
    const double now = _clock->MonotonicSeconds();
    const DateTime local = _clock->Now();
    if (_haveLastFrame && _sleepGap > 0 && now - _lastFrameMonotonic > _sleepGap) {
        Log::Write("Woke after " + std::to_string(static_cast<int64_t>(now - _lastFrameMonotonic)) +
                   " s without a frame: pause and resume");
        _asleepSince = _lastFrameLocal;
        SetPaused(true);
        _asleepSince.reset();
        SetPaused(false);
    }
    _haveLastFrame = true;
    _lastFrameMonotonic = now;
    _lastFrameLocal = local;
}

DateTime Runtime::WentToBackgroundAt() const { return _asleepSince.value_or(_clock->Now()); }

bool Runtime::OpenURL(const std::string& url) {
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) {
        Log::Write("Refused to open address: " + url);
        return false;
    }
    if (_urlOpener) return _urlOpener(url);
    Log::Write("No address opener installed; not opened: " + url);
    return false;
}

NetworkReachability Runtime::InternetReachability() const {
    return _reachability ? _reachability() : NetworkReachability::ReachableViaLocalAreaNetwork;
}

void Runtime::Post(std::function<void()> fn) {
    std::lock_guard lock(_postMutex);
    _posted.push_back(std::move(fn));
    _postedCount.store(_posted.size(), std::memory_order_release);
    if (_wake) _wake();
}

void Runtime::SetWakeUp(std::function<void()> wake) {
    std::lock_guard lock(_postMutex);
    _wake = std::move(wake);
}

size_t Runtime::DrainPosted() {
    // Nearly every frame finds nothing: no lock then (a post that comes meanwhile waits a frame).
    if (_postedCount.load(std::memory_order_acquire) == 0) return 0;
    // One batch: what the callbacks post in turn runs at the next call.
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(_postMutex);
        batch.swap(_posted);
        _postedCount.store(0, std::memory_order_release);
    }
    for (auto& fn : batch) Guarded(nullptr, "posted callback", fn);
    return batch.size();
}

}  // namespace Engine
