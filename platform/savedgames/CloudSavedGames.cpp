// The cloud saved-games service's client: requests are checked on the main thread, sent by one
// background thread and answered through Runtime::Post, exactly once each.
#include "platform/savedgames/CloudSavedGames.h"

#include <algorithm>
#include <chrono>
#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "cloud/wire/CloudWire.h"
#include "engine/Log.h"
#include "engine/ServiceSettings.h"
#include "platform/savedgames/CloudAccount.h"
#include "platform/savedgames/RequestWorker.h"
#include "platform/savedgames/SnapshotStore.h"
#include "platform/savedgames/SqliteSavedGames.h"

namespace Velmora::Platform {
namespace {
using Engine::SavedGameMetadata;
using Engine::SavedGameMetadataPtr;
constexpr const char* kWhat = "Cloud saved games";  // as the log names the service

std::string Played(int64_t ticks) {
    const Engine::TimeSpan t(ticks);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lld:%02d:%02d", static_cast<long long>(ticks / Engine::TimeSpan::TicksPerHour),
                  t.Minutes(), t.Seconds());
    return buf;
}

// How a copy kept on this machine stands with the service (the note of its version).
constexpr const char* kUnsent = "unsent, on cloud version ";
std::string UnsentNote(int64_t cloudBase) { return kUnsent + std::to_string(cloudBase); }
std::string SentNote(int64_t cloudVersion) { return "sent as cloud version " + std::to_string(cloudVersion); }
// The cloud version an unsent copy followed; nothing for a copy that needs no sending.
std::optional<int64_t> UnsentBase(const std::string& note) {
    if (note.rfind(kUnsent, 0) != 0) return std::nullopt;
    const std::string digits = note.substr(std::char_traits<char>::length(kUnsent));
    if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoll(digits);
}
// An answer that is a version's metadata.
SavedStatus Decode(const CloudReply& r, SavedGameMetadataPtr& meta) {
    SavedStatus status = r.Status();
    if (status != SavedStatus::Success) return status;
    try {
        meta = std::make_shared<SavedGameMetadata>(CloudWire::MetadataFromJson(r.body));
    } catch (const nlohmann::json::exception&) {
        Engine::Log::Write("Cloud saved games: the service's answer is not metadata");
        return SavedStatus::InternalError;
    }
    return status;
}
}  // namespace

std::string CloudSavedGames::CacheOwner(const std::string& player, const std::string& server) {
    // Not a valid local player name (it holds ':' and '@'), so it never meets the local games.
    return "cloud:" + player + "@" + CloudAccount::NormalServer(server);
}

CloudConfig CloudConfig::FromSettings(std::string server) {
    CloudConfig c;
    c.server = CloudAccount::NormalServer(std::move(server));
    c.accountPath = CloudAccount::DefaultPath();
    c.localStorePath = SnapshotStore::DefaultPath();
    c.cachePath = SnapshotStore::DefaultPath();
    c.timeoutMs = static_cast<int>(std::clamp(Engine::ServiceSettings::GetNumber("cloud.timeout_ms", 10000), 100.0, 60000.0));
    c.quitWaitMs = static_cast<int>(std::clamp(Engine::ServiceSettings::GetNumber("cloud.quit_wait_ms", 5000), 0.0, 60000.0));
    c.commitRetryMs = static_cast<int>(std::clamp(Engine::ServiceSettings::GetNumber("cloud.commit_retry_ms", 15000), 0.0, 600000.0));
    c.caFile = Engine::ServiceSettings::Get("cloud.ca_file");
    return c;
}

// What the worker thread owns.
struct Worker {
    CloudHttp* http = nullptr;  // the service's, which the main thread may cut short
    std::string token;
    // This machine's copies of the account's commits, from the sign-in on (none if the local
    // store cannot be opened: the service is then used alone).
    std::unique_ptr<SnapshotStore> cache;
    std::string cacheOwner;
    // For each version this client committed on, the version it made: a request made on
    // metadata this client has already committed on follows its own later commit.
    struct Successor {
        int64_t version;
        Engine::TimeSpan played;
    };
    std::map<std::pair<std::string, int64_t>, Successor> successors;
};

using Job = std::function<std::function<void()>(Worker& w, SavedStatus forced)>;

struct CloudSavedGames::Shared : RequestWorker<CloudSavedGames::Shared, Job> {
    CloudConfig config;
    std::unique_ptr<CloudHttp> http;
    std::atomic<bool> reachable{true};

