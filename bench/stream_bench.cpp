// Headless fast-forward of the real main scene, loaded through the session as the driver loads
// it: simulated seconds per CPU second idle and with streams running (a verdict every half
// second, as a script gives them, or none), leaping over idle frames and stepping every frame.
#include <benchmark/benchmark.h>

#include "bench/BenchSession.h"

namespace {
using Velmora::Bench::BenchSession;
using Velmora::Bench::ProcessCpuSeconds;

void Report(benchmark::State& state, double simulated, double cpu) {
    state.counters["simulated_s"] = simulated;
    state.counters["times_real_time"] = cpu > 0 ? simulated / cpu : 0;
}

void Idle(benchmark::State& state, bool leap) {
    BenchSession s("idle");
    s.Rt().SetLeaping(leap);
    const double span = leap ? 3600 : 60;  // an hour leaping, a minute stepping
    const double before = s.Rt().RealTime(), cpu = ProcessCpuSeconds();
    for (auto _ : state) s.Rt().RunFor(span);
    Report(state, s.Rt().RealTime() - before, ProcessCpuSeconds() - cpu);
}

// Streams one after the other; `verdictEvery` > 0: a verdict every so many seconds (taps through
// the hit test, as a script gives them), else the messages run out by themselves.
void Streams(benchmark::State& state, bool leap, double verdictEvery) {
    BenchSession s("stream");
    s.Rt().SetLeaping(leap);
    double simulated = 0, cpu = 0;
    int streams = 0;
    for (auto _ : state) {
        const double t0 = s.Rt().RealTime(), c0 = ProcessCpuSeconds();
        if (!s.StartStream()) {
            state.SkipWithError("no stream started");
            return;
        }
        while (s.Streaming()) {
            s.Rt().RunFor(verdictEvery > 0 ? verdictEvery : 1.0);
            if (verdictEvery > 0) s.Verdict();
        }
        simulated += s.Rt().RealTime() - t0;
        cpu += ProcessCpuSeconds() - c0;
        ++streams;
    }
    Report(state, simulated, cpu);
    state.counters["streams"] = streams;
}

void BM_IdleLeaping(benchmark::State& state) { Idle(state, true); }
void BM_IdleStepping(benchmark::State& state) { Idle(state, false); }
void BM_StreamsLeaping(benchmark::State& state) { Streams(state, true, 0); }
void BM_StreamsStepping(benchmark::State& state) { Streams(state, false, 0); }
void BM_StreamsWithVerdictsLeaping(benchmark::State& state) { Streams(state, true, 0.5); }
BENCHMARK(BM_IdleLeaping)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_IdleStepping)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_StreamsLeaping)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_StreamsStepping)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_StreamsWithVerdictsLeaping)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
