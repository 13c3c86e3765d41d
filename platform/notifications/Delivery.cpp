// Delivery over D-Bus (GDBus, with a time-out on every call), with the log file as the fallback.
#include "platform/notifications/Delivery.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <functional>

#include "engine/Log.h"

namespace Velmora::Platform::Notifications {
namespace {
// One string in two roles: the well-known name whose owner Owner looks up, and the interface that
// Notify and CloseNotification are called on.
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr size_t kLogBytes = 1 << 20;  // then the log moves to notifications.log.old

// The session bus's address, without ever starting a bus (as an X11 auto-launch would).
std::string SessionBusAddress() {
    // A set, non-empty variable wins without a check. The runtime directory's socket is only
    // looked for when it is unset or empty, and an empty result keeps Delivery on the log file.
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
        struct stat st {};
        const std::string bus = std::string(run) + "/bus";
        if (::stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + bus;
    }
    return {};
}

// Log lines stay one line each, whatever the texts hold.
std::string OneLine(std::string s) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there, compare
    // below 0x20, and every UTF-8 letter outside ASCII would turn into spaces.
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return s;
}

std::string Escaped(const std::string& s) {
    gchar* e = g_markup_escape_text(s.c_str(), static_cast<gssize>(s.size()));
    std::string out = e;
    g_free(e);
    return out;
}
}  // namespace

// Only the exact text "log" selects the log file; an empty or unknown name, or "LOG", gives Auto.
Backend ParseBackend(const std::string& name) { return name == "log" ? Backend::Log : Backend::Auto; }
const char* BackendName(Backend b) { return b == Backend::Log ? "log" : "auto"; }

// One asynchronous operation, shared by the code that waits and the GDBus callback that fills it
// in. Once done is set, either the result or error is there. Whatever is still held is released
// with the last reference.
struct Delivery::Call {
    bool done = false;
    GVariant* reply = nullptr;
    GError* error = nullptr;
    GDBusConnection* connection = nullptr;  // for a connection being made
    ~Call() {
        if (reply) g_variant_unref(reply);
        if (error) g_error_free(error);
        if (connection) g_object_unref(connection);
    }
    std::string Error() const { return error ? error->message : "no answer"; }
};

// A private connection to the session bus, with its own main context: answers are taken only
// where this object waits for them.
struct Delivery::Bus {
    GMainContext* context = g_main_context_new();
    GCancellable* cancel = g_cancellable_new();
    GDBusConnection* connection = nullptr;
    std::string id;  // the bus's own identifier: a new bus gives its clients' names anew
    // Calls begun and not yet pruned. The destructor waits for this list to empty, so that
    // callbacks still due can run and free their holders.
    std::vector<std::shared_ptr<Call>> inflight;

    ~Bus() {
        // Cancelling makes the open calls finish with an error, but their callbacks run only while
        // the context is iterated, hence the wait of up to 1000 ms before the connection and
        // context go.
        g_cancellable_cancel(cancel);
        Wait([this] { return Prune(), inflight.empty(); }, 1000);
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        g_object_unref(cancel);
        g_main_context_unref(context);
    }

    // Drops only this list's reference: a finished call that _late or a waiting caller still holds
    // keeps its reply.
    void Prune() {
        std::erase_if(inflight, [](const std::shared_ptr<Call>& c) { return c->done; });
    }

    // Runs the context until done() or ms have passed; true when done.
    bool Wait(const std::function<bool()>& done, int ms) {
        g_main_context_push_thread_default(context);
        bool expired = false;
        // A negative time must not reach the cast: -1 would become 4294967295 ms, nearly 50 days.
        // Zero still gives the context a turn before the wait ends.
        GSource* timer = g_timeout_source_new(static_cast<guint>(std::max(ms, 0)));
        g_source_set_callback(
            timer, [](gpointer flag) { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; }, &expired, nullptr);
        // The timer has to sit on this context, because the loop below blocks in it and a timer on
        // the default context would not wake it.
        g_source_attach(timer, context);
        while (!done() && !expired) g_main_context_iteration(context, TRUE);
        // The source points at expired on this stack frame, so it must be gone before returning
        // even when it has not fired.
        g_source_destroy(timer);
        g_source_unref(timer);
        g_main_context_pop_thread_default(context);
        // Asked again rather than derived from expired: an answer handled in the same turn as the
        // timer still counts.
        return done();
    }

