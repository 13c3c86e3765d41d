// The desktop saved-games service: requests are checked and their fault settings read on the
// main thread, worked on by one background thread, and answered through Runtime::Post.
#include "platform/savedgames/SqliteSavedGames.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>

#include "engine/Log.h"
#include "engine/ServiceSettings.h"
#include "platform/savedgames/RequestWorker.h"
#include "platform/savedgames/SnapshotStore.h"

namespace Velmora::Platform {
namespace {
using Engine::SavedGameMetadata;
using Engine::SavedGameMetadataPtr;
constexpr const char* kWhat = "Saved games";  // as the log names the service

// A request's work: given the store (null if it cannot be opened) and a forced status (not
// Success: answer with it and leave the database alone), returns the answer to post.
using Job = std::function<std::function<void()>(SnapshotStore* store, SavedStatus forced)>;

// An empty result means no fault is asked for, so the request goes on to the store. An unset key,
// "ok", "Success" and "1" all give that, while "fail" matches nothing below and ends as
// InternalError.
std::optional<SavedStatus> StatusSetting(const std::string& key) {
    const std::string v = Engine::ServiceSettings::Get(key);
    if (v.empty() || v == "ok" || v == "Success" || v == "1") return std::nullopt;
    // A fault can be given by its name or by its number in decimal, and both are compared as whole
    // strings.
    for (SavedStatus s : {SavedStatus::TimeoutError, SavedStatus::InternalError, SavedStatus::AuthenticationError,
                          SavedStatus::BadInputError})
        if (v == Engine::SavedGameRequestStatusName(s) || v == std::to_string(static_cast<int>(s))) return s;
    // "fail", "true" or anything else asks for a failure without naming it.
    return SavedStatus::InternalError;
}

// Accepts 1 to 100 bytes, counted as bytes and not as characters, with no control characters. The
// cast matters where char is signed: bytes of 0x80 and above would be negative, hence below 0x20,
// and UTF-8 names would be refused.
bool ValidName(const std::string& n) {
    if (n.empty() || n.size() > 100) return false;
    return std::none_of(n.begin(), n.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Reads the setting afresh on each call. An invalid name gives an empty string instead of falling
// back to "local", and Authenticate turns that into a refusal.
std::string PlayerSetting() {
    std::string p = Engine::ServiceSettings::Get("savedgames.player", "local");
    // At most 64 characters, and only ASCII letters, digits, underscore, hyphen and dot, so "a b"
    // is invalid. The explicit ranges keep the test independent of the locale.
    const bool ok = !p.empty() && p.size() <= 64 && std::all_of(p.begin(), p.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    });
    return ok ? p : std::string();
}
}  // namespace

// State held jointly by the service and its client, and the queue between the two threads. A
// request enters through Submit on the main thread as a Job with its latency, Run calls the Job on
// the worker, and the function the Job returns goes to Answer, to be run on the main thread.
// Fields belong to one thread or the other, so a Job gets main-thread values as copies.
struct SqliteSavedGames::Shared : RequestWorker<SqliteSavedGames::Shared, std::pair<Job, int>> {
    std::string path;
    // Worker only, set before the first request: makes a commit last beyond the process.
    std::function<bool()> durable;

    // Worker only: for each version this client committed on, the version it made. A request
    // made on metadata that this client has already committed on (two saves handed over before
    // the first answer came back) follows its own later commit instead of competing with it.
    struct Successor {
        // The version that the commit produced, which the next commit must name as its base.
        int64_t version;
        // The total played time stored with that version, to which a following commit adds its own
        // share.
        Engine::TimeSpan played;
    };
    // Keyed by file name and the version committed on. Entries form a chain when several commits
    // were made from the same metadata: 3 leads to 4, 4 leads to 5.
    std::map<std::pair<std::string, int64_t>, Successor> successors;

    // Main thread only.
    bool initialized = false, activated = false, authenticated = false;
    // Written when a sign-in's answer runs. Each request copies it as it is made, so the worker
    // does not read this field.
    std::string player;
    // Atomic because the main thread sets it while jobs on the worker read it through Debug.
    std::atomic<bool> debug{false};

