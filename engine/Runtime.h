// The engine's runtime: the frame loop, time, scenes, tasks, tweens, input, services and the
// application's state. One runtime drives the game; tests make their own.
//
// One frame (Frame(realDelta)) runs, in order: a pending scene load; callbacks posted from other
// threads; the Start pass; input routing (pointer down/up/click, back key); fixed steps; Update;
// the task pass (waits that are over resume); the tween pass; deferred destruction.
// While the application is paused no frame runs and game time stands still.
//
// A frame that finds more than SleepGapSeconds() of the device's monotonic time since the one
// before (the machine slept, the process was stopped) first sends the application to the
// background and brings it back, as a phone does when it locks, so that the game's save cycle
// makes the timers catch up on the time asleep.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "engine/DeviceClock.h"
#include "engine/Input.h"
#include "engine/Random.h"
#include "engine/Scene.h"
#include "engine/Scheduler.h"
#include "engine/Tween.h"

namespace Engine {

class Camera;

enum class NetworkReachability { NotReachable, ReachableViaLocalAreaNetwork };

// The application's turns that the scenes' components hear (OnApplicationPause, OnApplicationQuit).
enum class ApplicationPhase { Pause, Resume, Quit };

struct AsyncOperation {
    bool isDone = false;
    float progress = 0;
};

class Runtime {
public:
    using SceneBuilder = std::function<void(Scene&)>;

    explicit Runtime(std::unique_ptr<DeviceClock> clock = std::make_unique<SystemClock>());
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The runtime that is driving the game (the last one made that still exists).
    static Runtime& Current();
    static bool HasCurrent();

    // --- frame loop and time ---
    void Frame(double realDelta);
    // Runs frames of 1/fps seconds for that much real time (the device clock moves with it).
    // Frames in which nothing can happen (no task, tween, input or per-frame work due) are
    // leapt over with the same clock arithmetic, so the result is that of stepping every frame.
    void RunFor(double seconds, int fps = 60);
    // Off: RunFor steps every frame (to compare, and to measure what leaping saves).
    void SetLeaping(bool leap) { _leaping = leap; }
    bool Leaping() const { return _leaping; }
    // A window that sleeps while nothing moves: 0 when the next frame has work (input, a tween,
    // per-frame work, something posted, an animation playing), else the real seconds until the
    // first waiting task is due (infinity when none waits).
    double SecondsUntilWork();
    // The real seconds until the first waiting task is due (0: one waits for the next frame;
    // infinity: none waits), whatever else moves.
    double SecondsUntilTask() const;
    // The window's frame after such a sleep: `realDelta` seconds pass in steps of `step`, idle
    // ones leapt over as RunFor does (one in which a task falls due runs), the last step a
    // frame, so game time keeps up with real time as if every frame had run.
    void FrameAfterRest(double realDelta, double step = 1.0 / 60);
    uint64_t FrameCount() const { return _frame; }
    double GameTime() const { return _gameTime; }
    double RealTime() const { return _realTime; }
    double DeltaTime() const { return _deltaTime; }
    double UnscaledDeltaTime() const { return _unscaledDelta; }
    double TimeScale() const { return _timeScale; }
    void SetTimeScale(double scale) { _timeScale = scale < 0 ? 0 : scale; }
    double FixedDeltaTime() const { return _fixedDelta; }
    void SetFixedDeltaTime(double dt) { _fixedDelta = dt; }
    static constexpr double kMaxDeltaTime = 1.0 / 3.0;
    // Zero or less: gaps are not looked for.
    double SleepGapSeconds() const { return _sleepGap; }
    void SetSleepGapSeconds(double seconds) { _sleepGap = seconds; }

    DeviceClock& Clock() { return *_clock; }
    void SetClock(std::unique_ptr<DeviceClock> clock) { _clock = std::move(clock); }
    Engine::Random& Random() { return _random; }
    Engine::Input& Input() { return _input; }
    TweenManager& Tweens() { return _tweens; }
    Engine::Scheduler& Scheduler() { return _scheduler; }

    // Changes whenever an object or component comes, goes, or is switched on or off: what was
    // looked up in the scenes while it stays the same is still there.
    uint64_t Structure() const { return _structure; }

    // --- scenes ---
    void RegisterScene(int buildIndex, std::string name, SceneBuilder builder);
    // Replaces the active scene (single mode) at the start of the next frame.
    std::shared_ptr<AsyncOperation> LoadSceneAsync(int buildIndex);
    // Replaces it at once (tests and start-up). A scene that fails to build throws and leaves
    // the active scene as it was.
    void LoadScene(int buildIndex);
    // Builds the active scene again from its files (the designer's reload): the application is
    // paused around it, so the game collects its state first and restores it in the new scene.
    void ReloadScene();
    Scene* ActiveScene() const { return _active.get(); }
    Scene& PersistentScene() { return *_persistent; }
    // Moves a root object into the scene that survives scene changes.
    void DontDestroyOnLoad(SceneObject& root);
    // An empty scene for tests and tools, built by the caller and then made live with Activate.
    Scene& NewScene(std::string name);
    void Activate(Scene& scene);
    // Destroys the object at the end of the frame (at once outside a frame).
    void Destroy(SceneObject& object);
    // An object by its path in the active or the persistent scene.
    SceneObject* FindPath(std::string_view path) const;