    void Drain() {
        g_main_context_push_thread_default(context);
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
    }

    // Runs for a reply, an error, a time-out and a cancellation alike, so the holder that Begin
    // allocated is freed exactly once. The holder goes last, since call is reached through it.
    static void Answered(GObject* source, GAsyncResult* result, gpointer data) {
        auto* holder = static_cast<std::shared_ptr<Call>*>(data);
        Call& call = **holder;
        call.reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &call.error);
        call.done = true;
        delete holder;
    }

    std::shared_ptr<Call> Begin(const std::string& destination, const char* path, const char* interface,
                                const char* method, GVariant* params, const char* replyType, int timeoutMs) {
        auto call = std::make_shared<Call>();
        inflight.push_back(call);
        // GDBus delivers the callback to the context that is the thread's default at the time of
        // the call. Without this push, Wait would iterate a context where the answer never
        // arrives.
        g_main_context_push_thread_default(context);
        g_dbus_connection_call(connection, destination.c_str(), path, interface, method, params,
                               replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                               timeoutMs, cancel, &Bus::Answered, new std::shared_ptr<Call>(call));
        g_main_context_pop_thread_default(context);
        return call;
    }

    // A call to the bus itself, which answers at once unless it is broken.
    std::shared_ptr<Call> Ask(const char* method, GVariant* params, const char* replyType, int timeoutMs) {
        auto call = Begin("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, params,
                          replyType, timeoutMs);
        // The extra 100 ms let GDBus's own time-out arrive first, so the call normally ends with a
        // proper error: for 2000 ms the wait lasts up to 2100.
        Wait([&] { return call->done; }, timeoutMs + 100);
        return call;
    }

    bool Connect(const std::string& address, int timeoutMs) {
        auto call = std::make_shared<Call>();
        inflight.push_back(call);
        g_main_context_push_thread_default(context);
        // Made asynchronously so that Wait can bound it. After a time-out Owner discards this Bus,
        // whose destructor cancels the attempt; a connection that still arrives is released by its
        // Call.
        g_dbus_connection_new_for_address(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, cancel,
            [](GObject*, GAsyncResult* result, gpointer data) {
                auto* holder = static_cast<std::shared_ptr<Call>*>(data);
                Call& c = **holder;
                c.connection = g_dbus_connection_new_for_address_finish(result, &c.error);
                c.done = true;
                delete holder;
            },
            new std::shared_ptr<Call>(call));
        g_main_context_pop_thread_default(context);
        if (!Wait([&] { return call->done; }, timeoutMs) || !call->connection) {
            Engine::Log::Write("Cannot reach the session bus: " + call->Error());
            return false;
        }
        connection = call->connection;
        // Ownership has moved to the Bus; left in place, the pointer would be released a second
        // time by the Call's destructor.
        call->connection = nullptr;
        // With exit-on-close set, losing the bus would end the whole process.
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        auto answer = Ask("GetId", nullptr, "(s)", timeoutMs);
        if (!answer->reply) return false;
        const gchar* busId = nullptr;
        // The format's & lends a string that lives inside the reply, so it is copied into id
        // before answer goes out of scope.
        g_variant_get(answer->reply, "(&s)", &busId);
        id = busId;
        return true;
    }
};

Delivery::Delivery(std::string dataDir, Backend backend, DeliveryTimeouts timeouts)
    : _logPath(std::move(dataDir) + "/notifications.log"), _timeouts(timeouts) {
    // Only says that an address was found, not that a bus answers; Owner connects at first use and
    // clears the flag when that fails.
    _desktop = backend == Backend::Auto && !SessionBusAddress().empty();
}

// Defined here because Bus and Call are incomplete types in the header, and destroying _bus needs
// the full type.
Delivery::~Delivery() = default;

