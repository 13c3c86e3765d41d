// The engine's runtime: the one object the game and the platform talk to. It owns the parts that
// do the work and forwards to them:
//   FrameLoop        the frame and its phases, time, leaps over idle frames, pause and quit
//   SceneManager     scenes, loading, the components' phases, destruction, lookups, layout
//   InputRouter      the input queue to the touch list, the hit test, pointer events, tap guard
//   MainThreadQueue  work posted from other threads, run early in the next frame
//   ServiceLocator   the platform's services, by interface
// and the pieces they all share: random numbers, input, tweens, tasks.
// One runtime drives the game; tests make their own. See docs/architecture.md.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/DeviceClock.h"
#include "engine/FrameLoop.h"
#include "engine/Input.h"
#include "engine/InputRouter.h"
#include "engine/MainThreadQueue.h"
#include "engine/Random.h"
#include "engine/Scene.h"
#include "engine/SceneManager.h"
#include "engine/Scheduler.h"
#include "engine/ServiceLocator.h"
#include "engine/Tween.h"

namespace Engine {

class Camera;

enum class NetworkReachability { NotReachable, ReachableViaLocalAreaNetwork };

class Runtime {
public:
    using SceneBuilder = SceneManager::SceneBuilder;

    explicit Runtime(std::unique_ptr<DeviceClock> clock = std::make_unique<SystemClock>());
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The runtime that is driving the game (the last one made that still exists).
    static Runtime& Current();
    static bool HasCurrent();

    // The parts.
    FrameLoop& Loop() { return _loop; }
    SceneManager& Scenes() { return _scenes; }
    const SceneManager& Scenes() const { return _scenes; }
    InputRouter& Router() { return _router; }
    MainThreadQueue& MainThread() { return _posted; }
    ServiceLocator& Services() { return _services; }

    // --- frame loop and time (FrameLoop) ---
    // The one entry point of every loop (the window, the headless driver, a browser's frames):
    // `realSeconds` of real time pass, cut into frames by `pace` (see FramePace).
    void Tick(double realSeconds, FramePace pace = FramePace::Single()) { _loop.Tick(realSeconds, pace); }
    // Shorthands for the three paces. One frame:
    void Frame(double realDelta) { _loop.Frame(realDelta); }
    // Runs frames of 1/fps seconds for that much real time (the device clock moves with it).
    // Frames in which nothing can happen (no task, tween, input or per-frame work due) are
    // leapt over with the same clock arithmetic, so the result is that of stepping every frame.
    void RunFor(double seconds, int fps = 60) { _loop.RunFor(seconds, fps); }
    // The window's frame after a sleep: `realDelta` seconds pass in steps of `step`, idle
    // ones leapt over as RunFor does (one in which a task falls due runs), the last step a
    // frame, so game time keeps up with real time as if every frame had run.
    void FrameAfterRest(double realDelta, double step = 1.0 / 60) { _loop.FrameAfterRest(realDelta, step); }
    // Off: RunFor steps every frame (to compare, and to measure what leaping saves).
    void SetLeaping(bool leap) { _loop.SetLeaping(leap); }
    bool Leaping() const { return _loop.Leaping(); }
    // A window that sleeps while nothing moves: 0 when the next frame has work (input, a tween,
    // per-frame work, something posted, an animation playing), else the real seconds until the
    // first waiting task is due (infinity when none waits).
    double SecondsUntilWork() { return _loop.SecondsUntilWork(); }
    // The real seconds until the first waiting task is due (0: one waits for the next frame;
    // infinity: none waits), whatever else moves.
    double SecondsUntilTask() const { return _loop.SecondsUntilTask(); }
    uint64_t FrameCount() const { return _loop.FrameCount(); }
    double GameTime() const { return _loop.GameTime(); }
    double RealTime() const { return _loop.RealTime(); }
    double DeltaTime() const { return _loop.DeltaTime(); }
    double UnscaledDeltaTime() const { return _loop.UnscaledDeltaTime(); }
    double TimeScale() const { return _loop.TimeScale(); }
    void SetTimeScale(double scale) { _loop.SetTimeScale(scale); }
    double FixedDeltaTime() const { return _loop.FixedDeltaTime(); }
    void SetFixedDeltaTime(double dt) { _loop.SetFixedDeltaTime(dt); }
    static constexpr double kMaxDeltaTime = FrameLoop::kMaxDeltaTime;
    // Zero or less: gaps are not looked for.
    double SleepGapSeconds() const { return _loop.SleepGapSeconds(); }
    void SetSleepGapSeconds(double seconds) { _loop.SetSleepGapSeconds(seconds); }