    template <class T> T* Find(bool includeInactive = false) const;
    template <class T> std::vector<T*> FindAll(bool includeInactive = false) const;
    // Every object of the loaded scenes, depth first, persistent scene last.
    void VisitObjects(const std::function<void(SceneObject&)>& fn) const;
    // The topmost object under a canvas point that takes pointer events, or null.
    SceneObject* HitTest(Vec2 canvasPoint) const;
    // What took the last press of that pointer: the object the hit test put it on, unless every
    // control there (Button, Toggle) was switched off at that moment, so the press did nothing.
    // Null as well when it landed on nothing, the pointer never went down, or the object is gone.
    SceneObject* LastPressTaker(int pointerId) const;
    // The tap guard: a control (Button, Toggle) that became able to take a tap (ReadySince: its
    // object switched on, or made interactable) where the press before went down, after that
    // press and less than this long ago, takes a press and does nothing with it. So the second
    // tap of a double tap never lands on what the first one made appear under the finger (a
    // button that takes the place of the one just tapped). Real time: a finger's pace does not
    // follow the game's time scale, and a guide freezing the game does not stretch the guard.
    static constexpr double kTapGuardSeconds = 0.4;
    // An object's rectangle and the scale that applies to its content, in canvas units
    // (world objects are mapped through MainCamera()), by the layout of engine/Layout.h.
    Rect ScreenRect(const SceneObject& object) const;
    Vec2 ScreenScale(const SceneObject& object) const;
    // The camera world objects are seen through: the first enabled one on an active object, or
    // null. The renderer and the hit tests both look it up here.
    const Camera* MainCamera() const;

    // --- application ---
    const std::string& Version() const { return _version; }
    void SetVersion(std::string v) { _version = std::move(v); }
    void Quit();
    bool QuitRequested() const { return _quitRequested; }
    bool Paused() const { return _paused; }
    void SetPaused(bool paused);
    // The local time at which the application went to the background: now, except while the
    // pause of a gap found after the fact is dispatched, when it is the time of the last frame
    // before the gap.
    DateTime WentToBackgroundAt() const;
    // What stands in front of the paused game (a full-screen advert) and keeps going: while it is
    // set, a frame of the paused application routes pointer input and then calls it, and does
    // nothing else. Empty: a paused frame does nothing at all.
    void SetWhilePaused(std::function<void()> fn) { _whilePaused = std::move(fn); }
    // Who runs a pause, a resume and the quit, once the runtime has taken it: by default the
    // scenes' components alone (DispatchScenePhase); the app's session sets its lists, in which
    // the scenes are one step among the platform's (app/Session.h). Empty: the default again.
    void SetPhaseRunner(std::function<void(ApplicationPhase)> runner) { _phaseRunner = std::move(runner); }
    // The scenes' components hear the phase, in their order (engine/Scene.h).
    void DispatchScenePhase(ApplicationPhase phase);
    // Opens an http(s) address through the opener the platform installed (the desktop's browser;
    // headless runs only log and keep it). Other addresses are refused; false when not opened.
    bool OpenURL(const std::string& url);
    void SetUrlOpener(std::function<bool(const std::string&)> opener) { _urlOpener = std::move(opener); }
    NetworkReachability InternetReachability() const;
    void SetReachabilityProvider(std::function<NetworkReachability()> p) { _reachability = std::move(p); }

    // Queues work for the main thread; it runs early in the next frame. Thread-safe.
    void Post(std::function<void()> fn);
    // Called (on the posting thread) after each Post, to wake a main loop that sleeps.
    void SetWakeUp(std::function<void()> wake);
    // Runs what has been posted (the frame does this itself; quit handling uses it too).
    size_t DrainPosted();