std::string Delivery::Owner(bool start) {
    if (!_desktop) return {};
    if (!_bus) {
        auto bus = std::make_unique<Bus>();
        if (!bus->Connect(SessionBusAddress(), _timeouts.answerMs)) {
            // Logged from now on: a missing bus does not cost a time-out at every delivery.
            _desktop = false;
            return {};
        }
        _bus = std::move(bus);
    }
    // Ask, start the service, ask again; with start false a single question. On an open connection
    // with the default 2000 ms this is three calls of up to 2100 ms each, about 6.3 s at worst.
    for (int round = 0; round < 2; ++round) {
        auto owner = _bus->Ask("GetNameOwner", g_variant_new("(s)", kName), "(s)", _timeouts.answerMs);
        if (owner->reply) {
            const gchar* name = nullptr;
            g_variant_get(owner->reply, "(&s)", &name);
            return name;
        }
        if (!start || round > 0) break;
        // The bus may know how to start a notification server.
        _bus->Ask("StartServiceByName", g_variant_new("(su)", kName, 0u), "(u)", _timeouts.answerMs);
    }
    return {};
}

std::string Delivery::CurrentSession() {
    // Starts no server: a fresh one could not hold any id given earlier. A non-empty owner also
    // implies that _bus is set.
    const std::string owner = Owner(false);
    return owner.empty() ? std::string() : _bus->id + " " + owner;
}

// The result begins as Logged, so without an owner the code falls straight through to the log
// line, which is written for every outcome.
DeliveryResult Delivery::Deliver(const PendingNotification& n, Engine::DateTime now) {
    DeliveryResult result;
    const std::string owner = Owner(true);
    std::string how = "log";
    if (!owner.empty()) {
        result.session = _bus->id + " " + owner;
        // Servers read markup in what they show: the game's texts are shown as they are.
        GVariantBuilder actions, hints;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        // Consumes both builders, left empty for no actions and no hints. The 0u replaces no
        // earlier notification and the -1 leaves the display time to the server.
        GVariant* params = g_variant_new("(susssasa{sv}i)", "Velmora", 0u, "dialog-information",
                                         Escaped(n.title).c_str(), Escaped(n.text).c_str(), &actions, &hints, -1);
        // Sent to the owner itself, so the id surely comes from the session recorded with it.
        auto call = _bus->Begin(owner, kPath, kName, "Notify", params, "(u)", _timeouts.lateMs);
        // Two limits apply: the caller waits answerMs, but the call itself lives for lateMs. With
        // the defaults, an answer after 5 s misses this wait and is still collected later; at 30 s
        // the call ends with an error.
        if (_bus->Wait([&] { return call->done; }, _timeouts.answerMs)) {
            if (call->reply) {
                g_variant_get(call->reply, "(u)", &result.serverId);
                result.kind = DeliveryResult::Kind::Shown;
                how = "desktop " + std::to_string(result.serverId);
            } else {
                result.kind = DeliveryResult::Kind::Refused;
                result.session.clear();
                Engine::Log::Write("Desktop notification failed: " + call->Error());
                how = "desktop refused";
            }
        } else {
            result.kind = DeliveryResult::Kind::Waiting;
            result.ticket = _nextTicket++;
            // The session is kept beside the call, so a late id is filed under the server that was
            // asked, even if another one has taken over since.
            _late[result.ticket] = {call, result.session};
            how = "desktop, no answer yet";
        }
    }
    AppendLog(now.ToIsoString() + " delivered #" + std::to_string(n.id) + " [" + OneLine(n.channel) + "] " +
              OneLine(n.title) + " | " + OneLine(n.text) + " (" + how + ")");
    return result;
}

// Reads flags only. They change while the context runs, so Wait or Drain has to come before a new
// answer can show here.
bool Delivery::AnyAnswered() const {
    for (const auto& [ticket, late] : _late)
        if (late.call->done) return true;
    return false;
}

void Delivery::AwaitLate(double waitSeconds) {
    // Also guards _bus, which is certain to exist only once a delivery has been left waiting.
    if (_late.empty()) return;
    if (waitSeconds > 0 && !AnyAnswered())
        _bus->Wait([this] { return AnyAnswered(); }, static_cast<int>(waitSeconds * 1000));
    else _bus->Drain();
}

