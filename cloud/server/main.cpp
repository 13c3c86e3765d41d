// velmora-cloud: the saved-games service. Stateless HTTP (JSON, routes under /v1) in front of
// PostgreSQL; any number of processes may serve one database behind a load balancer.
//
// Logs: one line a request on standard error (time, method, route, status, milliseconds,
// player, bytes); never a header, a token or a body.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "cloud/server/CloudStore.h"
#include "cloud/server/Sessions.h"
#include "cloud/server/HttpServer.h"
#include "cloud/server/Metrics.h"
#include "cloud/server/ServiceLog.h"
#include "cloud/wire/CloudWire.h"
#include "engine/UserDirs.h"

namespace {
using namespace Velmora;
using namespace Velmora::CloudServer;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Printed on standard output for --help with exit code 0, and on standard error with exit code 2
// for an unknown argument, a missing value or a missing --db.
constexpr const char* kUsage =
    "usage: velmora-cloud --db CONNINFO [--listen ADDRESS] [--port N] [--port-file FILE]\n"
    "                     [--cert FILE --key FILE] [--threads N] [--db-connections N]\n"
    "                     [--rate PER_SECOND] [--burst N] [--auth-rate PER_SECOND] [--auth-burst N]\n"
    "                     [--keep-versions N] [--pbkdf2-iterations N] [--fault-commit-delay-ms N]\n"
    "                     [--player-rate PER_SECOND] [--player-burst N] [--token-days N] [--max-tokens N]\n"
    "                     [--trusted-proxy ADDRESS[/BITS]]... [--common-passwords FILE]\n"
    "                     [--bad-token-rate PER_SECOND] [--bad-token-burst N]\n"
    "                     [--request-timeout-ms N] [--idle-timeout-ms N] [--connections-per-address N]\n"
    "                     [--max-connections N] [--requests-per-connection N]\n"
    "                     [--db-timeout-ms N] [--db-connect-timeout N] [--db-retry-budget-ms N]\n"
    "                     [--metrics on|off] [--drain-ms N]\n"
    "CONNINFO is a libpq connection string (\"host=127.0.0.1 port=5432 dbname=velmora user=velmora\").\n"
    "Port 0 picks a free port; --port-file writes the port once the service listens.\n"
    "SIGTERM or SIGINT: /v1/ready answers 503 for --drain-ms (0), then no new connection is taken and\n"
    "the requests under way are finished.\n";

// The command line's values, each default in force when its flag is absent. main fills one and
// hands it to Service, which keeps a reference, so it must stay alive and unchanged while requests
// are served.
struct Options {
    std::string db, listen = "127.0.0.1", portFile, cert, key;
    // A burst is the size of a full bucket and a rate its refill per second, so the two together
    // set how long an emptied bucket takes to fill: 30 at 10 a second is 3 s, and log-ins with 10
    // at 1 a second take 10 s.
    int port = 8080, threads = 16, dbConnections = 16, burst = 30, authBurst = 10, badTokenBurst = 30;
    double rate = 10, authRate = 1, badTokenRate = 5;
    StoreOptions store;
    // Sessions: a player's requests over all its tokens, and where log-ins come from.
    int playerBurst = 60;
    double playerRate = 20;
    SessionOptions sessions;
    TrustedProxies trustedProxies;
    std::string commonPasswordsPath;
    HttpLimits http;
    DatabaseOptions database;
    bool metrics = false;  // /metrics in the Prometheus text format
    int drainMs = 0;       // after SIGTERM, readiness off this long before the listener closes
};

// Token buckets by key (a token's hash, or a remote address for sign-up and log-in). Per
// process: behind a load balancer the limit a player meets is this one times the processes.
class RateLimiter {
public:
    // `rate` is tokens added per second and `burst` the most a bucket holds. With rate 0 a bucket
    // never refills, so a key gets its first burst and nothing more.
    RateLimiter(double rate, int burst) : _rate(rate), _burst(burst) {}
    bool Allow(const std::string& key) {
        const auto now = Clock::now();
        std::lock_guard lock(_mutex);
        // Stale keys are dropped only once the map has grown large, because the sweep walks all of
        // it under the lock; below that size a call costs one map lookup.
        if (_buckets.size() > 100000) Sweep(now);
        // try_emplace leaves a known key's bucket alone. A new key starts full, so its first
        // request passes and a whole burst may follow at once.
        auto [it, fresh] = _buckets.try_emplace(key, Bucket{static_cast<double>(_burst), now});
        Bucket& b = it->second;
        if (!fresh) {
            // Buckets refill when they are looked at, not by a timer. At rate 10 and burst 30, a
            // bucket with 0.5 tokens seen 0.2 s later holds 2.5; the cap stops a long idle time
            // from saving up more than one burst.
            b.tokens = std::min<double>(_burst, b.tokens + std::chrono::duration<double>(now - b.at).count() * _rate);
            b.at = now;
        }
        // A refusal takes nothing and the part refill stays, so a client that keeps asking is not
        // pushed further back: 0.4 tokens is refused, and 0.1 s later at rate 10 it has become 1.4
        // and passes.
        if (b.tokens < 1) return false;
        b.tokens -= 1;
        return true;
    }
    // True while the key's bucket is empty; takes nothing from it.
    bool Exhausted(const std::string& key) {
        const auto now = Clock::now();
        std::lock_guard lock(_mutex);
        const auto it = _buckets.find(key);
        if (it == _buckets.end()) return false;
        const Bucket& b = it->second;
        // The same refill sum as in Allow, but not stored, so asking has no effect on the bucket.
        // A key without a bucket has spent nothing and counts as not exhausted.
        return std::min<double>(_burst, b.tokens + std::chrono::duration<double>(now - b.at).count() * _rate) < 1;
    }

private:
    // `tokens` is the level at the moment `at`, not the level now; readers must add the refill
    // since then. It is a double because refills come in fractions.
    struct Bucket {
        double tokens;
        Clock::time_point at;
    };
    // The caller must hold _mutex. A bucket is dropped once its idle time alone would fill it from
    // empty (3 s at rate 10 and burst 30). A new bucket starts full too, so forgetting it changes
    // no later answer.
    void Sweep(Clock::time_point now) {
        for (auto it = _buckets.begin(); it != _buckets.end();)
            it = std::chrono::duration<double>(now - it->second.at).count() * _rate >= _burst ? _buckets.erase(it) : std::next(it);
    }
    double _rate;
    int _burst;
    // Guards _buckets, which request threads share; _rate and _burst do not change after
    // construction and need no lock.
    std::mutex _mutex;
    std::map<std::string, Bucket> _buckets;
};

// The player named in the request's log line, empty while none is known. Account and Authorised
// set it and the logger reads it, which relies on a request's handler and logger running on the
// same thread.
thread_local std::string tPlayer;

// Replaces the body and content type but leaves other headers alone, so a Retry-After set before
// an error answer is still sent with it.
void Reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// The routes and what they share: one instance serves all request threads, so its limiters count
// over all connections. Handlers reach their work through Account (no token yet) or Authorised
// (token needed), and both turn exceptions into answers through Guarded. Health, readiness and
// metrics go round these and need no token.
class Service {
public:
    // The options, database, password list, metrics and draining flag are held by reference and
    // must outlive the service. The handlers of Install capture `this`, so the service in turn
    // must live until the server has stopped running.
    Service(const Options& o, Database& db, const CommonPasswords& common, Metrics& metrics, const std::atomic<bool>& draining)
        : _o(o),
          _store(db, o.store, o.sessions),
          _db(db),
          _limit(o.rate, o.burst),
          _authLimit(o.authRate, o.authBurst),
          _playerLimit(o.playerRate, o.playerBurst),
          _badTokenLimit(o.badTokenRate, o.badTokenBurst),
          _common(common),
          _metrics(metrics),
          _draining(draining) {}