    DeviceClock& Clock() { return _loop.Clock(); }
    void SetClock(std::unique_ptr<DeviceClock> clock) { _loop.SetClock(std::move(clock)); }
    Engine::Random& Random() { return _random; }
    Engine::Input& Input() { return _input; }
    TweenManager& Tweens() { return _tweens; }
    Engine::Scheduler& Scheduler() { return _scheduler; }

    // Changes whenever an object or component comes, goes, or is switched on or off: what was
    // looked up in the scenes while it stays the same is still there.
    uint64_t Structure() const { return _scenes.Structure(); }

    // --- scenes (SceneManager) ---
    void RegisterScene(int buildIndex, std::string name, SceneBuilder builder) {
        _scenes.RegisterScene(buildIndex, std::move(name), std::move(builder));
    }
    // Replaces the active scene (single mode) at the start of the next frame.
    std::shared_ptr<AsyncOperation> LoadSceneAsync(int buildIndex) { return _scenes.LoadSceneAsync(buildIndex); }
    // Replaces it at once (tests and start-up). A scene that fails to build throws and leaves
    // the active scene as it was.
    void LoadScene(int buildIndex) { _scenes.LoadScene(buildIndex); }
    // Builds the active scene again from its files (the designer's reload): the application is
    // paused around it, so the game collects its state first and restores it in the new scene.
    void ReloadScene();
    Scene* ActiveScene() const { return _scenes.ActiveScene(); }
    Scene& PersistentScene() { return _scenes.PersistentScene(); }
    // Moves a root object into the scene that survives scene changes.
    void DontDestroyOnLoad(SceneObject& root) { _scenes.DontDestroyOnLoad(root); }
    // An empty scene for tests and tools, built by the caller and then made live with Activate.
    Scene& NewScene(std::string name) { return _scenes.NewScene(std::move(name)); }
    void Activate(Scene& scene) { _scenes.Activate(scene); }
    // Destroys the object at the end of the frame (at once outside a frame).
    void Destroy(SceneObject& object) { _scenes.Destroy(object); }
    // An object by its path in the active or the persistent scene.
    SceneObject* FindPath(std::string_view path) const { return _scenes.FindPath(path); }

    template <class T> T* Find(bool includeInactive = false) const { return _scenes.Find<T>(includeInactive); }
    template <class T> std::vector<T*> FindAll(bool includeInactive = false) const { return _scenes.FindAll<T>(includeInactive); }
    // Every object of the loaded scenes, depth first, persistent scene last.
    void VisitObjects(const std::function<void(SceneObject&)>& fn) const { _scenes.VisitObjects(fn); }
    // An object's rectangle and the scale that applies to its content, in canvas units
    // (world objects are mapped through MainCamera()), by the layout of engine/Layout.h.
    Rect ScreenRect(const SceneObject& object) const { return _scenes.ScreenRect(object); }
    Vec2 ScreenScale(const SceneObject& object) const { return _scenes.ScreenScale(object); }
    // The camera world objects are seen through: the first enabled one on an active object, or
    // null. The renderer and the hit tests both look it up here.
    const Camera* MainCamera() const { return _scenes.MainCamera(); }
    // The canvas's shape for the output it is shown in, and the player's text scale
    // (SceneManager::SetCanvas, SetTextScale).
    const CanvasShape& Canvas() const { return _scenes.Canvas(); }
    void SetCanvasFor(int outputWidth, int outputHeight) {
        _scenes.SetCanvas(CanvasShape::For(static_cast<float>(outputWidth), static_cast<float>(outputHeight)));
    }
    float TextScale() const { return _scenes.TextScale(); }
    void SetTextScale(float scale) { _scenes.SetTextScale(scale); }