    // Main thread only.
    bool initialized = false, activated = false, authenticated = false;
    std::string player;
    std::atomic<bool> debug{false};

    void Debug(const std::string& line) const {
        if (debug) Engine::Log::Write("SavedGames: " + line);
    }

    void Submit(Job job) {
        RequestWorker::Submit(std::move(job), [](Job& refused) {
            Worker none;
            return refused(none, SavedStatus::InternalError);
        });
    }

    // Sends a request and notes what it tells about the network.
    CloudReply Call(Worker& w, const char* route, const nlohmann::json* body) {
        CloudReply r = body ? w.http->Post(route, *body, w.token) : w.http->Get(route, w.token);
        reachable = !r.unreachable;
        if (r.Status() != SavedStatus::Success) Engine::Log::Write("Cloud saved games: " + std::string(route) + ": " + r.error);
        return r;
    }

    void Run() {
        Worker w;
        w.http = http.get();
        Job next;
        for (bool giveUp = false; Next(next, giveUp);) Answer(next(w, giveUp ? SavedStatus::TimeoutError : SavedStatus::Success));
    }

    // A commit, with an idempotency key the service keeps: when the answer is lost to a failover
    // (the balancer or the service answers 502/503/504: no leader, the process gone; or the
    // connection breaks mid-request), the same commit is sent again with the same key after a
    // growing pause, for up to commitRetryMs, so a commit the service did store is answered
    // its first result instead of making a second version. Worker thread: the game's frames go
    // on meanwhile; a quit that runs out of time ends the wait.
    CloudReply CommitWithRetry(Worker& w, nlohmann::json body) {
        body["idempotencyKey"] = CloudWire::NewIdempotencyKey();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(config.commitRetryMs);
        auto pause = std::chrono::milliseconds(250);
        for (int attempt = 1;; ++attempt) {
            CloudReply r = Call(w, CloudWire::Route::Commit, &body);
            const bool failover = r.httpStatus == 502 || r.httpStatus == 503 || r.httpStatus == 504 || r.lost;
            if (!failover) {
                if (attempt > 1 && r.Status() == SavedStatus::Success)
                    Engine::Log::Write("Cloud saved games: a commit went through at try " + std::to_string(attempt));
                return r;
            }
            const auto until = std::chrono::steady_clock::now() + pause;
            if (until >= deadline) return r;
            while (std::chrono::steady_clock::now() < until) {
                if (GivingUp()) return r;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            pause = std::min(pause * 2, std::chrono::milliseconds(2000));
        }
    }

    // This machine's copies (below).
    void OpenCache(Worker& w, const std::string& player);
    // Keeps a record before it is sent, marked unsent; its version in the copy (0 if none).
    int64_t Keep(Worker& w, const std::string& name, int64_t cloudBase, const std::string& description,
                 Engine::TimeSpan played, const std::vector<uint8_t>& content);
    void Note(Worker& w, const std::string& name, int64_t cached, const std::string& note);
    // Sends the copies that never reached the service; false if one cannot be sent now.
    bool SendUnsent(Worker& w);

    // Worker only: carries this machine's local games to the account once. Each is committed
    // on no version of the cloud's line, so the open that follows resolves it against the
    // cloud's game by longest played time; the other stays in the history.
    bool CarryLocalGames(Worker& w, const std::string& localPlayer, const std::string& account) {
        if (config.localStorePath.empty() || !std::filesystem::exists(config.localStorePath)) return true;
        std::unique_ptr<SnapshotStore> store;
        try {
            store = std::make_unique<SnapshotStore>(config.localStorePath);
        } catch (const std::exception& e) {
            Engine::Log::Write(std::string("Cloud saved games: the local games cannot be read: ") + e.what());
            return false;
        }
        auto list = store->List(localPlayer);
        if (!list.Ok()) return false;
        for (const SavedGameMetadata& local : list.value) {
            if (local.Length == 0) continue;
            auto content = store->Read(localPlayer, local.Filename, local.Version);
            if (!content.Ok()) return false;
            const nlohmann::json open = {{"name", local.Filename},
                                         {"strategy", CloudWire::StrategyName(Engine::ConflictResolutionStrategy::UseLongestPlaytime)}};
            CloudReply before = Call(w, CloudWire::Route::Open, &open);
            if (before.Status() != SavedStatus::Success) return false;
            const nlohmann::json commit = {{"name", local.Filename},
                                           {"base", 0},
                                           {"description", local.Description},
                                           {"playedTicks", local.TotalTimePlayed.Ticks()},
                                           {"content", CloudWire::Base64Encode(content.value)}};
            if (Call(w, CloudWire::Route::Commit, &commit).Status() != SavedStatus::Success) return false;
            CloudReply after = Call(w, CloudWire::Route::Open, &open);
            if (after.Status() != SavedStatus::Success) return false;
            try {
                const SavedGameMetadata cloud = CloudWire::MetadataFromJson(before.body);
                const SavedGameMetadata current = CloudWire::MetadataFromJson(after.body);
                if (cloud.Length == 0) {
                    Engine::Log::Write("Cloud saved games: this machine's game \"" + local.Filename + "\" (played " +
                                       Played(local.TotalTimePlayed.Ticks()) + ") was carried to the account " + account);
                } else {
                    const bool localWon = current.Version != cloud.Version;
                    Engine::Log::Write("Cloud saved games: found a game \"" + local.Filename + "\" on this machine (played " +
                                       Played(local.TotalTimePlayed.Ticks()) + ") and one in the cloud (played " +
                                       Played(cloud.TotalTimePlayed.Ticks()) + "); both are kept: the " +
                                       (localWon ? "one from this machine" : "cloud's") +
                                       " is current (longest played time), the other is in the history");
                }
            } catch (const nlohmann::json::exception&) {
                return false;
            }
        }
        return true;
    }
};

// ------------------------------------------------------------------ this machine's copies
// Worker only, all of them.

void CloudSavedGames::Shared::OpenCache(Worker& w, const std::string& player) {
    w.cache.reset();
    w.cacheOwner.clear();
    if (config.cachePath.empty()) return;
    try {
        w.cache = std::make_unique<SnapshotStore>(config.cachePath);
    } catch (const std::exception& e) {
        Engine::Log::Write(std::string("Cloud saved games: no copy of the saved games can be kept on this machine: ") + e.what());
        return;
    }
    w.cacheOwner = CloudSavedGames::CacheOwner(player, config.server);
    if (auto r = w.cache->EnsurePlayer(w.cacheOwner, player); !r.Ok())
        Engine::Log::Write("Cloud saved games: the copy on this machine: " + r.error);
}

int64_t CloudSavedGames::Shared::Keep(Worker& w, const std::string& name, int64_t cloudBase, const std::string& description,
                                      Engine::TimeSpan played, const std::vector<uint8_t>& content) {
    if (!w.cache) return 0;
    auto head = w.cache->Open(w.cacheOwner, name, Engine::ConflictResolutionStrategy::UseLongestPlaytime);
    StoreResult<SavedGameMetadata> kept;
    if (head.Ok())
        kept = w.cache->Commit(w.cacheOwner, name, head.value.Version, description, played, content, UnsentNote(cloudBase));
    if (!head.Ok() || !kept.Ok()) {
        Engine::Log::Write("Cloud saved games: the copy on this machine was not written: " + (head.Ok() ? kept.error : head.error));
        return 0;
    }
    return kept.value.Version;
}

void CloudSavedGames::Shared::Note(Worker& w, const std::string& name, int64_t cached, const std::string& note) {
    if (!w.cache || cached == 0) return;
    if (auto r = w.cache->SetNote(w.cacheOwner, name, cached, note); !r.Ok())
        Engine::Log::Write("Cloud saved games: the copy on this machine: " + r.error);
}

bool CloudSavedGames::Shared::SendUnsent(Worker& w) {
    if (!w.cache) return true;
    auto list = w.cache->List(w.cacheOwner);
    if (!list.Ok()) {
        Engine::Log::Write("Cloud saved games: the copy on this machine cannot be read: " + list.error);
        return true;
    }
    for (const SavedGameMetadata& kept : list.value) {
        auto history = w.cache->History(w.cacheOwner, kept.Filename);
        if (!history.Ok()) continue;
        const auto current = std::find_if(history.value.begin(), history.value.end(), [](const StoredVersion& v) { return v.Current; });
        if (current == history.value.end()) continue;
        const std::optional<int64_t> base = UnsentBase(current->Note);
        if (!base) continue;
        auto content = w.cache->Read(w.cacheOwner, kept.Filename, current->Id);
        if (!content.Ok()) continue;
        const std::string game = "the game \"" + kept.Filename + "\" kept on this machine (played " +
                                 Played(current->PlayedTime.Ticks()) + "), which had not reached the service,";
        // The open makes sure the snapshot exists; the commit then goes on the version the copy
        // followed, so a cloud game that moved on meanwhile meets it as a conflict.
        const nlohmann::json open = {{"name", kept.Filename},
                                     {"strategy", CloudWire::StrategyName(Engine::ConflictResolutionStrategy::UseLongestPlaytime)}};
        CloudReply r = Call(w, CloudWire::Route::Open, &open);
        if (r.Status() == SavedStatus::Success) {
            const nlohmann::json commit = {{"name", kept.Filename},
                                           {"base", *base},
                                           {"description", current->Description},
                                           {"playedTicks", current->PlayedTime.Ticks()},
                                           {"content", CloudWire::Base64Encode(content.value)}};
            r = Call(w, CloudWire::Route::Commit, &commit);
        }
        SavedGameMetadataPtr meta;
        const SavedStatus status = Decode(r, meta);
        if (meta) {
            Note(w, kept.Filename, current->Id, SentNote(meta->Version));
            Engine::Log::Write("Cloud saved games: " + game + " was sent before loading");
        } else if (status == SavedStatus::BadInputError) {
            Note(w, kept.Filename, current->Id, "refused by the service: " + r.error);
            Engine::Log::Write("Cloud saved games: " + game + " was refused by the service and stays in this machine's history");
        } else {
            Engine::Log::Write("Cloud saved games: " + game + " cannot be sent now; it stays here and is sent at the next sign-in");
            return false;
        }
    }
    return true;
}

// ------------------------------------------------------------------ the client

class CloudSavedGames::Client final : public Engine::SavedGamesClient {
public:
    explicit Client(std::shared_ptr<Shared> shared) : _s(std::move(shared)) {}