    // The HTTP layer's own bounds (sizes, times, connections) are the HttpServer's.
    void Install(HttpServer& s) {
        // Threads are reused, so without this a request refused before its player is known would
        // be logged under the player of an earlier one.
        s.SetBeforeHandler([] { tPlayer.clear(); });
        s.SetLogger([this](const httplib::Request& req, const httplib::Response& res, double ms) {
            // Counted before the early return below, so readiness probes appear in the metrics
            // though not in the log. The metrics take seconds: 1500 ms is passed as 1.5.
            if (_o.metrics) _metrics.Request(req.method, req.path, res.status, ms / 1000);
            // The balancer asks for readiness twice a second: only a refusal is worth a line.
            if (req.path == CloudWire::Route::Ready && res.status == 200) return;
            LogLine(req.method + " " + req.path + " " + std::to_string(res.status) + " " +
                    std::to_string(static_cast<long long>(ms)) + "ms player=" + (tPlayer.empty() ? "-" : tPlayer) +
                    " in=" + std::to_string(req.body.size()) + " out=" + std::to_string(res.body.size()));
        });

        s.Post(CloudWire::Route::Register, [this](const auto& req, auto& res) { Account(req, res, AccountCall::Register); });
        s.Post(CloudWire::Route::Login, [this](const auto& req, auto& res) { Account(req, res, AccountCall::Login); });
        s.Post(CloudWire::Route::Password, [this](const auto& req, auto& res) { Account(req, res, AccountCall::ChangePassword); });
        // Authorised hands over the player but not the token, so the header is read again here.
        // Just the token of this request is ended, found by its hash.
        s.Delete(CloudWire::Route::Logout, [this](const auto& req, auto& res) {
            Authorised(req, res, [&](const std::string&, const json&) {
                const std::string token = CloudWire::BearerToken(req.get_header_value("Authorization"));
                Reply(res, 200, {{"revoked", _store.EndToken(CloudWire::TokenHash(token))}});
            });
        });
        s.Delete(CloudWire::Route::RevokeAll, [this](const auto& req, auto& res) {
            Authorised(req, res, [&](const std::string& player, const json&) { Reply(res, 200, {{"revoked", _store.EndAllTokens(player)}}); });
        });
        // Does nothing beyond Authorised: a 200 tells the client that its token still counts and
        // which player name it belongs to.
        s.Post(CloudWire::Route::SignIn, [this](const auto& req, auto& res) {
            Authorised(req, res, [&](const std::string& player, const json&) { Reply(res, 200, {{"player", player}}); });
        });
        s.Post(CloudWire::Route::Open, [this](const auto& req, auto& res) {
            Authorised(req, res, [&](const std::string& player, const json& body) {
                // The strategy and the name are both checked before the store is called, so a
                // refused request leaves the saves untouched.
                const auto strategy = CloudWire::StrategyFromName(body.value("strategy", ""));
                if (!strategy) throw Refused(400, "unknown conflict resolution strategy");
                Reply(res, 200, CloudWire::ToJson(_store.Open(player, Name(body), *strategy)));
            });
        });
        s.Post(CloudWire::Route::Read, [this](const auto& req, auto& res) {
            Authorised(req, res, [&](const std::string& player, const json& body) {
                const auto content = _store.Read(player, Name(body), Integer(body, "version", 0, kMaxInt64));
                // Saves are arbitrary bytes while JSON strings must be valid text, hence base64
                // here and in Commit.
                Reply(res, 200, {{"content", CloudWire::Base64Encode(content)}});
            });
        });
        s.Post(CloudWire::Route::Commit, [this](const auto& req, auto& res) {
            Authorised(req, res, [&](const std::string& player, const json& body) {
                const auto content = CloudWire::Base64Decode(body.at("content").get<std::string>());
                if (!content) throw Refused(400, "the content is not base64");
                // The key is optional and its absence is passed on as an empty string. A key that
                // is present but not a string throws and is answered with 400.
                const std::string key = body.contains("idempotencyKey") ? body.at("idempotencyKey").get<std::string>() : std::string();
                bool replayed = false;
                // The arguments are read and checked before the call starts, so a missing or bad
                // field cannot leave a half-done commit. The store sets `replayed` when the key
                // shows the commit was already made; the client then gets the same kind of answer
                // as for a first commit.
                const auto stored = _store.Commit(player, Name(body), Integer(body, "base", 0, kMaxInt64),
                                                  body.at("description").get<std::string>(),
                                                  Integer(body, "playedTicks", 0, CloudWire::kMaxPlayedTicks), *content, key, &replayed);
                if (replayed) LogLine("commit answered again from its idempotency key: player=" + player + " version=" + std::to_string(stored.Version));
                _metrics.Commit(replayed);
                Reply(res, 200, CloudWire::ToJson(stored));
            });
        });
        s.Get(CloudWire::Route::List, [this](const auto& req, auto& res) {
            Authorised(req, res, [&](const std::string& player, const json&) {
                // Made an array explicitly, because a default json value is null and a player
                // without saves would get null instead of [].
                json list = json::array();
                for (const auto& m : _store.List(player)) list.push_back(CloudWire::ToJson(m));
                Reply(res, 200, {{"snapshots", std::move(list)}});
            });
        });
        s.Post(CloudWire::Route::History, [this](const auto& req, auto& res) {
            Authorised(req, res, [&](const std::string& player, const json& body) {
                // One page: the newest versions older than `before`; `next` asks for the page after.
                const int64_t before = body.contains("before") ? Integer(body, "before", 1, kMaxInt64) : 0;
                // An absent limit means a full page, and a larger one than kHistoryPageSize is
                // refused rather than cut down. An absent `before` becomes 0, which a client
                // cannot send itself since its smallest value is 1.
                const int limit = body.contains("limit") ? static_cast<int>(Integer(body, "limit", 1, CloudWire::kHistoryPageSize))
                                                         : CloudWire::kHistoryPageSize;
                // One version more than the page is asked for, which shows whether another page
                // follows without a second query: with limit 20, 21 results mean there is more and
                // 20 or fewer mean this is the last page.
                auto versions = _store.History(player, Name(body), before, limit + 1);
                json answer;
                if (static_cast<int>(versions.size()) > limit) {
                    versions.resize(static_cast<size_t>(limit));
                    // Taken after the cut, so it is the last version the client gets. With limit 2
                    // and Ids 9, 7, 4 the page is 9 and 7 and `next` is 7; asking with before=7
                    // then starts at 4. Without `next` the client knows it has reached the end.
                    answer["next"] = versions.back().Id;
                }
                json list = json::array();
                for (const auto& v : versions) list.push_back(CloudWire::ToJson(v));
                answer["versions"] = std::move(list);
                Reply(res, 200, answer);
            });
        });
        // The database reached (through a balancer: the current leader) and whether it takes
        // writes; 503 unless both.
        s.Get(CloudWire::Route::Health, [this](const auto&, auto& res) {
            // Three outcomes: no value means the database was not reached, false that it was
            // reached but takes no writes, true that both hold. The two fields of the answer keep
            // the first two apart, though both give 503.
            const std::optional<bool> writable = _db.Writable();
            const bool ok = writable.value_or(false);
            Reply(res, ok ? 200 : 503, {{"database", writable.has_value()}, {"leader", ok}});
            if (!ok) res.set_header("Retry-After", "1");
        });
        // What a balancer asks: 200 while this process takes requests and its database takes
        // writes; 503 from a shutdown's start, so the balancer sends no more before it closes.
        s.Get(CloudWire::Route::Ready, [this](const auto&, auto& res) {
            // Checked before the database, so a shutdown shows at once and its reason is given
            // even when the database is away too.
            if (_draining) {
                Reply(res, 503, {{"ready", false}, {"reason", "shutting down"}});
                return;
            }
            const bool ok = _db.Writable().value_or(false);
            Reply(res, ok ? 200 : 503, ok ? json{{"ready", true}} : json{{"ready", false}, {"reason", "no database leader"}});
        });
        // With metrics off the route is not registered at all, though commits and database errors
        // are still counted.
        if (_o.metrics)
            s.Get(CloudWire::Route::Metrics, [this](const auto&, auto& res) {
                res.status = 200;
                res.set_content(_metrics.Text(), "text/plain; version=0.0.4");
            });
    }

private:
    static constexpr int64_t kMaxInt64 = std::numeric_limits<int64_t>::max();

