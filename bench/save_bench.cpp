// The save path of a pause and the load path of the start-up, for a record with 20 games.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "engine/Engine.h"
#include "game/Extensions.h"
#include "game/cloud/CloudStorage.h"
#include "game/cloud/GPGSManager.h"
#include "platform/savedgames/SnapshotStore.h"
#include "platform/savedgames/SqliteSavedGames.h"

namespace {
using namespace Velmora;

// Builds the record from constants alone, so the benchmarks that encode it in this process work on
// the same content and their timings can be set side by side.
Cloud::CloudVariables Record20() {
    Cloud::CloudVariables r;
    r.SaveTime = Engine::DateTime(2026, 12, 22, 21, 30, 15);
    r.Monitor = 12, r.Chair = 7, r.Camera = 9, r.Keyboard = 11, r.HouseIndex = 3;
    // The level runs 0, 1, 2, 3 and starts again, so each of the four values gets five games. Game
    // 5 alone carries a time, with a fraction of a second in it.
    for (int i = 0; i < 20; ++i)
        r.Games.push_back({"Game number " + std::to_string(i), static_cast<Games::Levels>(i % 4),
                           Engine::TimeSpan::FromSeconds(i == 5 ? 5400.7 : 0)});
    r.Money = 123456789.25, r.Experience = 98765.4321, r.Battery = 3;
    r.BatteryLeftTime = Engine::TimeSpan::FromSeconds(431);
    r.Boost.Value = 2.5;
    // Time has to be assigned before the next line reaches through it with the arrow.
    r.Boost.Time = Time(Engine::TimeSpan::FromHours(4));
    r.Boost.Time->SetCurrent(Engine::TimeSpan::FromSeconds(1234));
    r.DailyBonus = {Engine::DateTime(2026, 12, 22, 0, 0, 0), 4};
    return r;
}

// The process id keeps two benchmark processes apart, but every call in one process gives the same
// path. Each benchmark therefore removes the folder at its end, or the next one would start on its
// files.
std::string TempRoot() {
    auto dir = std::filesystem::temp_directory_path() / ("velmora-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

// record -> stored form -> JSON -> bytes.
void BM_SaveEncode(benchmark::State& state) {
    const Cloud::CloudVariables record = Record20();
    size_t bytes = 0;
    for (auto _ : state) {
        auto data = Cloud::SaveCodec::Encode(record);
        bytes = data.size();
        benchmark::DoNotOptimize(data);
    }
    // The size of the last encoding, reported beside the timing.
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SaveEncode);

// The whole main-thread part of a pause's save: CloudStorage::Save hands the bytes to the
// desktop store's worker (the disk work is measured by BM_StoreCommit).
void BM_SaveHandOver(benchmark::State& state) {
    const std::string root = TempRoot();
    Engine::StaticResets::ResetAll();
    // The root is set before DefaultPath is asked for, so that the database lands in the temporary
    // folder that is removed at the end.
    Engine::UserDirs::SetRoot(root);
    Engine::UserDirs::Ensure();
    Engine::Runtime rt(std::make_unique<Engine::ManualClock>());
    auto service = std::make_shared<Platform::SqliteSavedGames>(rt, Platform::SnapshotStore::DefaultPath());
    rt.SetService<Engine::SavedGames>(service);
    Cloud::GPGSManager::Initialize(false);
    Cloud::GPGSManager::Auth([](bool) {});
    // Sign-in and load are each flushed before the next step, so the timed loop starts with both
    // behind it.
    service->Flush();
    Cloud::CloudStorage::Load([](Cloud::CloudRequestStatus) {});
    service->Flush();
    // Set after the load has finished, so that the loaded state does not replace it.
    Cloud::CloudStorage::Variables() = Record20();
    int n = 0;
    for (auto _ : state) {
        Cloud::CloudStorage::Save();
        // Every 32nd save drains the worker outside the timing. Without it the queued commits
        // would pile up over a long run; draining at each save would put the cost of stopping the
        // timer into every iteration.
        if (++n % 32 == 0) {
            state.PauseTiming();
            service->Flush();
            state.ResumeTiming();
        }
    }
    // Stopped before the folder goes, so that no late commit writes into it.
    service->Shutdown();
    Engine::StaticResets::ResetAll();
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_SaveHandOver);

// The worker's part: one durable commit (one transaction, WAL, synchronous=FULL).
void BM_StoreCommit(benchmark::State& state) {
    const std::string root = TempRoot();
    Platform::SnapshotStore store(root + "/bench.db");
    store.EnsurePlayer("local", "Player");
    auto meta = store.Open("local", "save", Engine::ConflictResolutionStrategy::UseLongestPlaytime).value;
    // Encoded once outside the loop, so the timing holds the commit alone.
    const auto bytes = Cloud::SaveCodec::Encode(Record20());
    for (auto _ : state) {
        auto r = store.Commit("local", "save", meta.Version, "Saved game at 12/22/2026 21:30:15",
                              meta.TotalTimePlayed + Engine::TimeSpan::FromSeconds(1), bytes);
        // The next commit builds on the version just made. Keeping the first one would make the
        // later commits pending, and a growing line of them would be measured instead.
        meta = r.value;
        benchmark::DoNotOptimize(meta);
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_StoreCommit)->Unit(benchmark::kMicrosecond);

// bytes -> text -> JSON -> stored form (checked) -> record.
void BM_LoadDecode(benchmark::State& state) {
    const auto bytes = Cloud::SaveCodec::Encode(Record20());
    for (auto _ : state) {
        auto r = Cloud::SaveCodec::Decode(bytes);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_LoadDecode);

// The worker's part of a load: open (with conflict check) and read the content.
void BM_StoreOpenRead(benchmark::State& state) {
    const std::string root = TempRoot();
    Platform::SnapshotStore store(root + "/bench.db");
    auto meta = store.Open("local", "save", Engine::ConflictResolutionStrategy::UseLongestPlaytime).value;
    // Puts the 20 games into the snapshot just opened, so the loop reads a full record. It is
    // committed on the current version, so the opens below have no conflict to resolve.
    store.Commit("local", "save", meta.Version, "d", Engine::TimeSpan::FromSeconds(1), Cloud::SaveCodec::Encode(Record20()));
    for (auto _ : state) {
        auto m = store.Open("local", "save", Engine::ConflictResolutionStrategy::UseLongestPlaytime);
        auto r = store.Read("local", "save", m.value.Version);
        benchmark::DoNotOptimize(r);
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_StoreOpenRead)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