    // --- services (interfaces the platform implements) ---
    template <class T> void SetService(std::shared_ptr<T> service) { _services[typeid(T)] = std::move(service); }
    template <class T> T* Service() const {
        auto it = _services.find(typeid(T));
        return it == _services.end() ? nullptr : static_cast<T*>(it->second.get());
    }

private:
    friend class SceneObject;
    friend class SceneComponent;
    friend class Scene;
    void ComponentAdded(SceneComponent& c);
    void ObjectActiveChanged(SceneObject& o, bool nowActive);
    void EnableComponent(SceneComponent& c);
    void DisableComponent(SceneComponent& c);
    void DestroyNow(SceneObject& o);
    void UnloadScene(std::unique_ptr<Scene> scene);
    void DoLoad(int buildIndex);
    void RouteInput();
    void Deliver(SceneObject* target, const PointerEvent& e);
    // Whether a control on target became ready under the last press, within the tap guard.
    bool AppearedUnderLastPress(const SceneObject& target) const;
    void StartPass();
    const std::vector<SceneComponent*>& LiveComponents();
    // The same list for lookups (it is a cache of the scenes' components, in the order of
    // VisitObjects: depth first, persistent scene last).
    const std::vector<SceneComponent*>& Live() const { return const_cast<Runtime*>(this)->LiveComponents(); }
    // The live components that are a T, in that order; kept until the list is next rebuilt.
    template <class T> const std::vector<SceneComponent*>& OfType() const;
    template <class Fn> void Dispatch(Fn&& fn);
    template <class Fn> void Dispatch(const std::vector<SceneComponent*>& components, Fn&& fn);
    template <class Fn> void DispatchPerFrame(std::vector<SceneComponent*>& list, Fn&& fn);
    // Fast-forward: a frame in which nothing is due is accounted for without running it.
    bool Idle();
    // Leaps over up to maxFrames frames of realDelta in which nothing is due, with the clock
    // arithmetic of Frame, frame by frame; the components and tweens that move by themselves
    // are then moved over all of them at once. When a task falls due within maxFrames, that
    // frame runs too, without the per-frame components (moved with the leap). Returns how many
    // frames it accounted for (0: none, run one). moveClock: a manual device clock moves with
    // the frames (RunFor; a window's clock runs by itself).
    int64_t LeapIdleFrames(double realDelta, int64_t maxFrames, bool moveClock);
    // Runs one call of a component (or of nobody); an exception aborts only that call and is logged.
    template <class Fn> void Guarded(const SceneComponent* c, const char* what, Fn&& fn);
    void RunPhase(ApplicationPhase phase);
    void CheckSleepGap();
    void Invalidate() {
        _listDirty = true;
        ++_structure;
    }

    std::unique_ptr<DeviceClock> _clock;
    Engine::Random _random;
    Engine::Input _input;
    TweenManager _tweens;
    Engine::Scheduler _scheduler;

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
    struct IdleState {
        bool known = false, idle = false;
        double gameDeadline = 0, realDeadline = 0;
        std::vector<SceneComponent*> skippers;  // per-frame components that move while leapt over
    } _idle;
    bool _leaping = true;
    bool _endsLeap = false;  // the frame running ends a leap (see LeapIdleFrames)
    std::vector<SceneComponent*> _dispatchBuffer;
    bool _dispatching = false;
    bool _startPending = true;
    bool _listDirty = true;
    uint64_t _structure = 0;
    uint64_t _serial = 0;

    uint64_t _frame = 0;
    double _gameTime = 0, _realTime = 0, _deltaTime = 0, _unscaledDelta = 0;
    double _timeScale = 1, _fixedDelta = 0.02, _fixedAccumulator = 0;
    double _sleepGap = 5;
    bool _haveLastFrame = false;
    double _lastFrameMonotonic = 0;
    DateTime _lastFrameLocal;
    std::optional<DateTime> _asleepSince;

    std::string _version = "0.1.0";
    bool _quitRequested = false, _quitDispatched = false, _paused = false;
    std::function<bool(const std::string&)> _urlOpener;
    std::function<NetworkReachability()> _reachability;
    std::function<void()> _whilePaused;
    std::function<void(ApplicationPhase)> _phaseRunner;

    std::mutex _postMutex;
    std::vector<std::function<void()>> _posted;
    std::function<void()> _wake;  // under _postMutex
    std::atomic<size_t> _postedCount{0};  // _posted.size(), read without the lock

    std::map<std::type_index, std::shared_ptr<void>> _services;
    std::map<int, SceneObject*> _pressTarget;
    std::map<int, SceneObject*> _lastTaker;
    // Where and when (real time) the last routed press of any pointer that was not held off went down.
    struct Press {
        Vec2 position;
        double time;
    };
    std::optional<Press> _lastPress;
    mutable Ref<Camera> _camera;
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

template <class T>
const std::vector<SceneComponent*>& Runtime::OfType() const {
    const auto& live = Live();
    auto [it, added] = _byType.try_emplace(std::type_index(typeid(T)));
    if (added)
        for (SceneComponent* c : live)
            if (detail::As<T>(c)) it->second.push_back(c);
    return it->second;
}

template <class T>
T* Runtime::Find(bool includeInactive) const {
    for (SceneComponent* c : OfType<T>())
        if (!c->Destroyed() && (includeInactive || c->Object().ActiveInHierarchy())) return detail::As<T>(c);
    return nullptr;
}

template <class T>
std::vector<T*> Runtime::FindAll(bool includeInactive) const {
    std::vector<T*> out;
    for (SceneComponent* c : OfType<T>())
        if (!c->Destroyed() && (includeInactive || c->Object().ActiveInHierarchy())) out.push_back(detail::As<T>(c));
    return out;
}

template <class T>
T* SceneComponent::Find(bool includeInactive) const {
    return Rt().Find<T>(includeInactive);
}

template <class T>
std::vector<T*> SceneComponent::FindAll(bool includeInactive) const {
    return Rt().FindAll<T>(includeInactive);
}

}  // namespace Engine