    // A whole number in [min, max]; a fraction, an exponent form or a value out of range is refused.
    static int64_t Integer(const json& body, const char* key, int64_t min, int64_t max) {
        // Throws a json exception when the field is missing, which Guarded answers with 400;
        // optional fields must be tested with contains first.
        const json& v = body.at(key);
        // The parser keeps non-negative numbers as unsigned, so 9223372036854775808 is a valid
        // integer there but would turn negative when read as int64_t. It is caught here before any
        // conversion. 5.0 and 1e3 are parsed as floating point and fail the first test.
        const bool whole = v.is_number_integer() && (!v.is_number_unsigned() || v.get<uint64_t>() <= static_cast<uint64_t>(kMaxInt64));
        if (!whole || v.get<int64_t>() < min || v.get<int64_t>() > max)
            throw Refused(400, std::string("'") + key + "' is not a whole number from " + std::to_string(min) + " to " + std::to_string(max));
        return v.get<int64_t>();
    }

    // The body's JSON, its shape checked before it is parsed.
    static json ParseBody(const std::string& text) {
        // Text that passes the shape check can still be malformed; parse then throws, and Guarded
        // answers 400.
        if (const auto fault = CloudWire::JsonShapeFault(text)) throw Refused(400, *fault);
        return json::parse(text);
    }

