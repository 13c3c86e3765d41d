// The desktop notification scheduler: the game's side. Notifications wait in the store on disk;
// when the game goes to the background or quits it starts the notifier helper (see Notifier.h),
// which delivers them when due, also after the game has closed and after a restart of the
// machine (Autostart.h).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/Runtime.h"
#include "engine/services/Notifications.h"
#include "platform/notifications/Delivery.h"
#include "platform/notifications/NotificationStore.h"

namespace Velmora::Platform::Notifications {

// Service settings (Engine::ServiceSettings):
inline constexpr const char* kBackendKey = "notifications.backend";      // "auto" (default) or "log"
inline constexpr const char* kPollKey = "notifications.poll_seconds";    // the helper's longest sleep (unset: none)
inline constexpr const char* kAnswerKey = "notifications.answer_ms";     // wait for the server's answer
// Headless runs start the helper too (on|off; off by default, since their clock is the script's).
inline constexpr const char* kHeadlessHelperKey = "notifications.headless_helper";
// The helper's path is never a setting (services.json lives in the data directory): it is the
// environment's VELMORA_NOTIFIER, else the helper found from the game's executable (HelperPath).
inline constexpr const char* kHelperEnv = "VELMORA_NOTIFIER";
inline constexpr const char* kHelperName = "velmora-notifier";

// Every request of the game is handed to the service's own thread, which applies them to the
// store in the order they came: the game's thread never waits for the disk, the store's lock or
// the notification server. Requests that come together (a resume's clear and cancel; a pause's
// notifications and the hand-over that ends it; whatever came while a write was slow) make one
// change of the store: one read, one durable write. Failures there are logged as they happen.
class DesktopNotificationService final : public Engine::NotificationService {
public:
    // The owner of the runtime's lifecycle (the app's session) adds the service to its list, so
    // that the store is handed over to the helper at every pause and at the quit (OnBackground).
    // The helper is started when startHelper is set; without it (headless runs, which keep a clock of their own that
    // the helper, on the machine's clock, would not follow) only while the setting
    // notifications.headless_helper is on, looked up at each hand-over, so that the driver's
    // `set` takes effect at the next pause.
    static std::shared_ptr<DesktopNotificationService> Install(Engine::Runtime& rt, const std::string& dataDir,
                                                               bool startHelper = true);
    explicit DesktopNotificationService(std::string dataDir, bool startHelper = false);
    // Finishes everything handed over (store changes, the helper's start, withdrawals, each
    // bounded by the lock wait or the answer time-out) before it goes.
    ~DesktopNotificationService() override;

    void RegisterChannel(const Engine::NotificationChannel& channel) override;
    // The identifier is one the store has set aside for this game (ids are also given by the
    // helper, which re-schedules deliveries the server never answered), so it is returned at
    // once and the notification written with the next batch; should that batch fail, the log
    // says so. Without one at hand (before the run's first batch is written, a burst of many)
    // or with the store seemingly full, the call waits for the service's thread as it waited for
    // the store before. 0, with a log line, when it is refused.
    int SendNotification(const Engine::Notification& notification, const std::string& channelId) override;
    // Takes what is on display out of the store and closes it on the service's thread. From
    // here until the game goes away again, no helper delivers anything.
    void CancelAllDisplayedNotifications() override;
    void CancelAllScheduledNotifications() override;

    const char* ServiceName() const override { return "notifications"; }
    // The game has gone to the background or is quitting: helpers may deliver again; the helper
    // is started (and the login entry written) when something is pending, once what the game
    // scheduled before is on disk.
    void OnBackground() override;
    // The requests queued for the service's thread, and one more while it works on a batch.
    size_t Outstanding() const override;
    // WaitIdle for up to timeoutSeconds (the service runs no answers on the main thread).
    bool Flush(double timeoutSeconds) override;
    // At the quit: the quit's notifications and the helper's start are done before the log's
    // last flush (30 s at most; the destructor waits for the rest).
    void Shutdown() override;
    // How often the helper was started in this run, and the process id of the last one (0: none).
    int HelperStarts() const { return _helperStarts; }
    int LastHelperPid() const { return _lastHelperPid; }
    // The helper's path: $VELMORA_NOTIFIER when it is absolute, else velmora-notifier in the
    // installed helper folder found from the running executable's (../libexec/velmora from
    // games/), else beside the executable (the build tree).
    static std::string HelperPath();
    // The helper's command line, as started and as written to the login entry.
    std::vector<std::string> HelperCommand() const;
    // Waits up to timeout for everything handed to the service's thread so far; true when done.
    bool WaitIdle(std::chrono::milliseconds timeout);

    const NotificationStore& Store() const { return _store; }
    std::string LogPath() const { return _store.DataDir() + "/notifications.log"; }

private:
    // One request of the game; what it needs of the settings and the clock is read on the
    // game's thread when it is made.
    struct Request {
        enum class Kind { Channel, Send, ClearDisplayed, CancelScheduled, Background };
        Kind kind = Kind::Send;
        uint64_t seq = 0;
        Engine::NotificationChannel channel;  // Channel
        PendingNotification notification;     // Send; id 0: given at the write
        bool waited = false;                  // Send: the caller waits for the id
        Backend backend = Backend::Auto;      // ClearDisplayed: how the withdrawals are made
        DeliveryTimeouts timeouts;
        Engine::DateTime now;
        std::vector<std::string> helper;      // Background: the helper's command; empty: none started
    };
    // What a batch leaves: answers for the game's thread, and the work that follows the write.
    struct Outcome {
        bool read = false;                    // the store was had: storedPending is known
        size_t storedPending = 0;
        std::vector<int> reserved;            // ids newly set aside, on disk
        std::vector<std::pair<uint64_t, int>> given;  // waited-for sends: seq -> id (0: not stored)
        // Left for after the store is released: withdrawals from the desktop, the helper's start.
        std::vector<std::pair<const Request*, std::vector<DeliveredNotification>>> closes;
        const std::vector<std::string>* helper = nullptr;
    };

    uint64_t Enqueue(Request request);
    void Work();
    Outcome Apply(std::vector<Request>& batch, size_t idsOnHand);
    void StartHelper(const std::vector<std::string>& command);
    DeliveryTimeouts Timeouts() const;

    NotificationStore _store;
    bool _startHelper;
    std::atomic<int> _helperStarts{0};
    std::atomic<int> _lastHelperPid{0};

    // Everything below is guarded by _mutex.
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<Request> _queue;
    uint64_t _nextSeq = 1;
    uint64_t _doneSeq = 0;                 // every request up to this one is applied
    size_t _backgrounds = 0;               // hand-overs in _queue: each ends a burst
    int _waiters = 0;                      // callers waiting: the batch starts at once
    std::deque<int> _ids;                  // set aside in the store for this game, not yet given
    size_t _storedPending = 0;             // pending in the store after the last batch that read it
    size_t _pendingGuess = 0;              // that, with what is queued since
    std::map<uint64_t, int> _given;
    bool _working = false;
    bool _stop = false;
    std::thread _worker;
};

}  // namespace Velmora::Platform::Notifications