    void OpenWithAutomaticConflictResolution(const std::string& filename, Engine::DataSource,
                                             Engine::ConflictResolutionStrategy strategy, OpenCallback callback) override {
        const std::optional<SavedStatus> fault = Precheck(CloudWire::ValidSnapshotName(filename));
        Shared* s = _s.get();
        _s->Submit([s, filename, strategy, fault, callback](Worker& w, SavedStatus forced) {
            SavedStatus status = fault ? *fault : forced;
            SavedGameMetadataPtr meta;
            if (status == SavedStatus::Success) {
                const nlohmann::json body = {{"name", filename}, {"strategy", CloudWire::StrategyName(strategy)}};
                const CloudReply r = s->Call(w, CloudWire::Route::Open, &body);
                status = Decode(r, meta);
            }
            s->Debug("open " + filename + " -> " + Engine::SavedGameRequestStatusName(status) +
                     (meta ? " (version " + std::to_string(meta->Version) + ")" : ""));
            return std::function<void()>([callback, status, meta] { callback(status, meta); });
        });
    }

    void ReadBinaryData(SavedGameMetadataPtr metadata, ReadCallback callback) override {
        const std::optional<SavedStatus> fault = Precheck(metadata != nullptr);
        Shared* s = _s.get();
        _s->Submit([s, metadata, fault, callback](Worker& w, SavedStatus forced) {
            SavedStatus status = fault ? *fault : forced;
            std::vector<uint8_t> data;
            if (status == SavedStatus::Success) {
                const nlohmann::json body = {{"name", metadata->Filename}, {"version", metadata->Version}};
                const CloudReply r = s->Call(w, CloudWire::Route::Read, &body);
                status = r.Status();
                if (status == SavedStatus::Success) {
                    std::optional<std::vector<uint8_t>> decoded;
                    if (r.body.contains("content") && r.body["content"].is_string())
                        decoded = CloudWire::Base64Decode(r.body["content"].get<std::string>());
                    if (decoded) data = std::move(*decoded);
                    else status = SavedStatus::InternalError;
                }
            }
            s->Debug("read " + (metadata ? metadata->Filename : std::string("?")) + " -> " +
                     Engine::SavedGameRequestStatusName(status) + " (" + std::to_string(data.size()) + " bytes)");
            return std::function<void()>([callback, status, data = std::move(data)]() mutable { callback(status, std::move(data)); });
        });
    }