    // The handlers that address one snapshot take its name through here, so a name that fails the
    // check does not reach the store.
    static std::string Name(const json& body) {
        std::string name = body.at("name").get<std::string>();
        if (!CloudWire::ValidSnapshotName(name)) throw Refused(400, "invalid snapshot name");
        return name;
    }

    // Runs fn with the answers every route shares: the request's own faults (400, 404, 409,
    // 413), the database away (503) and anything else (500). Messages never hold a value
    // of the request.
    template <class Fn>
    void Guarded(httplib::Response& res, Fn&& fn) {
        // The catch for std::exception must stay last, since the json exceptions derive from it
        // and would otherwise be answered as 500. TooManyAttempts is a Refused and is caught as
        // one, with its 429.
        try {
            fn();
        } catch (const Refused& e) {
            // The text of a Refused goes to the client as it is, so it must be written for the
            // client. The database and unexpected errors below go to the log in full and to the
            // client as a fixed sentence.
            Reply(res, e.httpStatus, CloudWire::ErrorBody(e.what()));
        } catch (const json::exception&) {
            // Covers bad syntax, a missing field and a field of the wrong type, so handlers can
            // use at() and get() without checks of their own.
            Reply(res, 400, CloudWire::ErrorBody("the body is not the request's JSON"));
        } catch (const DatabaseBusy& e) {
            _metrics.DatabaseError("busy");
            LogLine(std::string("database busy: ") + e.what());
            Reply(res, 503, CloudWire::ErrorBody("the database is busy; try again later"));
            res.set_header("Retry-After", "1");
        } catch (const DatabaseUnavailable& e) {
            _metrics.DatabaseError("unavailable");
            LogLine(std::string("database unavailable: ") + e.what());
            Reply(res, 503, CloudWire::ErrorBody("the database is unavailable; try again later"));
            res.set_header("Retry-After", "5");
        } catch (const std::exception& e) {
            LogLine(std::string("error: ") + e.what());
            Reply(res, 500, CloudWire::ErrorBody("internal error"));
        }
    }

