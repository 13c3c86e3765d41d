// The helper's sleep on inotify and a system-clock timer.
#include "platform/notifications/Wakeup.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

namespace Velmora::Platform::Notifications {
namespace {
constexpr const char* kStoreName = "notifications.json";

long OffsetAt(time_t t) {
    tm local{};
    if (!localtime_r(&t, &local)) return 0;
    return local.tm_gmtoff;
}

double RealNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}
}  // namespace

Wakeup::Wakeup(const std::string& dataDir) {
    _inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (_inotify >= 0)
        _watch = inotify_add_watch(_inotify, dataDir.c_str(),
                                   IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_DELETE | IN_DELETE_SELF |
                                       IN_MOVE_SELF | IN_ONLYDIR);
    _timer = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
}

Wakeup::~Wakeup() {
    if (_inotify >= 0) ::close(_inotify);
    if (_timer >= 0) ::close(_timer);
}

double Wakeup::Deadline(double from, double seconds) {
    const double end = from + std::clamp(seconds, 0.0, kLongestSeconds);
    const long offset = OffsetAt(static_cast<time_t>(std::floor(from)));
    time_t lo = static_cast<time_t>(std::floor(from)), hi = static_cast<time_t>(std::floor(end));
    if (OffsetAt(hi) == offset) return end;
    // The first second with the new offset: the clocks change on whole seconds.
    while (hi - lo > 1) {
        const time_t mid = lo + (hi - lo) / 2;
        (OffsetAt(mid) == offset ? lo : hi) = mid;
    }
    return static_cast<double>(hi);
}

bool Wakeup::StoreChanged() {
    alignas(inotify_event) char buffer[4096];
    bool changed = false;
    for (;;) {
        const ssize_t n = ::read(_inotify, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_Q_OVERFLOW)) changed = true;
            else if (e->len > 0 && std::strcmp(e->name, kStoreName) == 0) changed = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    return changed;
}

void Wakeup::Sleep(double seconds) {
    if (!(seconds > 0)) return;
    if (_watch < 0) seconds = std::min(seconds, kBlindSeconds);
    const double deadline = Deadline(RealNow(), seconds);
    bool armed = false;
    if (_timer >= 0) {
        itimerspec at{};
        at.it_value.tv_sec = static_cast<time_t>(std::floor(deadline));
        at.it_value.tv_nsec = static_cast<long>((deadline - std::floor(deadline)) * 1e9);
        if (at.it_value.tv_sec == 0 && at.it_value.tv_nsec == 0) at.it_value.tv_nsec = 1;
        // An absolute time on the system clock: on time after a suspend, and cancelled (the
        // read fails with ECANCELED) when the clock is set.
        armed = timerfd_settime(_timer, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &at, nullptr) == 0;
    }
    for (;;) {
        if (_watch >= 0 && StoreChanged()) break;
        pollfd fds[2];
        nfds_t count = 0;
        if (armed) fds[count++] = {_timer, POLLIN, 0};
        if (_watch >= 0) fds[count++] = {_inotify, POLLIN, 0};
        int timeoutMs = -1;
        if (!armed) timeoutMs = static_cast<int>(std::ceil(std::max(0.0, deadline - RealNow()) * 1000));
        if (count == 0) {
            const timespec rest{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
            ::nanosleep(&rest, nullptr);
            break;
        }
        const int ready = ::poll(fds, count, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;  // the deadline (unarmed timer), or a poll that cannot wait
        if (armed && (fds[0].revents & POLLIN)) {
            uint64_t expirations = 0;
            // Expired, or cancelled because the clock was set: either way the plan is made again.
            (void)!::read(_timer, &expirations, sizeof expirations);
            break;
        }
        // Only events on other files (the log, the locks): sleep on.
    }
    if (armed) {
        const itimerspec off{};
        timerfd_settime(_timer, 0, &off, nullptr);
    }
}

}  // namespace Velmora::Platform::Notifications