    void Debug(const std::string& line) const {
        if (debug) Engine::Log::Write("SavedGames: " + line);
    }

    // Pairs the job with its latency and queues it. A negative latency counts as zero. If the
    // queue refuses the request, the job is still called, with no store and InternalError, so that
    // the caller gets an answer.
    void Submit(Job job) {
        // Latency in milliseconds, as the settings give it when the request is made.
        const int latency = static_cast<int>(std::max(0.0, Engine::ServiceSettings::GetNumber("savedgames.latency_ms", 0)));
        RequestWorker::Submit({std::move(job), latency},
                              [](std::pair<Job, int>& refused) { return refused.first(nullptr, SavedStatus::InternalError); });
    }

    // The worker's loop, which handles one request at a time until Next returns false.
    void Run(int keptVersions) {
        // Local to this function, so the database is opened, used and closed on the worker thread
        // alone.
        std::unique_ptr<SnapshotStore> store;
        std::pair<Job, int> next;
        for (bool giveUp = false; Next(next, giveUp);) {
            if (giveUp) {
                // A request given up skips both the latency and the store. The job still runs,
                // because only it can build the answer for its callback.
                Answer(next.first(nullptr, SavedStatus::TimeoutError));
                continue;
            }
            // The sleep holds up the worker itself, so requests queued behind this one wait as
            // well.
            if (next.second > 0) std::this_thread::sleep_for(std::chrono::milliseconds(next.second));
            // After a failed opening the store stays null, so this request is answered with
            // InternalError and the next one tries to open it again.
            if (!store) {
                try {
                    store = std::make_unique<SnapshotStore>(path, keptVersions);
                } catch (const std::exception& e) {
                    Engine::Log::Write(std::string("Saved games store unavailable: ") + e.what());
                }
            }
            Answer(next.first(store.get(), store ? SavedStatus::Success : SavedStatus::InternalError));
        }
    }
};

// ------------------------------------------------------------------ the client

class SqliteSavedGames::Client final : public Engine::SavedGamesClient {
public:
    explicit Client(std::shared_ptr<Shared> shared) : _s(std::move(shared)) {}

    // Checks and the fault setting are settled here, on the main thread, and captured by value; a
    // setting changed later does not affect a request already queued. The data source is ignored.
    void OpenWithAutomaticConflictResolution(const std::string& filename, Engine::DataSource,
                                             Engine::ConflictResolutionStrategy strategy, OpenCallback callback) override {
        std::optional<SavedStatus> fault = Precheck(ValidName(filename));
        if (!fault) fault = StatusSetting("savedgames.open_status");
        // A plain pointer, since the job is handed to the very object it points to; a shared_ptr
        // inside the job would let that object keep itself alive.
        Shared* s = _s.get();
        _s->Submit([s, player = _s->player, filename, strategy, fault, callback](SnapshotStore* store, SavedStatus forced) {
            // The request's own fault goes before the forced status: one made without a sign-in
            // answers AuthenticationError even when it is given up. The other requests of this
            // client use the same rule.
            SavedStatus status = fault ? *fault : forced;
            SavedGameMetadataPtr meta;
            if (status == SavedStatus::Success) {
                auto r = store->Open(player, filename, strategy);
                status = r.status;
                if (r.Ok()) meta = std::make_shared<SavedGameMetadata>(std::move(r.value));
                else Engine::Log::Write("Saved games store: " + r.error);
            }
            s->Debug("open " + filename + " -> " + Engine::SavedGameRequestStatusName(status) +
                     (meta ? " (version " + std::to_string(meta->Version) + ")" : ""));
            // The answer runs later on the main thread, so it holds copies and nothing that
            // belongs to the worker. On failure meta is null.
            return std::function<void()>([callback, status, meta] { callback(status, meta); });
        });
    }