    // Selects the differences inside Account: Login skips the rules for new passwords, Register
    // has no existing password to check, and ChangePassword does both.
    enum class AccountCall { Register, Login, ChangePassword };
    // Sign-up, log-in and a change of password: limited per client address (behind a trusted
    // proxy, the address it forwards) and, for log-in and change, per account.
    void Account(const httplib::Request& req, httplib::Response& res, AccountCall call) {
        Guarded(res, [&] {
            try {
                // Comes before the body is parsed and before any password work, so a refused
                // attempt costs little. The wait told is the time for one token: 1 s at rate 1;
                // the floor of 0.001 avoids a division by zero and gives 1000 s at rate 0.
                if (!_authLimit.Allow(ClientAddress(req, _o.trustedProxies)))
                    throw TooManyAttempts(static_cast<int>(std::ceil(1 / std::max(_o.authRate, 0.001))),
                                          "too many attempts; try again later");
                const json body = ParseBody(req.body);
                // The spelling as sent is kept beside the canonical one, because the second log-in
                // attempt below needs it.
                const std::string typed = body.at("player").get<std::string>();
                const std::string player = CloudWire::CanonicalPlayerName(typed);
                const std::string password = body.at("password").get<std::string>();
                const std::string device = body.value("device", std::string());
                if (!CloudWire::ValidPlayerName(player))
                    throw Refused(400, "a player name is 1 to 64 letters, digits, '.', '_' or '-'");
                // The password an account has is checked by its hash only: accounts made under
                // older rules keep theirs. A new one must pass the rules.
                const std::string newPassword = call == AccountCall::ChangePassword ? body.at("newPassword").get<std::string>() : password;
                if (call == AccountCall::Login || call == AccountCall::ChangePassword) {
                    // size() counts bytes while the limit is in code points, and UTF-8 needs at
                    // most 4 bytes for one, so no password within the limit is turned away here.
                    // Anything longer is answered as a wrong password without calling the store.
                    if (password.empty() || password.size() > 4 * CloudWire::kMaxPasswordLength)
                        throw Refused(401, "wrong player name or password");
                }
                if (call != AccountCall::Login)
                    if (const std::string why = NewPasswordRefusal(newPassword, _common); !why.empty()) throw Refused(400, why);
                // Counted in bytes, so a name in a script with 3-byte characters may hold 66 of
                // them.
                if (device.size() > 200) throw Refused(400, "the device name is too long");
                if (!CloudWire::PlainText(device)) throw Refused(400, "the device name holds control or invisible characters");
                // Set only after the name has passed its check, so the log line cannot carry
                // arbitrary text. Requests refused before this point are logged with "-"; a failed
                // log-in is logged under the name it tried.
                tPlayer = player;
                std::string name = player;
                // Login and ChangePassword both yield a new token and differ only in the store's
                // call, so the two spellings can be tried through one function.
                const auto signIn = [&](const std::string& who) {
                    return call == AccountCall::Login ? _store.Login(who, password, device)
                                                      : _store.ChangePassword(who, password, newPassword, device);
                };
                std::string token;
                if (call == AccountCall::Register) {
                    // New accounts are made under the canonical name only; the typed spelling
                    // matters just for existing ones.
                    token = _store.Register(player, password, device);
                } else {
                    try {
                        token = signIn(player);
                    } catch (const Refused& e) {
                        // Accounts made before names were folded to lower case keep their spelling.
                        if (e.httpStatus != 401 || typed == player) throw;
                        // Reached only when the canonical name gave 401 and the typed one differs:
                        // "Anna" is tried as "anna" first, then as "Anna". Other refusals, such as
                        // a 429, are passed on without a second attempt. If this call throws, its
                        // error is the answer.
                        token = signIn(typed);
                        // The account was found under the typed spelling, so both the answer and
                        // the log line must use it.
                        name = tPlayer = typed;
                    }
                }
                Reply(res, 200, {{"player", name}, {"token", token}});
            } catch (const TooManyAttempts& e) {
                // Set here because Guarded sees only a Refused and does not know the seconds. The
                // bare `throw` keeps the exception as it is, and the minimum of 1 keeps a client
                // from being told to retry at once.
                res.set_header("Retry-After", std::to_string(std::max(1, e.retryAfterSeconds)));
                throw;
            }
        });
    }

