// The cost the advert player and the notification scheduler add to the game: the advert's pump
// in every frame, and the notifications written to disk at a pause.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "engine/Engine.h"
#include "platform/adverts/DesktopAdverts.h"
#include "platform/notifications/DesktopNotifications.h"
#include "platform/notifications/Notifier.h"

namespace {
namespace N = Velmora::Platform::Notifications;

std::string TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// One frame with the advert overlay pumping the player and an advert loaded and waiting.
void BM_FrameWithAdvertPlayer(benchmark::State& state) {
    Engine::Runtime rt(std::make_unique<Engine::ManualClock>());
    auto service = Velmora::Platform::Adverts::DesktopAdvertService::Install(rt);
    auto ad = service->CreateRewardedAd("bench");
    ad->LoadAd({});
    rt.RunFor(2);
    for (auto _ : state) rt.RunFor(1.0 / 60);
}
BENCHMARK(BM_FrameWithAdvertPlayer);

// A pause's worth of scheduling on the game's thread: four notifications handed to the service's
// thread, which writes them (one lock, one durable write) outside the timing.
void BM_ScheduleFourNotifications(benchmark::State& state) {
    const std::string dir = TempDir();
    N::DesktopNotificationService service(dir);
    Engine::Notification n{"Battery is full!", "Your battery is fully charged.", Engine::DateTime(2026, 1, 1), {}, true};
    for (auto _ : state) {
        for (int i = 0; i < 4; ++i) service.SendNotification(n, "default_id");
        state.PauseTiming();
        service.CancelAllScheduledNotifications();
        service.WaitIdle(std::chrono::seconds(5));
        state.ResumeTiming();
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ScheduleFourNotifications)->Unit(benchmark::kMillisecond);

// The helper's wake-up with nothing due among 20 pending notifications.
void BM_NotifierWakeUpNothingDue(benchmark::State& state) {
    const std::string dir = TempDir();
    N::DesktopNotificationService service(dir);
    Engine::Notification n{"Are you still here?", "Come back.", Engine::DateTime(2030, 1, 1), Engine::TimeSpan(1, 0, 0, 0), true};
    for (int i = 0; i < 20; ++i) service.SendNotification(n, "default_id");
    service.WaitIdle(std::chrono::seconds(5));
    N::NotificationStore store(dir);
    N::Delivery delivery(dir, N::Backend::Log);
    N::Notifier notifier(store, delivery);
    for (auto _ : state) benchmark::DoNotOptimize(notifier.Run(Engine::DateTime(2026, 1, 1)).next);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_NotifierWakeUpNothingDue)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
