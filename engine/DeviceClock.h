// The device's local clock, injectable so that tests and scripts can set it.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "engine/Time.h"

namespace Engine {

class DeviceClock {
public:
    virtual ~DeviceClock() = default;
    // The local date-time.
    virtual DateTime Now() const = 0;
    // Seconds of a monotonic clock that keeps counting while the machine sleeps; unaffected by
    // changes to the date-time.
    virtual double MonotonicSeconds() const = 0;
    // Moves a manual clock on; the system clock ignores it (real time passes by itself).
    virtual void Advance(double /*seconds*/) {}
    // The same as `frames` calls of Advance(seconds): a leap over idle frames moves it once.
    virtual void AdvanceFrames(double seconds, int64_t frames) {
        for (int64_t i = 0; i < frames; ++i) Advance(seconds);
    }
};

class SystemClock final : public DeviceClock {
public:
    DateTime Now() const override;
    double MonotonicSeconds() const override;
};

// Stands still until it is set or advanced.
class ManualClock final : public DeviceClock {
public:
    explicit ManualClock(DateTime start = SystemClock().Now()) : _now(start) {}
    DateTime Now() const override { return _now; }
    double MonotonicSeconds() const override { return _monotonic; }
    void Set(DateTime now) { _now = now; }
    void Advance(double seconds) override { AdvanceFrames(seconds, 1); }
    void AdvanceFrames(double seconds, int64_t frames) override {
        // Fast-forward advances by the same frame time millions of times: its span is kept.
        if (seconds != _stepSeconds) {
            _step = TimeSpan::FromSeconds(seconds);
            _stepSeconds = seconds;
        }
        int64_t ticks;
        if (__builtin_mul_overflow(_step.Ticks(), frames, &ticks)) throw std::out_of_range("date-time out of range");
        _now = _now.Add(TimeSpan(ticks));
        // Summed frame by frame, as stepping sums it, so both end on the same value.
        double monotonic = _monotonic;
        for (int64_t i = 0; i < frames; ++i) monotonic += seconds;
        _monotonic = monotonic;
    }

private:
    double _stepSeconds = 0;
    TimeSpan _step;
    DateTime _now;
    double _monotonic = 0;
};

}  // namespace Engine