    // Runs fn for a known token, with its player and a body that is certain to be a JSON object.
    // The checks that need only memory come before the store is asked, and the body is parsed
    // last, so refused requests cost as little as possible.
    template <class Fn>
    void Authorised(const httplib::Request& req, httplib::Response& res, Fn&& fn) {
        Guarded(res, [&] {
            const std::string token = CloudWire::BearerToken(req.get_header_value("Authorization"));
            // A request without a token is refused before any limiter is touched, so it does not
            // count as an unknown token.
            if (token.empty()) throw Refused(401, "a device token is needed");
            // Tokens that turn out unknown are counted per address, so trying many costs time.
            if (_badTokenLimit.Exhausted(ClientAddress(req, _o.trustedProxies))) throw Refused(429, "too many unknown tokens; try again later");
            // The limiter and the store are given the hash, so neither handles the token itself.
            const std::string hash = CloudWire::TokenHash(token);
            if (!_limit.Allow(hash)) throw Refused(429, "too many requests; try again later");
            const std::optional<std::string> player = _store.PlayerOfToken(hash);
            if (!player) {
                // Charged only after a token proved unknown, so known tokens do not use up their
                // address's allowance. The result is ignored because this request is refused
                // anyway; the Exhausted check above acts on the next one. With 30 at 5 a second,
                // 30 quick wrong tokens empty the bucket, and further requests from that address,
                // known tokens included, get 429 until it has refilled by one token, about 0.2 s.
                _badTokenLimit.Allow(ClientAddress(req, _o.trustedProxies));
                throw Refused(401, "the device token is not known");
            }
            // Set before the player's own limit is checked, so a 429 from it is logged with the
            // player's name.
            tPlayer = *player;
            // Per player as well: more tokens do not make more requests.
            if (!_playerLimit.Allow(*player)) throw Refused(429, "too many requests; try again later");
            // An empty body counts as {}, so routes that need no fields accept it, while those
            // that do fail on the missing field with 400. A body sent with GET is ignored.
            const json body = req.method == "GET" || req.body.empty() ? json::object() : ParseBody(req.body);
            // A bare number or a list is valid JSON but would fail later in ways that depend on
            // the handler; here it gets one clear answer.
            if (!body.is_object()) throw Refused(400, "the body is not a JSON object");
            fn(*player, body);
        });
    }

    const Options& _o;
    CloudStore _store;
    Database& _db;
    // The keys differ: _limit goes by token hash, _playerLimit by player name, and _authLimit and
    // _badTokenLimit by client address.
    RateLimiter _limit, _authLimit, _playerLimit, _badTokenLimit;
    const CommonPasswords& _common;
    Metrics& _metrics;
    const std::atomic<bool>& _draining;
};

// Takes a decimal number from 0 to 100000000 and leaves `out` untouched on failure. "12x" fails
// because reading stops at the x, an empty text fails by the first test, and a number too big for
// long comes back as its limit and fails the range.
bool ParseInt(const char* s, int& out) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (!*s || *end || v < 0 || v > 100000000) return false;
    out = static_cast<int>(v);
    return true;
}