std::vector<LateAnswer> Delivery::CollectLate(double waitSeconds) {
    std::vector<LateAnswer> out;
    if (_late.empty()) return out;
    AwaitLate(waitSeconds);
    for (auto it = _late.begin(); it != _late.end();) {
        if (!it->second.call->done) {
            ++it;
            continue;
        }
        LateAnswer a;
        a.ticket = it->first;
        // Without a reply the answer keeps its defaults: shown false, id 0 and no session.
        if (it->second.call->reply) {
            a.shown = true;
            g_variant_get(it->second.call->reply, "(u)", &a.serverId);
            a.session = it->second.session;
        }
        out.push_back(a);
        it = _late.erase(it);
    }
    _bus->Prune();
    return out;
}

void Delivery::Withdraw(const std::vector<DeliveredNotification>& list, Engine::DateTime now) {
    bool desktop = false;
    // The bus is asked only if some entry has a server id; a list of purely logged entries costs
    // no call.
    for (const auto& n : list) desktop = desktop || n.serverId != 0;
    const std::string session = desktop ? CurrentSession() : std::string();
    std::vector<std::pair<const DeliveredNotification*, std::shared_ptr<Call>>> closing;
    const std::string at = now.ToIsoString();
    for (const auto& n : list) {
        const std::string line = at + " withdrawn #" + std::to_string(n.id) + " " + OneLine(n.title);
        if (n.serverId == 0) {
            AppendLog(line);
        } else if (session.empty() || n.session != session) {
            // The server that gave this id has gone: it may be another program's now.
            AppendLog(at + " dropped #" + std::to_string(n.id) + " " + OneLine(n.title) +
                      " (from an earlier notification server)");
        } else {
            // Takes the owner from behind the first space: "ab12 :1.42" gives ":1.42". All closes
            // are sent before the one wait below, so ten of them still take about 2.1 s at most by
            // default.
            const std::string owner = session.substr(session.find(' ') + 1);
            closing.emplace_back(&n, _bus->Begin(owner, kPath, kName, "CloseNotification",
                                                 g_variant_new("(u)", n.serverId), nullptr, _timeouts.answerMs));
        }
    }
    if (closing.empty()) return;
    _bus->Wait(
        [&] {
            for (const auto& [n, call] : closing)
                if (!call->done) return false;
            return true;
        },
        _timeouts.answerMs + 100);
    for (const auto& [n, call] : closing) {
        std::string line = at + " withdrawn #" + std::to_string(n->id) + " " + OneLine(n->title);
        // A close that succeeds returns an empty but non-null reply, so a null one means an error;
        // a call not yet done reads "no answer".
        if (!call->done || !call->reply) line += " (the server did not close it: " + call->Error() + ")";
        AppendLog(line);
    }
    _bus->Prune();
}

void Delivery::AppendLog(const std::string& line) const {
    // O_NOFOLLOW refuses a symbolic link at this path, and O_NONBLOCK keeps the open from hanging
    // on a pipe nobody reads.
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(_logPath.c_str(), flags, 0600);
    struct stat st {};
    // Checked before the line is added and strictly greater: a file of exactly 1048576 bytes takes
    // one more line, and the next call moves it, replacing any earlier .old file.
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) > kLogBytes) {
        // Kept bounded: the newest lines here, the ones before in notifications.log.old.
        ::close(fd);
        std::rename(_logPath.c_str(), (_logPath + ".old").c_str());
        fd = ::open(_logPath.c_str(), flags, 0600);
    }
    // Covers the first open and the one after the move; fstat runs again because fd may now be a
    // new file.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        Engine::Log::Write("Cannot write " + _logPath);
        return;
    }
    const std::string text = line + '\n';
    // Line and newline go out in one appending write, so they stay together; a short write is
    // reported as a failure.
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        Engine::Log::Write("Cannot write " + _logPath);
    ::close(fd);
}

}  // namespace Velmora::Platform::Notifications