    void CommitUpdate(SavedGameMetadataPtr metadata, const Engine::SavedGameMetadataUpdate& update,
                      std::vector<uint8_t> content, OpenCallback callback) override {
        const bool valid = metadata && (!update.PlayedTime || *update.PlayedTime >= Engine::TimeSpan::Zero()) &&
                           static_cast<int64_t>(content.size()) <= CloudWire::kMaxContentBytes;
        const std::optional<SavedStatus> fault = Precheck(valid);
        // A valid commit of the signed-in player is kept on this machine whether or not it can
        // be sent (no network, or given up at a quit).
        const bool keep = !fault || *fault == SavedStatus::TimeoutError;
        Shared* s = _s.get();
        _s->Submit([s, metadata, update, content = std::move(content), fault, keep, callback](Worker& w, SavedStatus forced) {
            SavedStatus status = fault ? *fault : forced;
            SavedGameMetadataPtr meta;
            if (keep) {
                int64_t base = metadata->Version;
                Engine::TimeSpan played = update.PlayedTime.value_or(metadata->TotalTimePlayed);
                // Follow this client's own later commits; the played time it adds is kept.
                const Engine::TimeSpan added = played - metadata->TotalTimePlayed;
                bool followed = false;
                for (auto it = w.successors.find({metadata->Filename, base}); it != w.successors.end();
                     it = w.successors.find({metadata->Filename, base})) {
                    base = it->second.version;
                    played = it->second.played + added;
                    followed = true;
                }
                if (followed && played < Engine::TimeSpan::Zero()) played = Engine::TimeSpan::Zero();
                const std::string description = update.Description.value_or(metadata->Description);
                // Written before it is sent: whatever happens to the request, the record is here.
                const int64_t cached = s->Keep(w, metadata->Filename, base, description, played, content);
                if (status == SavedStatus::Success) {
                    const nlohmann::json body = {{"name", metadata->Filename},
                                                 {"base", base},
                                                 {"description", description},
                                                 {"playedTicks", played.Ticks()},
                                                 {"content", CloudWire::Base64Encode(content)}};
                    const CloudReply r = s->CommitWithRetry(w, body);
                    status = Decode(r, meta);
                    if (meta) {
                        w.successors[{metadata->Filename, base}] = {meta->Version, meta->TotalTimePlayed};
                        s->Note(w, metadata->Filename, cached, SentNote(meta->Version));
                    } else if (status == SavedStatus::BadInputError) {
                        s->Note(w, metadata->Filename, cached, "refused by the service: " + r.error);
                    }
                }
            }
            s->Debug("commit " + (metadata ? metadata->Filename : std::string("?")) + " -> " +
                     Engine::SavedGameRequestStatusName(status) +
                     (meta ? " (version " + std::to_string(meta->Version) + ")" : ""));
            // A commit that failed answers with the version it was made on, so the game's next
            // commit goes on from the version it knows, not from one an open finds: a commit that
            // timed out but was stored all the same is then not built upon, and its played time
            // is not counted a second time (the two meet as a conflict at the next open).
            if (!meta && status != SavedStatus::Success) meta = metadata;
            return std::function<void()>([callback, status, meta] {
                if (callback) callback(status, meta);
            });
        });
    }