    void ReadBinaryData(SavedGameMetadataPtr metadata, ReadCallback callback) override {
        // Null metadata becomes a fault here, which is why the job may dereference it once the
        // status is Success.
        std::optional<SavedStatus> fault = Precheck(metadata != nullptr);
        if (!fault) fault = StatusSetting("savedgames.read_status");
        Shared* s = _s.get();
        _s->Submit([s, player = _s->player, metadata, fault, callback](SnapshotStore* store, SavedStatus forced) {
            SavedStatus status = fault ? *fault : forced;
            std::vector<uint8_t> data;
            if (status == SavedStatus::Success) {
                // Reads the version named by the metadata, not simply the latest one of that file.
                auto r = store->Read(player, metadata->Filename, metadata->Version);
                status = r.status;
                if (r.Ok()) data = std::move(r.value);
                else Engine::Log::Write("Saved games store: " + r.error);
            }
            // Must come before the answer is built, because the data is moved into it and its size
            // would be lost.
            s->Debug("read " + (metadata ? metadata->Filename : std::string("?")) + " -> " +
                     Engine::SavedGameRequestStatusName(status) + " (" + std::to_string(data.size()) + " bytes)");
            // The lambda is mutable so that the bytes can be moved on to the callback instead of
            // being copied.
            return std::function<void()>([callback, status, data = std::move(data)]() mutable { callback(status, std::move(data)); });
        });
    }

    // Commits on the version the metadata names, or on this client's own latest successor of it.
    // Fields left out of the update keep the metadata's values.
    void CommitUpdate(SavedGameMetadataPtr metadata, const Engine::SavedGameMetadataUpdate& update,
                      std::vector<uint8_t> content, OpenCallback callback) override {
        const bool valid = metadata && (!update.PlayedTime || *update.PlayedTime >= Engine::TimeSpan::Zero());
        std::optional<SavedStatus> fault = Precheck(valid);
        // Why a commit is refused, for the log: a save that does not happen is never silent.
        std::string reason;
        // These three are the only faults Precheck returns, so the last branch is reached with no
        // fault and may assign the setting's to it.
        if (fault == SavedStatus::AuthenticationError) reason = "not signed in";
        else if (fault == SavedStatus::BadInputError) reason = metadata ? "the played time is negative" : "no snapshot was opened";
        else if (fault == SavedStatus::TimeoutError) reason = "network unreachable";
        else if ((fault = StatusSetting("savedgames.commit"))) reason = "refused by the setting savedgames.commit";
        Shared* s = _s.get();
        _s->Submit([s, player = _s->player, metadata, update, content = std::move(content), fault, reason, callback](
                       SnapshotStore* store, SavedStatus forced) {
            SavedStatus status = fault ? *fault : forced;
            const std::string file = metadata ? metadata->Filename : std::string("?");
            if (status != SavedStatus::Success)
                Engine::Log::Write("Saved games: commit of " + file + " refused (" + Engine::SavedGameRequestStatusName(status) +
                                   "): " + (fault                                      ? reason
                                    : forced == SavedStatus::TimeoutError ? std::string("given up at quit")
                                                                          : std::string("the store cannot be opened or has stopped")));
            SavedGameMetadataPtr meta;
            if (status == SavedStatus::Success) {
                // The version to commit on; the loop below moves it forward.
                int64_t base = metadata->Version;
                Engine::TimeSpan played = update.PlayedTime.value_or(metadata->TotalTimePlayed);
                // Follow this client's own later commits; the played time it adds is kept.
                const Engine::TimeSpan added = played - metadata->TotalTimePlayed;
                bool followed = false;
                // Walks the chain to its end. The played time is replaced at each step, so the
                // added share counts once however long the chain is. With metadata of version 3 at
                // 100 s, whose first commit made version 4 at 110 s, a second commit asking for
                // 105 s adds 5 s and goes on version 4 as 115 s.
                for (auto it = s->successors.find({metadata->Filename, base}); it != s->successors.end();
                     it = s->successors.find({metadata->Filename, base})) {
                    base = it->second.version;
                    played = it->second.played + added;
                    followed = true;
                }
                // The share is negative when the update asks for less than the metadata's total.
                // With metadata at 100 s, a successor at 20 s and 50 s asked for, the sum is -30 s
                // and is stored as zero.
                if (followed && played < Engine::TimeSpan::Zero()) played = Engine::TimeSpan::Zero();
                auto r = store->Commit(player, metadata->Filename, base, update.Description.value_or(metadata->Description),
                                       played, content);
                status = r.status;
                if (r.Ok()) {
                    // Recorded under the base actually used, which extends the chain, and before
                    // r.value is moved away below. It also precedes the durability check: the
                    // version is in the store by then, so a repeated save on the same metadata
                    // must follow it even if this one is answered as failed.
                    s->successors[{metadata->Filename, base}] = {r.value.Version, r.value.TotalTimePlayed};
                    meta = std::make_shared<SavedGameMetadata>(std::move(r.value));
                    // Answered as written only once it lasts (the browser's storage has it).
                    if (s->durable && !s->durable()) {
                        Engine::Log::Write("Saved games: commit of " + file + " is in the store but not yet in lasting storage");
                        status = SavedStatus::InternalError;
                        // A failed status goes out with null metadata, as for other failures.
                        meta.reset();
                    }
                } else {
                    Engine::Log::Write("Saved games: commit of " + file + " refused (" +
                                       Engine::SavedGameRequestStatusName(status) + "): " + r.error);
                }
            }
            s->Debug("commit " + (metadata ? metadata->Filename : std::string("?")) + " -> " +
                     Engine::SavedGameRequestStatusName(status) +
                     (meta ? " (version " + std::to_string(meta->Version) + ")" : ""));
            // Unlike the other requests, a commit may be made without a callback.
            return std::function<void()>([callback, status, meta] {
                if (callback) callback(status, meta);
            });
        });
    }