// A shutdown asked by a signal: readiness goes off at once; the drain's wait and the stop run
// on their own thread, woken through a pipe (all a signal handler may do).
std::atomic<bool> gDraining{false};
// The handler writes to end 1 and the stopper thread in main reads end 0. Both are -1 until main
// makes the pipe, which it does before it installs the handler.
int gStopPipe[2] = {-1, -1};
// The flag is set before the byte is written, so the readiness route refuses by the time the
// stopper wakes. The byte's value tells a signal from a closed pipe, where read delivers nothing.
// Further signals during the drain write bytes that nobody reads.
void Stop(int) {
    gDraining = true;
    const char c = 's';
    [[maybe_unused]] const ssize_t n = write(gStopPipe[1], &c, 1);
}
}  // namespace

// Exit code 2 means a wrong command line and 1 a failed start. The set-up runs from what can fail
// without side effects, the password list, to the database, the routes and then the port, so
// nothing listens until the rest is ready.
int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        // Steps past the value as it returns it, so it must be called once per flag. Whatever
        // follows the flag is taken, even if it looks like a flag itself.
        auto need = [&]() -> const char* {
            if (!v) {
                std::cerr << "velmora-cloud: " << a << " needs a value\n" << kUsage;
                std::exit(2);
            }
            ++i;
            return v;
        };
        // Ends the program on a bad number, so the code after a call, such as `o.rate = n` below,
        // can rely on the value being set.
        auto number = [&](int& out) {
            const char* s = need();
            if (!ParseInt(s, out)) {
                std::cerr << "velmora-cloud: " << a << " needs a number, not " << s << "\n";
                std::exit(2);
            }
        };
        int n = 0;
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--db") o.db = need();
        else if (a == "--listen") o.listen = need();
        else if (a == "--port") number(o.port);
        else if (a == "--port-file") o.portFile = need();
        else if (a == "--cert") o.cert = need();
        else if (a == "--key") o.key = need();
        else if (a == "--threads") number(o.threads);
        else if (a == "--db-connections") number(o.dbConnections);
        else if (a == "--rate") number(n), o.rate = n;
        else if (a == "--burst") number(o.burst);
        else if (a == "--auth-rate") number(n), o.authRate = n;
        else if (a == "--auth-burst") number(o.authBurst);
        else if (a == "--keep-versions") number(o.store.keptVersions);
        else if (a == "--pbkdf2-iterations") number(o.store.pbkdf2Iterations);
        else if (a == "--fault-commit-delay-ms") number(o.store.commitDelayMs);
        else if (a == "--player-rate") number(n), o.playerRate = n;
        else if (a == "--player-burst") number(o.playerBurst);
        else if (a == "--token-days") number(o.sessions.tokenLifetimeDays);
        else if (a == "--max-tokens") number(o.sessions.maxTokensPerPlayer);
        else if (a == "--common-passwords") o.commonPasswordsPath = need();
        else if (a == "--trusted-proxy") {
            // Each use of the flag adds one more address or range.
            const std::string proxy = need();
            if (!o.trustedProxies.Add(proxy)) {
                std::cerr << "velmora-cloud: --trusted-proxy needs an IP address or ADDRESS/BITS, not " << proxy << "\n";
                return 2;
            }
        }
        else if (a == "--bad-token-rate") number(n), o.badTokenRate = n;
        else if (a == "--bad-token-burst") number(o.badTokenBurst);
        else if (a == "--request-timeout-ms") number(o.http.requestTimeoutMs);
        else if (a == "--idle-timeout-ms") number(o.http.idleTimeoutMs);
        else if (a == "--connections-per-address") number(o.http.connectionsPerAddress);
        else if (a == "--max-connections") number(o.http.maxConnections);
        else if (a == "--requests-per-connection") number(o.http.requestsPerConnection);
        else if (a == "--db-timeout-ms") number(o.database.statementTimeoutMs);
        else if (a == "--db-connect-timeout") number(o.database.connectTimeoutSeconds);
        else if (a == "--db-retry-budget-ms") number(o.database.retryBudgetMs);
        else if (a == "--drain-ms") number(o.drainMs);
        else if (a == "--metrics") {
            const std::string m = need();
            if (m != "on" && m != "off") {
                std::cerr << "velmora-cloud: --metrics is on or off, not " << m << "\n";
                return 2;
            }
            o.metrics = m == "on";
        }
        else {
            std::cerr << "velmora-cloud: unknown argument " << a << "\n" << kUsage;
            return 2;
        }
    }
    // The comparison is true when exactly one of the two is given; with neither the service speaks
    // plain HTTP.
    if (o.db.empty() || o.cert.empty() != o.key.empty()) {
        std::cerr << "velmora-cloud: --db is needed, and --cert goes with --key\n" << kUsage;
        return 2;
    }
    // Writing to a connection the other side has closed would otherwise end the whole process; now
    // the write fails with an error instead.
    signal(SIGPIPE, SIG_IGN);

    if (o.commonPasswordsPath.empty()) o.commonPasswordsPath = CommonPasswords::DefaultPath();
    if (o.commonPasswordsPath.empty()) {
        std::cerr << "velmora-cloud: no common-passwords.txt beside the program or in ../share/velmora-cloud;"
                     " give the list with --common-passwords FILE\n";
        return 1;
    }
    // Declared outside the try because the service keeps a reference to it until the end of main.
    CommonPasswords common;
    try {
        common = CommonPasswords::Load(o.commonPasswordsPath);
    } catch (const std::exception& e) {
        std::cerr << "velmora-cloud: " << e.what() << "\n";
        return 1;
    }

    std::unique_ptr<Database> db;
    try {
        db = std::make_unique<Database>(o.db, o.dbConnections, o.database);
        // This store is made just to prepare the schema; the service builds its own on the same
        // Database. A database that cannot be used stops the start here, before the port is taken.
        CloudStore(*db, o.store, o.sessions).EnsureSchema();
    } catch (const std::exception& e) {
        std::cerr << "velmora-cloud: " << e.what() << "\n";
        return 1;
    }

    // The body limit comes from the wire protocol and has no flag; it must be set before the
    // server is built from these limits.
    o.http.maxBodyBytes = CloudWire::kMaxBodyBytes;
    // --threads 0 still gives one thread, since with none no request would be answered.
    auto server = std::make_unique<HttpServer>(o.http, static_cast<size_t>(std::max(1, o.threads)));
    if (!o.cert.empty()) {
        std::string error;
        if (!server->UseTls(o.cert, o.key, error)) {
            std::cerr << "velmora-cloud: " << error << "\n";
            return 1;
        }
    }
    Metrics metrics;
    Service service(o, *db, common, metrics, gDraining);
    // The routes are in place before the port is bound, so no client can meet a server without
    // them.
    service.Install(*server);

    // Returns the port really in use, which with --port 0 is the one picked by the system; the log
    // line and the port file below use this value.
    const int port = server->Bind(o.listen, o.port);
    if (port <= 0) {
        std::cerr << "velmora-cloud: cannot listen on " << o.listen << ":" << o.port << "\n";
        return 1;
    }
    if (pipe2(gStopPipe, O_CLOEXEC) != 0) {
        std::cerr << "velmora-cloud: cannot make a pipe\n";
        return 1;
    }
    std::thread stopper([&server, &o] {
        char c = 0;
        // A signal may interrupt the read on this thread, which is no reason to stop waiting. When
        // the pipe is closed read returns 0 and `c` keeps its 0.
        while (read(gStopPipe[0], &c, 1) < 0 && errno == EINTR) {
        }
        if (c != 's') return;  // the pipe closed: the service ended otherwise
        LogLine("shutting down: not ready; the listener closes in " + std::to_string(o.drainMs) + " ms");
        // The listener stays open during the wait, giving balancers time to see the 503 from
        // readiness and send their requests elsewhere.
        std::this_thread::sleep_for(std::chrono::milliseconds(o.drainMs));
        server->Stop();
    });
    // Installed once the pipe and its reader exist, and before the port is announced, so whoever
    // learns the port can already stop the service cleanly.
    signal(SIGTERM, Stop);
    signal(SIGINT, Stop);
    LogLine(std::string("listening on ") + (o.cert.empty() ? "http" : "https") + "://" + o.listen + ":" + std::to_string(port));
    // Written only after the port is bound, so its appearance tells a waiting script that the
    // number is final. No file asked for counts as written; on failure the server does not run,
    // but the clean-up below still does.
    const bool portWritten = o.portFile.empty() || Engine::WriteFileAtomically(o.portFile, std::to_string(port) + "\n");
    if (portWritten) server->Run();
    else std::cerr << "velmora-cloud: cannot write " << o.portFile << "\n";
    // The default handling comes back before the pipe is closed, so the handler cannot write to a
    // closed descriptor. A signal from here on ends the process at once.
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    // Wakes the stopper if no signal ever came; without this the join would wait forever.
    close(gStopPipe[1]);
    stopper.join();
    if (!portWritten) return 1;
    LogLine("stopped");
    return 0;
}
