// The desktop notification scheduler and the start of its helper.
#include "platform/notifications/DesktopNotifications.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "engine/Log.h"
#include "engine/ServiceSettings.h"
#include "platform/desktop/Spawn.h"
#include "platform/notifications/Autostart.h"
#include "platform/notifications/Notifier.h"


#ifndef VELMORA_INSTALL_HELPER_RELATIVE
#define VELMORA_INSTALL_HELPER_RELATIVE "../libexec/velmora"
#endif

namespace Velmora::Platform::Notifications {
namespace {
// The game's waits for the store are short: the helper holds it only for moments.
constexpr std::chrono::milliseconds kGameLockWait{500};
// How long the service's thread leaves a burst of requests to complete before it takes them.
constexpr std::chrono::milliseconds kGather{5};
// Ids set aside in the store for the game's next notifications: a pause schedules a few, but
// a game that pauses faster than the disk writes takes more before the next write lands.
constexpr size_t kReserve = 64;
constexpr size_t kMaxReserve = 1024;

bool IdInUse(const StoreData& data, int id) {
    auto has = [id](const auto& list) {
        return std::any_of(list.begin(), list.end(), [id](const auto& e) { return e.id == id; });
    };
    return has(data.pending) || has(data.delivered) || has(data.withdraw);
}

Engine::DateTime Now() {
    return Engine::Runtime::HasCurrent() ? Engine::Runtime::Current().Clock().Now() : Engine::SystemClock().Now();
}

std::string Number(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}
}  // namespace

std::shared_ptr<DesktopNotificationService> DesktopNotificationService::Install(Engine::Runtime& rt,
                                                                                 const std::string& dataDir,
                                                                                 bool startHelper) {
    auto service = std::make_shared<DesktopNotificationService>(dataDir, startHelper);
    rt.SetService<Engine::NotificationService>(service);
    return service;
}

DesktopNotificationService::DesktopNotificationService(std::string dataDir, bool startHelper)
    : _store(std::move(dataDir)), _startHelper(startHelper) {
    _store.SetLockWait(kGameLockWait);
}

DesktopNotificationService::~DesktopNotificationService() {
    {
        std::lock_guard lock(_mutex);
        _stop = true;
    }
    _changed.notify_all();
    // The thread finishes the queue first: what the game scheduled at its quit reaches the disk.
    if (_worker.joinable()) _worker.join();
}

DeliveryTimeouts DesktopNotificationService::Timeouts() const {
    DeliveryTimeouts t;
    t.answerMs = static_cast<int>(std::clamp(Engine::ServiceSettings::GetNumber(kAnswerKey, t.answerMs), 50.0, 10000.0));
    return t;
}

uint64_t DesktopNotificationService::Enqueue(Request request) {
    request.seq = _nextSeq++;
    if (request.kind == Request::Kind::Background) ++_backgrounds;
    _queue.push_back(std::move(request));
    if (!_worker.joinable()) _worker = std::thread([this] { Work(); });
    _changed.notify_all();
    return _nextSeq - 1;
}

void DesktopNotificationService::RegisterChannel(const Engine::NotificationChannel& channel) {
    if (!ValidChannelId(channel.id) || channel.name.size() > Limits::kTitle ||
        channel.description.size() > Limits::kTitle || channel.importance < 0 || channel.importance > 5) {
        Engine::Log::Write("Notification channel refused: " + channel.id);
        return;
    }
    Request r;
    r.kind = Request::Kind::Channel;
    r.channel = channel;
    std::lock_guard lock(_mutex);
    Enqueue(std::move(r));
}

int DesktopNotificationService::SendNotification(const Engine::Notification& n, const std::string& channelId) {
    Request r;
    r.kind = Request::Kind::Send;
    PendingNotification& p = r.notification;
    p.channel = channelId;
    p.title = n.title;
    p.text = n.text;
    p.fireTime = n.fireTime;
    p.bigText = n.bigTextStyle;
    if (n.repeatInterval > Engine::TimeSpan::Zero())
        p.repeatSeconds = std::max<int64_t>(1, n.repeatInterval.Ticks() / Engine::TimeSpan::TicksPerSecond);
    if (const std::string why = CheckPending(p); !why.empty()) {
        Engine::Log::Write("Notification refused (" + why + "): " + n.title);
        return 0;
    }
    std::unique_lock lock(_mutex);
    ++_pendingGuess;
    if (!_ids.empty() && _pendingGuess <= Limits::kPending) {
        p.id = _ids.front();
        _ids.pop_front();
        const int id = p.id;
        Enqueue(std::move(r));
        return id;
    }
    // The service's thread gives the id at its write (and decides on a store that may be full).
    r.waited = true;
    const uint64_t seq = Enqueue(std::move(r));
    ++_waiters;
    _changed.notify_all();
    _changed.wait(lock, [&] { return _doneSeq >= seq; });
    --_waiters;
    const auto given = _given.find(seq);
    const int id = given == _given.end() ? 0 : given->second;
    if (given != _given.end()) _given.erase(given);
    return id;
}

void DesktopNotificationService::CancelAllDisplayedNotifications() {
    Request r;
    r.kind = Request::Kind::ClearDisplayed;
    // The settings and the clock are read here, on the game's thread.
    r.backend = ParseBackend(Engine::ServiceSettings::Get(kBackendKey, "auto"));
    r.timeouts = Timeouts();
    r.now = Now();
    std::lock_guard lock(_mutex);
    Enqueue(std::move(r));
}

void DesktopNotificationService::CancelAllScheduledNotifications() {
    Request r;
    r.kind = Request::Kind::CancelScheduled;
    std::lock_guard lock(_mutex);
    _pendingGuess = 0;
    Enqueue(std::move(r));
}

void DesktopNotificationService::OnBackground() {
    Request r;
    r.kind = Request::Kind::Background;
    if (_startHelper || Engine::ServiceSettings::GetBool(kHeadlessHelperKey)) r.helper = HelperCommand();
    std::lock_guard lock(_mutex);
    Enqueue(std::move(r));
}

void DesktopNotificationService::Work() {
    std::unique_lock lock(_mutex);
    for (;;) {
        _changed.wait(lock, [this] { return _stop || !_queue.empty(); });
        if (_queue.empty()) return;
        // Requests made together make one batch: a moment is left for the rest of a burst,
        // unless a hand-over has ended it or someone waits for it. Whatever came meanwhile
        // (several pauses while a write was slow) joins the same batch.
        _changed.wait_for(lock, kGather, [this] { return _stop || _waiters > 0 || _backgrounds > 0; });
        _working = true;
        std::vector<Request> batch(std::make_move_iterator(_queue.begin()), std::make_move_iterator(_queue.end()));
        _queue.clear();
        _backgrounds = 0;
        const size_t onHand = _ids.size();
        lock.unlock();
        Outcome out = Apply(batch, onHand);
        lock.lock();
        _ids.insert(_ids.end(), out.reserved.begin(), out.reserved.end());
        if (out.read) _storedPending = out.storedPending;
        size_t guess = _storedPending;
        for (const Request& r : _queue) {
            if (r.kind == Request::Kind::CancelScheduled) guess = 0;
            else if (r.kind == Request::Kind::Send) ++guess;
        }
        _pendingGuess = guess;
        for (const auto& [seq, id] : out.given) _given[seq] = id;
        _doneSeq = batch.back().seq;
        _changed.notify_all();
        // What waits for the notification server or starts a process comes after the store is
        // released and the game's waiting call has its answer.
        if (!out.closes.empty() || out.helper) {
            lock.unlock();
            for (const auto& [request, list] : out.closes) {
                Delivery delivery(_store.DataDir(), request->backend, request->timeouts);
                delivery.Withdraw(list, request->now);
            }
            if (out.helper) StartHelper(*out.helper);
            lock.lock();
        }
        _working = false;
        _changed.notify_all();
    }
}

DesktopNotificationService::Outcome DesktopNotificationService::Apply(std::vector<Request>& batch, size_t idsOnHand) {
    using Kind = Request::Kind;
    const std::string& dir = _store.DataDir();
    Outcome out;
    std::vector<const Request*> sends;  // the ones stored, if the write succeeds
    std::vector<std::pair<const Request*, std::vector<DeliveredNotification>>> closes;
    const Request* handOver = nullptr;  // the last hand-over, when no resume came after it
    bool ran = false;
    size_t pendingAfter = 0;
    // The claim to be in front is taken and given up under the store's lock, where every helper
    // looks at it: only its state at the end of the batch is ever seen.
    auto front = [&](const Request& r) {
        if (r.kind == Kind::ClearDisplayed || r.kind == Kind::CancelScheduled) {
            _store.HoldFront();
            handOver = nullptr;
        } else if (r.kind == Kind::Background) {
            _store.ReleaseFront();
            handOver = &r;
        }
    };
    const bool ok = _store.Modify([&](StoreData& data) {
        ran = true;
        out.storedPending = data.pending.size();  // what stays should the write fail
        bool changed = false;
        size_t sent = 0;
        for (Request& r : batch) {
            front(r);
            switch (r.kind) {
            case Kind::Channel: {
                const Engine::NotificationChannel& c = r.channel;
                const auto it = data.channels.find(c.id);
                if (it == data.channels.end() && data.channels.size() >= Limits::kChannels) {
                    Engine::Log::Write("Notification channel not registered (" + std::to_string(Limits::kChannels) +
                                       " channels already): " + c.id);
                    break;
                }
                if (it != data.channels.end() && it->second.name == c.name &&
                    it->second.description == c.description && it->second.importance == c.importance)
                    break;
                data.channels[c.id] = {c.name, c.description, c.importance};
                changed = true;
                break;
            }
            case Kind::Send: {
                PendingNotification& p = r.notification;
                ++sent;
                if (data.pending.size() >= Limits::kPending) {
                    Engine::Log::Write("Notification not scheduled (" + std::to_string(Limits::kPending) +
                                       " pending already): " + p.title);
                    break;
                }
                if (p.id == 0) {
                    p.id = data.AllocateId();
                } else if (IdInUse(data, p.id)) {
                    // Only a store emptied or replaced behind the game's back gets here: two
                    // entries with one id would make the whole file unreadable.
                    const int taken = p.id;
                    p.id = data.AllocateId();
                    Engine::Log::Write("Notification id #" + std::to_string(taken) + " was taken in the store; " +
                                       p.title + " is #" + std::to_string(p.id));
                }
                data.pending.push_back(p);
                sends.push_back(&r);
                changed = true;
                break;
            }
            case Kind::ClearDisplayed: {
                // Nothing more reaches the desktop while the game is in front (taken above).
                if (data.delivered.empty()) break;
                const bool helperRunning = NotifierRunning(dir);
                std::vector<DeliveredNotification> close;
                for (auto& d : data.delivered) {
                    if (d.confirmed) close.push_back(std::move(d));
                    // Its helper closes it when the server's answer comes; without one it is gone.
                    else if (helperRunning && data.withdraw.size() < Limits::kDelivered)
                        data.withdraw.push_back(std::move(d));
                }
                data.delivered.clear();
                if (!close.empty()) closes.emplace_back(&r, std::move(close));
                changed = true;
                break;
            }
            case Kind::CancelScheduled:
                // A running helper sees the empty store, or the game in front, within its poll
                // interval and exits.
                Autostart::Remove(dir);
                if (data.pending.empty()) break;
                data.pending.clear();
                changed = true;
                break;
            case Kind::Background:
                if (data.pending.empty()) Autostart::Remove(dir);
                else if (!r.helper.empty()) Autostart::Install(dir, r.helper);
                break;
            }
        }
        // The ids the next notifications get ride on this write: enough for what comes while
        // this write and the next are under way, should the game schedule faster than the disk
        // writes. The first batch of a run writes for them, so that a pause has them at hand.
        const size_t want = std::clamp(4 * sent, kReserve, kMaxReserve);
        if (idsOnHand < want && (changed || idsOnHand == 0)) {
            out.reserved = data.AllocateIds(want - idsOnHand);
            changed = true;
        }
        pendingAfter = data.pending.size();
        return changed;
    });
    out.read = ran;
    if (ok) {
        out.storedPending = pendingAfter;
    } else {
        // Nothing of the batch is on disk (the lock's or the write's line says why), but the
        // claim to be in front still follows the game.
        out.reserved.clear();
        if (!ran) {
            handOver = nullptr;
            for (const Request& r : batch) front(r);
        }
    }
    for (const Request& r : batch) {
        if (r.kind != Kind::Send) continue;
        const bool inWrite = std::find(sends.begin(), sends.end(), &r) != sends.end();
        if (!ok && (inWrite || !ran)) Engine::Log::Write("Notification not scheduled: " + r.notification.title);
        if (r.waited) out.given.emplace_back(r.seq, ok && inWrite ? r.notification.id : 0);
    }
    out.closes = std::move(closes);
    // The helper starts once what it is to deliver is on disk; a pause that a resume followed
    // within the batch has nothing to hand over.
    if (ok && handOver && pendingAfter > 0 && !handOver->helper.empty()) out.helper = &handOver->helper;
    return out;
}

size_t DesktopNotificationService::Outstanding() const {
    std::lock_guard lock(_mutex);
    // Zero exactly when WaitIdle would return at once.
    return _queue.size() + (_working ? 1 : 0);
}

bool DesktopNotificationService::Flush(double timeoutSeconds) {
    return WaitIdle(std::chrono::milliseconds(static_cast<int64_t>(std::max(0.0, timeoutSeconds) * 1000)));
}

void DesktopNotificationService::Shutdown() { WaitIdle(std::chrono::seconds(30)); }

bool DesktopNotificationService::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(_mutex);
    ++_waiters;  // no moment left for more requests: the caller wants these done
    _changed.notify_all();
    const bool done = _changed.wait_for(lock, timeout, [this] { return _queue.empty() && !_working; });
    --_waiters;
    return done;
}

