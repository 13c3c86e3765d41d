// Engine hot paths: resuming many waiting tasks, one frame of a busy scene, and the formatters.
#include <benchmark/benchmark.h>

#include "engine/Engine.h"
#include "game/Extensions.h"

namespace {

class Waiter : public Engine::SceneComponent {
public:
    // Never finishes: each resume runs straight into the next await, so a started task stays
    // waiting for as long as the benchmark runs.
    Engine::Task Wait() {
        for (;;) co_await Engine::NextFrame();
    }
};

class Spinner : public Engine::SceneComponent {
public:
    void Update() override { angle += static_cast<float>(Rt().DeltaTime()); }
    float angle = 0;
};

void BM_Resume10000WaitingTasks(benchmark::State& state) {
    Engine::Runtime rt(std::make_unique<Engine::ManualClock>());
    Engine::Scene& scene = rt.NewScene("Bench");
    auto& waiter = scene.CreateObject("Waiter").AddComponent<Waiter>();
    rt.Activate(scene);
    for (int i = 0; i < 10000; ++i) waiter.StartTask(waiter.Wait());
    // One frame outside the timed loop, so first-frame work is not counted.
    rt.Frame(1.0 / 60);
    for (auto _ : state) rt.Frame(1.0 / 60);
    // An iteration is one frame resuming 10000 tasks, so the items-per-second figure reads as task
    // resumes; keep this number equal to the loop count above.
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Resume10000WaitingTasks)->Unit(benchmark::kMicrosecond);

void BM_FrameOf1000Objects(benchmark::State& state) {
    Engine::Runtime rt(std::make_unique<Engine::ManualClock>());
    Engine::Scene& scene = rt.NewScene("Bench");
    auto& root = scene.CreateObject("Root");
    // All objects are siblings under one root, each with a single Spinner to update.
    for (int i = 0; i < 1000; ++i) root.CreateChild("Object " + std::to_string(i)).AddComponent<Spinner>();
    rt.Activate(scene);
    rt.Frame(1.0 / 60);
    for (auto _ : state) rt.Frame(1.0 / 60);
}
BENCHMARK(BM_FrameOf1000Objects)->Unit(benchmark::kMicrosecond);

void BM_ConvertValue(benchmark::State& state) {
    const double values[] = {0, 999, 999999, 12.345, 1.5e9, 3.3e15, 1e30};
    size_t i = 0;
    // The index cycles through the table, so the time is an average over mixed magnitudes. The 7
    // must match the table's length: larger reads past the end, smaller skips values.
    for (auto _ : state) benchmark::DoNotOptimize(Velmora::Extensions::ConvertValue(values[i++ % 7]));
}
BENCHMARK(BM_ConvertValue);

void BM_GetTimeSmartText(benchmark::State& state) {
    const Engine::TimeSpan spans[] = {Engine::TimeSpan(1, 2, 3, 4), Engine::TimeSpan(0, 0, 0, 59), Engine::TimeSpan(0, 1, 0, 0)};
    size_t i = 0;
    // Same cycling, with 3 spans.
    for (auto _ : state) benchmark::DoNotOptimize(Velmora::Extensions::GetTimeSmartText(spans[i++ % 3]));
}
BENCHMARK(BM_GetTimeSmartText);

}  // namespace

BENCHMARK_MAIN();
