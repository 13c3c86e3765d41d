// The real helper's sleep: until the next fire time, or sooner when the game changes the store
// or the system clock is set. The helper needs no polling: it wakes for exactly what can change
// its plan.
#pragma once

#include <string>

namespace Velmora::Platform::Notifications {

class Wakeup {
public:
    // Watches the data directory (inotify) and the system clock (a timer cancelled when the
    // clock is set). Without inotify, sleeps end after at most kBlindSeconds, as a poll would.
    explicit Wakeup(const std::string& dataDir);
    ~Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    // Sleeps for up to `seconds` of the local clock. Returns early when notifications.json is
    // replaced, written or removed (by the game or by a helper), when the directory goes away,
    // or when the system clock is set. Events that came since the last sleep end this one at
    // once, so nothing that happened while the helper was busy is missed.
    void Sleep(double seconds);

    // The system-clock moment (seconds since the epoch) at which a sleep of `seconds` of local
    // time started at `from` ends: from + seconds, or earlier at the first change of the local
    // offset from UTC on the way (summer time), after which the rest is measured again; and
    // never more than kLongestSeconds ahead, so that a change of the machine's time zone is
    // followed within a day.
    static double Deadline(double from, double seconds);

    static constexpr double kLongestSeconds = 86400;
    static constexpr double kBlindSeconds = 1;
    bool Watching() const { return _watch >= 0; }

private:
    // True when the events waiting on the watch concern the store.
    bool StoreChanged();
    int _inotify = -1;
    int _watch = -1;
    int _timer = -1;
};

}  // namespace Velmora::Platform::Notifications