std::string DesktopNotificationService::HelperPath() {
    if (const char* env = std::getenv(kHelperEnv); env && env[0] == '/') return env;
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return kHelperName;
    // Installed, the helper has a folder of its own (libexec/velmora beside games/); in the build
    // tree it sits beside the game.
    const auto installed = (self.parent_path() / VELMORA_INSTALL_HELPER_RELATIVE / kHelperName).lexically_normal();
    if (::access(installed.c_str(), X_OK) == 0) return installed.string();
    return (self.parent_path() / kHelperName).string();
}

std::vector<std::string> DesktopNotificationService::HelperCommand() const {
    const std::string backend = BackendName(ParseBackend(Engine::ServiceSettings::Get(kBackendKey, "auto")));
    std::vector<std::string> command = {HelperPath(), "--data-dir", _store.DataDir(), "--backend", backend};
    // Without the setting the helper sleeps until the next fire time (it wakes when the store
    // changes or the clock is set); with it, never longer than that.
    if (!Engine::ServiceSettings::Get(kPollKey).empty()) {
        const double poll = std::clamp(Engine::ServiceSettings::GetNumber(kPollKey, 60), 0.05, 60.0);
        command.insert(command.end(), {"--poll", Number(poll)});
    }
    command.insert(command.end(), {"--answer-ms", std::to_string(Timeouts().answerMs), "--autostart"});
    return command;
}

void DesktopNotificationService::StartHelper(const std::vector<std::string>& args) {
    const std::string& path = args.front();
    ++_helperStarts;
    if (::access(path.c_str(), X_OK) != 0) {
        Engine::Log::Write("Notification helper not found: " + path + "; nothing is delivered while the game is closed");
        return;
    }
    // Arguments go straight to the helper (no shell sees the paths); it holds nothing of the
    // game's open, and outlives the game in its own session.
    const pid_t pid = Desktop::SpawnDetached(args);
    if (pid == 0) {
        Engine::Log::Write("Cannot start the notification helper " + path);
        return;
    }
    _lastHelperPid = pid;
    Engine::Log::Write("Notification helper " + path + " started (process " + std::to_string(pid) + ")");
}

}  // namespace Velmora::Platform::Notifications
