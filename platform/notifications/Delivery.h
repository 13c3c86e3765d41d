// Puts notifications on the desktop (freedesktop notifications over D-Bus), or, where the machine
// has no notification service, writes them to notifications.log. Every call to the server has a
// time-out; none is made under the store's lock, and the game makes them on a thread of its own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Time.h"
#include "platform/notifications/NotificationStore.h"

namespace Velmora::Platform::Notifications {

enum class Backend {
    Auto,  // the desktop's service when a D-Bus session is there, else the log file
    Log,   // the log file only (tests, CI)
};
Backend ParseBackend(const std::string& name);
const char* BackendName(Backend b);

struct DeliveryTimeouts {
    int answerMs = 2000;  // how long a call waits for the server
    int lateMs = 30000;   // how long an unanswered delivery's answer is still taken
};

struct DeliveryResult {
    enum class Kind {
        Shown,    // on the desktop: serverId and session are set
        Logged,   // no notification server: the log line is the delivery
        Refused,  // the server answered with an error
        Waiting,  // no answer within answerMs: the answer comes through CollectLate
    };
    Kind kind = Kind::Logged;
    uint32_t serverId = 0;
    std::string session;
    uint64_t ticket = 0;  // Waiting: the key of its late answer
};

struct LateAnswer {
    uint64_t ticket = 0;
    bool shown = false;  // false: the server never answered, or refused
    uint32_t serverId = 0;
    std::string session;
};

class Delivery {
public:
    Delivery(std::string dataDir, Backend backend, DeliveryTimeouts timeouts = {});
    ~Delivery();
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

    // Shows the notification and writes one line to notifications.log.
    DeliveryResult Deliver(const PendingNotification& n, Engine::DateTime now);
    // The answers that came late, waiting up to waitSeconds for the first when none has.
    std::vector<LateAnswer> CollectLate(double waitSeconds = 0);
    // Waits up to waitSeconds for a late answer, leaving it for CollectLate.
    void AwaitLate(double waitSeconds);
    // Deliveries still waiting for the server's answer.
    size_t Outstanding() const { return _late.size(); }
    // Closes the notifications that the present server session gave; those from an earlier
    // session are dropped, never closed (their ids may now be another program's). One wait
    // serves all the closes.
    void Withdraw(const std::vector<DeliveredNotification>& list, Engine::DateTime now);
    // The present server session ("<bus id> <owner>"), empty when there is none.
    std::string CurrentSession();

    const std::string& LogPath() const { return _logPath; }
    bool UsesDesktop() const { return _desktop; }
    void AppendLog(const std::string& line) const;

private:
    struct Bus;
    struct Call;
    std::string Owner(bool start);
    bool AnyAnswered() const;
    std::string _logPath;
    DeliveryTimeouts _timeouts;
    bool _desktop = false;
    std::unique_ptr<Bus> _bus;
    uint64_t _nextTicket = 1;
    struct LateCall {
        std::shared_ptr<Call> call;
        std::string session;
    };
    std::map<uint64_t, LateCall> _late;
};

}  // namespace Velmora::Platform::Notifications
