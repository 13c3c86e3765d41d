// The system's local time and its boot-time monotonic clock.
#include "engine/DeviceClock.h"

#include <ctime>

namespace Engine {

DateTime SystemClock::Now() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    localtime_r(&ts.tv_sec, &local);
    // The C library counts years from 1900 and months from 0. A leap second, 60, is held at 59.
    const DateTime day(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                       local.tm_sec > 59 ? 59 : local.tm_sec);
    // Ticks are 100 ns long: 250000000 ns become 2500000 ticks.
    return day.Add(TimeSpan(ts.tv_nsec / 100));
}

double SystemClock::MonotonicSeconds() const {
    timespec ts{};
#ifdef CLOCK_BOOTTIME
    clock_gettime(CLOCK_BOOTTIME, &ts);
#else
    // On Linux this clock stops during suspend, so it is only the fallback.
    clock_gettime(CLOCK_MONOTONIC, &ts);
#endif
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

}  // namespace Engine