    // --- input (InputRouter) ---
    // The topmost object under a canvas point that takes pointer events, or null.
    SceneObject* HitTest(Vec2 canvasPoint) const { return _router.HitTest(canvasPoint); }
    // What took the last press of that pointer (see InputRouter::LastPressTaker).
    SceneObject* LastPressTaker(int pointerId) const { return _router.LastPressTaker(pointerId); }
    // The tap guard (see InputRouter::kTapGuardSeconds).
    static constexpr double kTapGuardSeconds = InputRouter::kTapGuardSeconds;

    // --- application ---
    const std::string& Version() const { return _version; }
    void SetVersion(std::string v) { _version = std::move(v); }
    void Quit() { _loop.Quit(); }
    bool QuitRequested() const { return _loop.QuitRequested(); }
    bool Paused() const { return _loop.Paused(); }
    void SetPaused(bool paused) { _loop.SetPaused(paused); }
    // The local time at which the application went to the background: now, except while the
    // pause of a gap found after the fact is dispatched, when it is the time of the last frame
    // before the gap.
    DateTime WentToBackgroundAt() const { return _loop.WentToBackgroundAt(); }
    // What stands in front of the paused game (a full-screen advert) and keeps going: while it is
    // set, a frame of the paused application routes pointer input and then calls it, and does
    // nothing else. Empty: a paused frame does nothing at all.
    void SetWhilePaused(std::function<void()> fn) { _loop.SetWhilePaused(std::move(fn)); }
    void SetPhaseRunner(std::function<void(ApplicationPhase)> runner) { _loop.SetPhaseRunner(std::move(runner)); }
    // The scenes' components hear the phase, in their order (engine/Scene.h).
    void DispatchScenePhase(ApplicationPhase phase) { _scenes.DispatchApplicationPhase(phase); }
    // Opens an http(s) address through the opener the platform installed (the desktop's browser;
    // headless runs only log and keep it). Other addresses are refused; false when not opened.
    bool OpenURL(const std::string& url);
    void SetUrlOpener(std::function<bool(const std::string&)> opener) { _urlOpener = std::move(opener); }
    NetworkReachability InternetReachability() const;
    void SetReachabilityProvider(std::function<NetworkReachability()> p) { _reachability = std::move(p); }

    // --- work from other threads (MainThreadQueue) ---
    // Queues work for the main thread; it runs early in the next frame. Thread-safe.
    void Post(std::function<void()> fn) { _posted.Post(std::move(fn)); }
    // Called (on the posting thread) after each Post, to wake a main loop that sleeps.
    void SetWakeUp(std::function<void()> wake) { _posted.SetWakeUp(std::move(wake)); }
    // Runs what has been posted (the frame does this itself; quit handling uses it too).
    size_t DrainPosted() { return _posted.Drain(); }

    // --- services (ServiceLocator: interfaces the platform implements) ---
    template <class T> void SetService(std::shared_ptr<T> service) { _services.Set<T>(std::move(service)); }
    template <class T> T* Service() const { return _services.Get<T>(); }

private:
    // Made in this order, gone in the reverse: the scenes are unloaded first when the runtime
    // goes, while every part still stands, and the services go next, before the rest.
    Engine::Random _random;
    Engine::Input _input;
    TweenManager _tweens;
    Engine::Scheduler _scheduler;
    MainThreadQueue _posted;
    SceneManager _scenes;
    InputRouter _router;
    FrameLoop _loop;

    std::string _version = "0.1.0";
    std::function<bool(const std::string&)> _urlOpener;
    std::function<NetworkReachability()> _reachability;
    ServiceLocator _services;
};

template <class T>
T* SceneComponent::Find(bool includeInactive) const {
    return Rt().Find<T>(includeInactive);
}

template <class T>
std::vector<T*> SceneComponent::FindAll(bool includeInactive) const {
    return Rt().FindAll<T>(includeInactive);
}

}  // namespace Engine