    void FetchAllSavedGames(Engine::DataSource, ListCallback callback) override {
        const std::optional<SavedStatus> fault = Precheck(true);
        Shared* s = _s.get();
        _s->Submit([s, fault, callback](Worker& w, SavedStatus forced) {
            SavedStatus status = fault ? *fault : forced;
            std::vector<SavedGameMetadataPtr> list;
            if (status == SavedStatus::Success) {
                const CloudReply r = s->Call(w, CloudWire::Route::List, nullptr);
                status = r.Status();
                try {
                    if (status == SavedStatus::Success)
                        for (const auto& m : r.body.at("snapshots"))
                            list.push_back(std::make_shared<SavedGameMetadata>(CloudWire::MetadataFromJson(m)));
                } catch (const nlohmann::json::exception&) {
                    status = SavedStatus::InternalError;
                    list.clear();
                }
            }
            return std::function<void()>([callback, status, list = std::move(list)]() mutable { callback(status, std::move(list)); });
        });
    }

private:
    std::optional<SavedStatus> Precheck(bool inputValid) const {
        if (!_s->authenticated) return SavedStatus::AuthenticationError;
        if (!inputValid) return SavedStatus::BadInputError;
        if (!SqliteSavedGames::NetworkReachable()) return SavedStatus::TimeoutError;
        return std::nullopt;
    }
    std::shared_ptr<Shared> _s;
};

// ------------------------------------------------------------------ the service

CloudSavedGames::CloudSavedGames(Engine::Runtime& rt, CloudConfig config) : _shared(std::make_shared<Shared>()) {
    _shared->rt = &rt;
    _shared->config = std::move(config);
    _shared->http = std::make_unique<CloudHttp>(_shared->config.server, _shared->config.timeoutMs, _shared->config.caFile);
    if (!_shared->http->Refusal().empty()) Engine::Log::Write("Cloud saved games: " + _shared->http->Refusal());
    Shared* s = _shared.get();
    _shared->cutShort = [s] { s->http->Abort(); };
    _shared->StartWorker([s] { s->Run(); });
    _client = std::make_shared<Client>(_shared);
}

CloudSavedGames::~CloudSavedGames() {
    // Nobody is left to wait for: what is under way ends now.
    _shared->http->Close();
    _shared->Stop(true);
}

void CloudSavedGames::Initialize(const Engine::SavedGamesConfig& config) {
    _shared->initialized = config.EnableSavedGames;
    _shared->Debug(std::string("initialized with saved games ") + (config.EnableSavedGames ? "enabled" : "disabled"));
}

void CloudSavedGames::SetDebugLogEnabled(bool enabled) { _shared->debug = enabled; }

void CloudSavedGames::Activate() { _shared->activated = true; }

void CloudSavedGames::Authenticate(std::function<void(bool)> callback) {
    std::optional<std::string> refusal;
    if (!_shared->initialized || !_shared->activated) refusal = "the service is not initialised";
    else if (!SqliteSavedGames::NetworkReachable()) refusal = "network unreachable";
    const std::string localPlayer = SqliteSavedGames::PlayerName();
    Shared* s = _shared.get();
    _shared->Submit([s, refusal, localPlayer, callback](Worker& w, SavedStatus forced) {
        bool ok = false;
        std::string player;
        if (refusal) {
            s->Debug("sign-in failed: " + *refusal);
        } else if (forced == SavedStatus::Success) {
            const std::string& server = s->config.server;
            std::string error;
            std::optional<CloudCredentials> creds = CloudAccount::Load(s->config.accountPath, error);
            if (!creds || CloudAccount::NormalServer(creds->server) != CloudAccount::NormalServer(server)) {
                Engine::Log::Write("Cloud saved games: this machine has no account on " + server +
                                   "; sign in with: velmora cloud login --server " + server);
            } else {
                w.token = creds->token;
                const nlohmann::json none = nlohmann::json::object();
                const CloudReply r = s->Call(w, CloudWire::Route::SignIn, &none);
                if (r.httpStatus == 401)
                    Engine::Log::Write("Cloud saved games: " + server + " refused this machine's token; sign in again with: "
                                       "velmora cloud login --server " + server);
                ok = r.Status() == SavedStatus::Success;
                if (ok) {
                    player = creds->player;
                    if (!creds->merged && s->CarryLocalGames(w, localPlayer, player)) {
                        creds->merged = true;
                        if (!CloudAccount::Save(s->config.accountPath, *creds))
                            Engine::Log::Write("Cloud saved games: cannot write " + s->config.accountPath);
                    }
                    // What the last session could not send goes first, so the load finds it.
                    s->OpenCache(w, player);
                    ok = s->SendUnsent(w);
                }
            }
            s->Debug(ok ? "signed in as " + player : "sign-in failed");
        }
        return std::function<void()>([s = s->shared_from_this(), ok, player, callback] {
            s->authenticated = ok;
            if (ok) s->player = player;
            callback(ok);
        });
    });
}

bool CloudSavedGames::IsAuthenticated() const { return _shared->authenticated; }

std::shared_ptr<Engine::SavedGamesClient> CloudSavedGames::SavedGameClient() {
    return _shared->authenticated ? _client : nullptr;
}

void CloudSavedGames::InstallReachability() {
    std::weak_ptr<Shared> weak = _shared;
    _shared->rt->SetReachabilityProvider([weak] {
        auto s = weak.lock();
        const bool up = s && s->reachable && SqliteSavedGames::NetworkReachable();
        return up ? Engine::NetworkReachability::ReachableViaLocalAreaNetwork : Engine::NetworkReachability::NotReachable;
    });
}

size_t CloudSavedGames::Outstanding() const { return _shared->Outstanding(); }

void CloudSavedGames::SetLockstep(bool lockstep) { _shared->lockstep = lockstep; }

const std::string& CloudSavedGames::Player() const { return _shared->player; }

bool CloudSavedGames::Flush(double timeoutSeconds) { return _shared->Flush(timeoutSeconds, kWhat); }

void CloudSavedGames::Shutdown(double timeoutSeconds) {
    _shared->Shutdown(timeoutSeconds < 0 ? _shared->config.quitWaitMs / 1000.0 : timeoutSeconds, kWhat);
}

}  // namespace Velmora::Platform
