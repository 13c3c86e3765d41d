// The notifier helper's loop.
#include "platform/notifications/Notifier.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/Log.h"
#include "platform/notifications/Autostart.h"

namespace Velmora::Platform::Notifications {
namespace {
std::string HelperLockPath(const std::string& dataDir) { return dataDir + "/notifier.lock"; }

// The helper's lock: held for as long as the helper serves the data directory.
class HelperLock {
public:
    explicit HelperLock(const std::string& dataDir) {
        _fd = ::open(HelperLockPath(dataDir).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    }
    ~HelperLock() {
        if (_fd >= 0) ::close(_fd);
    }
    HelperLock(const HelperLock&) = delete;
    HelperLock& operator=(const HelperLock&) = delete;
    bool TryLock() { return _fd >= 0 && ::flock(_fd, LOCK_EX | LOCK_NB) == 0; }
    void Unlock() {
        if (_fd >= 0) ::flock(_fd, LOCK_UN);
    }

private:
    int _fd = -1;
};

// Moves a repeating notification to its next time still ahead: delivered once, however long the
// machine was away. False when that time is beyond the calendar.
bool Reschedule(PendingNotification& n, Engine::DateTime now) {
    try {
        const int64_t step = Engine::TimeSpan(0, 0, 0, n.repeatSeconds).Ticks();
        const int64_t behind = (now - n.fireTime).Ticks();
        n.fireTime = n.fireTime + Engine::TimeSpan((behind / step + 1) * step);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A delivery the server never answered goes back to the pending list, a few times at most.
void TryAgain(StoreData& data, const DeliveredNotification& d, Engine::DateTime now) {
    if (d.attempt + 1 >= Limits::kDeliveryAttempts || data.pending.size() >= Limits::kPending) {
        Engine::Log::Write("Notification #" + std::to_string(d.id) +
                           " was not delivered: the notification server did not answer");
        return;
    }
    PendingNotification p;
    p.id = data.AllocateId();
    p.channel = d.channel;
    p.title = d.title;
    p.text = d.text;
    p.fireTime = now;
    p.bigText = d.bigText;
    p.attempt = d.attempt + 1;
    data.pending.push_back(std::move(p));
}

auto Entry(int id, Engine::DateTime at) {
    return [id, at](const DeliveredNotification& e) { return !e.confirmed && e.id == id && e.deliveredAt == at; };
}
}  // namespace

void Notifier::Apply(StoreData& data, const LateAnswer& a, std::vector<DeliveredNotification>& close,
                     Engine::DateTime now) {
    const auto t = _tickets.find(a.ticket);
    if (t == _tickets.end()) return;
    const auto match = Entry(t->second.first, t->second.second);
    _tickets.erase(t);
    if (auto d = std::find_if(data.delivered.begin(), data.delivered.end(), match); d != data.delivered.end()) {
        if (a.shown) {
            d->confirmed = true;
            d->serverId = a.serverId;
            d->session = a.session;
            d->text.clear();
        } else {
            const DeliveredNotification unanswered = *d;
            data.delivered.erase(d);
            TryAgain(data, unanswered, now);
        }
    } else if (auto w = std::find_if(data.withdraw.begin(), data.withdraw.end(), match); w != data.withdraw.end()) {
        // The game withdrew it while the server had not answered: close it now that its id is known.
        if (a.shown) {
            DeliveredNotification shown = *w;
            shown.serverId = a.serverId;
            shown.session = a.session;
            close.push_back(shown);
        }
        data.withdraw.erase(w);
    }
}

void Notifier::Recover(Engine::DateTime now) {
    _store.Modify([&](StoreData& data) {
        bool changed = !data.withdraw.empty();
        // Their helper has gone with the answers: nothing is known of what the server showed.
        data.withdraw.clear();
        std::vector<DeliveredNotification> unanswered;
        std::erase_if(data.delivered, [&](const DeliveredNotification& d) {
            if (d.confirmed) return false;
            unanswered.push_back(d);
            return true;
        });
        for (const auto& d : unanswered) TryAgain(data, d, now);
        return changed || !unanswered.empty();
    });
}

Notifier::Pass Notifier::Run(Engine::DateTime now) {
    // Whole seconds, as the store keeps times: a delivery is found again by its id and time.
    now = Engine::DateTime::FromTicks(now.Ticks() - now.Ticks() % Engine::TimeSpan::TicksPerSecond);
    Pass pass;
    // Kept until the store has taken them, should it be out of reach this time.
    for (auto& a : _delivery.CollectLate()) _answers.push_back(a);
    const std::vector<LateAnswer>& late = _answers;
    std::vector<DeliveredNotification> close;
    std::vector<PendingNotification> claimed;
    pass.ok = _store.Modify([&](StoreData& data) {
        bool changed = !late.empty();
        for (const auto& a : late) Apply(data, a, close, now);
        pass.front = _store.FrontHeld();
        for (auto it = data.pending.begin(); !pass.front && it != data.pending.end();) {
            if (it->fireTime > now) {
                ++it;
                continue;
            }
            // The list of what is on display stays bounded: the oldest notification makes room.
            if (data.delivered.size() >= Limits::kDelivered) {
                auto oldest = std::find_if(data.delivered.begin(), data.delivered.end(),
                                           [](const DeliveredNotification& d) { return d.confirmed; });
                if (oldest == data.delivered.end()) break;  // all still waiting for the server
                close.push_back(*oldest);
                data.delivered.erase(oldest);
            }
            claimed.push_back(*it);
            DeliveredNotification d;
            d.id = it->id;
            d.title = it->title;
            d.deliveredAt = now;
            d.confirmed = false;
            d.text = it->text;
            d.channel = it->channel;
            d.bigText = it->bigText;
            d.attempt = it->attempt;
            data.delivered.push_back(std::move(d));
            changed = true;
            if (it->repeatSeconds <= 0 || !Reschedule(*it, now)) {
                it = data.pending.erase(it);
                continue;
            }
            it->attempt = 0;
            ++it;
        }
        for (const auto& p : data.pending)
            if (!pass.next || p.fireTime < *pass.next) pass.next = p.fireTime;
        if (_autostart && data.pending.empty()) Autostart::Remove(_store.DataDir());
        return changed;
    });
    if (!pass.ok) return pass;
    _answers.clear();

    if (!close.empty()) _delivery.Withdraw(close, now);
    if (claimed.empty()) return pass;
    std::vector<DeliveryResult> results;
    for (const auto& n : claimed) results.push_back(_delivery.Deliver(n, now));

    std::vector<DeliveredNotification> closeNow;
    auto record = [&](StoreData& data) {
        closeNow.clear();
        for (size_t i = 0; i < claimed.size(); ++i) {
            const DeliveryResult& r = results[i];
            const auto match = Entry(claimed[i].id, now);
            if (r.kind == DeliveryResult::Kind::Waiting) {
                _tickets[r.ticket] = {claimed[i].id, now};
                continue;
            }
            const bool shown = r.kind == DeliveryResult::Kind::Shown;
            if (auto d = std::find_if(data.delivered.begin(), data.delivered.end(), match); d != data.delivered.end()) {
                d->confirmed = true;
                d->serverId = shown ? r.serverId : 0;
                d->session = shown ? r.session : "";
                d->text.clear();
            } else if (auto w = std::find_if(data.withdraw.begin(), data.withdraw.end(), match);
                       w != data.withdraw.end()) {
                // Withdrawn by the game while it was on its way: it goes again at once.
                if (shown) {
                    DeliveredNotification s = *w;
                    s.serverId = r.serverId;
                    s.session = r.session;
                    closeNow.push_back(s);
                }
                data.withdraw.erase(w);
            }
        }
        return true;
    };
    // The answers must reach the store: a lost one would leave the notification unknown.
    bool recorded = false;
    for (int attempt = 0; attempt < 3 && !recorded; ++attempt) recorded = _store.Modify(record);
    if (!closeNow.empty()) _delivery.Withdraw(closeNow, now);
    return pass;
}

int RunNotifier(const NotifierOptions& options) {
    if (!options.clock || !options.sleep) return 2;
    HelperLock lock(options.dataDir);
    for (int attempt = 1; !lock.TryLock(); ++attempt) {
        if (attempt >= options.lockAttempts) return 0;  // another helper serves this directory
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    NotificationStore store(options.dataDir);
    Delivery delivery(options.dataDir, options.backend, options.timeouts);
    Notifier notifier(store, delivery, options.autostart);
    notifier.Recover(options.clock->Now());
    int failures = 0;
    for (;;) {
        const Engine::DateTime now = options.clock->Now();
        const Notifier::Pass pass = notifier.Run(now);
        if (!pass.ok) {
            // The directory went away or another process keeps the store: nothing left to serve.
            if (++failures >= 5) {
                Engine::Log::Write("Notifier stopped: the store in " + options.dataDir + " cannot be used");
                return 1;
            }
            options.sleep(std::min(options.pollSeconds, 1.0));
            continue;
        }
        failures = 0;
        if (delivery.Outstanding() > 0) {
            // The server's answers are waited for in real time, whatever the clock says.
            delivery.AwaitLate(std::min(options.pollSeconds, 0.2));
            continue;
        }
        if (!pass.next || pass.front) {
            lock.Unlock();
            // The game may have gone away again or scheduled more while we were deciding to
            // leave: a new helper it started found the lock taken and left the work to us.
            bool again = false;
            store.Modify([&](StoreData& data) {
                again = !data.pending.empty() && !store.FrontHeld();
                if (options.autostart && data.pending.empty()) Autostart::Remove(options.dataDir);
                return false;
            });
            if (!again || !lock.TryLock()) return 0;
            continue;
        }
        const double wait = std::clamp((*pass.next - now).TotalSeconds(), 0.0, options.pollSeconds);
        options.sleep(std::max(wait, 0.001));
    }
}

bool NotifierRunning(const std::string& dataDir) {
    const int fd = ::open(HelperLockPath(dataDir).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return false;
    // Shared probe: it cannot keep a starting helper from its exclusive lock for long.
    const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    return !free;
}

}  // namespace Velmora::Platform::Notifications