    // Takes no input to validate and has no fault setting of its own, so only sign-in and network
    // can refuse it up front.
    void FetchAllSavedGames(Engine::DataSource, ListCallback callback) override {
        const std::optional<SavedStatus> fault = Precheck(true);
        _s->Submit([player = _s->player, fault, callback](SnapshotStore* store, SavedStatus forced) {
            SavedStatus status = fault ? *fault : forced;
            std::vector<SavedGameMetadataPtr> list;
            if (status == SavedStatus::Success) {
                auto r = store->List(player);
                status = r.status;
                for (auto& m : r.value) list.push_back(std::make_shared<SavedGameMetadata>(std::move(m)));
            }
            return std::function<void()>([callback, status, list = std::move(list)]() mutable { callback(status, std::move(list)); });
        });
    }

private:
    // The checks every request makes on the main thread, in this order.
    std::optional<SavedStatus> Precheck(bool inputValid) const {
        // Comes first, so a request with bad input made before sign-in answers
        // AuthenticationError. It is tested per request because a client handed out earlier
        // outlives a later failed sign-in.
        if (!_s->authenticated) return SavedStatus::AuthenticationError;
        if (!inputValid) return SavedStatus::BadInputError;
        if (!NetworkReachable()) return SavedStatus::TimeoutError;
        return std::nullopt;
    }
    // Shared ownership, so a client still held by the game keeps this state valid after the
    // service is gone.
    std::shared_ptr<Shared> _s;
};

// ------------------------------------------------------------------ the service

SqliteSavedGames::SqliteSavedGames(Engine::Runtime& rt, std::string databasePath) : _shared(std::make_shared<Shared>()) {
    // The worker reads path without a lock, so the fields are filled in before StartWorker.
    _shared->rt = &rt;
    _shared->path = std::move(databasePath);
    const int kept = static_cast<int>(Engine::ServiceSettings::GetNumber("savedgames.keep_versions", SnapshotStore::kDefaultKeptVersions));
    Shared* s = _shared.get();
    _shared->StartWorker([s, kept] { s->Run(kept); });
    _client = std::make_shared<Client>(_shared);
}

// The worker's function holds a plain pointer to the shared state, so the worker is stopped before
// the service drops its reference.
SqliteSavedGames::~SqliteSavedGames() { _shared->Stop(true); }

void SqliteSavedGames::Initialize(const Engine::SavedGamesConfig& config) {
    _shared->initialized = config.EnableSavedGames;
    _shared->Debug(std::string("initialized with saved games ") + (config.EnableSavedGames ? "enabled" : "disabled"));
}

void SqliteSavedGames::SetDebugLogEnabled(bool enabled) { _shared->debug = enabled; }

void SqliteSavedGames::Activate() { _shared->activated = true; }

// Even a refusal goes through the queue, so the callback runs as a posted answer and in order with
// other requests. Only the first reason that applies is kept.
void SqliteSavedGames::Authenticate(std::function<void(bool)> callback) {
    std::optional<std::string> refusal;
    const std::string player = PlayerSetting();
    if (!_shared->initialized || !_shared->activated) refusal = "the service is not initialised";
    else if (!Engine::ServiceSettings::GetBool("savedgames.signin", true)) refusal = "sign-in refused by setting";
    else if (!NetworkReachable()) refusal = "network unreachable";
    else if (player.empty()) refusal = "savedgames.player is not a valid player name";
    // Only the display name comes from the environment; an unset or empty USER gives "Player". The
    // key for the player's snapshots is the setting.
    const char* user = std::getenv("USER");
    const std::string display = user && *user ? user : "Player";
    Shared* s = _shared.get();
    _shared->Submit([s, refusal, player, display, callback](SnapshotStore* store, SavedStatus forced) {
        bool ok = false;
        if (refusal) {
            s->Debug("sign-in failed: " + *refusal);
        } else if (forced == SavedStatus::Success) {
            auto r = store->EnsurePlayer(player, display);
            ok = r.Ok();
            if (!ok) Engine::Log::Write("Saved games store: " + r.error);
            s->Debug(ok ? "signed in as " + player : "sign-in failed: " + r.error);
        }
        // The answer may run after the service has been destroyed, so it owns the shared state.
        // The flags are written here and not in the job because they belong to the main thread.
        return std::function<void()>([s = s->shared_from_this(), ok, player, callback] {
            // A failed attempt also ends an earlier successful sign-in, though the player's name
            // is left as it was.
            s->authenticated = ok;
            if (ok) s->player = player;
            callback(ok);
        });
    });
}

bool SqliteSavedGames::IsAuthenticated() const { return _shared->authenticated; }

// Null until a sign-in's answer has run, so callers should ask again after the callback instead of
// keeping an early result.
std::shared_ptr<Engine::SavedGamesClient> SqliteSavedGames::SavedGameClient() {
    return _shared->authenticated ? _client : nullptr;
}

void SqliteSavedGames::SetLockstep(bool lockstep) { _shared->lockstep = lockstep; }

void SqliteSavedGames::SetCommitDurability(std::function<bool()> durable) { _shared->durable = std::move(durable); }

void SqliteSavedGames::InstallReachability() {
    // The provider captures nothing and reads the setting at each call, so it does not depend on
    // this object's lifetime.
    _shared->rt->SetReachabilityProvider([] {
        return NetworkReachable() ? Engine::NetworkReachability::ReachableViaLocalAreaNetwork
                                  : Engine::NetworkReachability::NotReachable;
    });
}

bool SqliteSavedGames::NetworkReachable() { return Engine::ServiceSettings::GetBool("savedgames.network", true); }

std::string SqliteSavedGames::PlayerName() { return PlayerSetting(); }

size_t SqliteSavedGames::Outstanding() const { return _shared->Outstanding(); }

bool SqliteSavedGames::Flush(double timeoutSeconds) { return _shared->Flush(timeoutSeconds, kWhat); }

void SqliteSavedGames::Shutdown(double timeoutSeconds) { _shared->Shutdown(timeoutSeconds, kWhat); }

}  // namespace Velmora::Platform
