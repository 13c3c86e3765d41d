// velmora-cloud: the saved-games service. Stateless HTTP (JSON, routes under /v1) in front of
// PostgreSQL; any number of processes may serve one database behind a load balancer.
//
// Logs: one line a request on standard error (time, method, route, status, milliseconds,
// player, bytes); never a header, a token or a body.
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <map>
#include <mutex>
#include <string>

#include "cloud/server/CloudStore.h"
#include "cloud/server/Sessions.h"
#include "cloud/wire/CloudWire.h"
#include "engine/UserDirs.h"

namespace {
using namespace Velmora;
using namespace Velmora::CloudServer;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "usage: velmora-cloud --db CONNINFO [--listen ADDRESS] [--port N] [--port-file FILE]\n"
    "                     [--cert FILE --key FILE] [--threads N] [--db-connections N]\n"
    "                     [--rate PER_SECOND] [--burst N] [--auth-rate PER_SECOND] [--auth-burst N]\n"
    "                     [--keep-versions N] [--pbkdf2-iterations N] [--fault-commit-delay-ms N]\n"
    "                     [--player-rate PER_SECOND] [--player-burst N] [--token-days N] [--max-tokens N]\n"
    "                     [--trusted-proxy ADDRESS[/BITS]]... [--common-passwords FILE]\n"
    "CONNINFO is a libpq connection string (\"host=127.0.0.1 port=5432 dbname=velmora user=velmora\").\n"
    "Port 0 picks a free port; --port-file writes the port once the service listens.\n";

struct Options {
    std::string db, listen = "127.0.0.1", portFile, cert, key;
    int port = 8080, threads = 16, dbConnections = 16, burst = 30, authBurst = 10;
    double rate = 10, authRate = 1;
    StoreOptions store;
    // Sessions: a player's requests over all its tokens, and where log-ins come from.
    int playerBurst = 60;
    double playerRate = 20;
    SessionOptions sessions;
    TrustedProxies trustedProxies;
    std::string commonPasswordsPath;
};

// Token buckets by key (a token's hash, or a remote address for sign-up and log-in). Per
// process: behind a load balancer the limit a player meets is this one times the processes.
class RateLimiter {
public:
    RateLimiter(double rate, int burst) : _rate(rate), _burst(burst) {}
    bool Allow(const std::string& key) {
        const auto now = Clock::now();
        std::lock_guard lock(_mutex);
        if (_buckets.size() > 100000) Sweep(now);
        auto [it, fresh] = _buckets.try_emplace(key, Bucket{static_cast<double>(_burst), now});
        Bucket& b = it->second;
        if (!fresh) {
            b.tokens = std::min<double>(_burst, b.tokens + std::chrono::duration<double>(now - b.at).count() * _rate);
            b.at = now;
        }
        if (b.tokens < 1) return false;
        b.tokens -= 1;
        return true;
    }

private:
    struct Bucket {
        double tokens;
        Clock::time_point at;
    };
    void Sweep(Clock::time_point now) {
        for (auto it = _buckets.begin(); it != _buckets.end();)
            it = std::chrono::duration<double>(now - it->second.at).count() * _rate >= _burst ? _buckets.erase(it) : std::next(it);
    }
    double _rate;
    int _burst;
    std::mutex _mutex;
    std::map<std::string, Bucket> _buckets;
};

thread_local std::string tPlayer;
thread_local Clock::time_point tStart;
std::mutex gLogMutex;

void LogLine(const std::string& line) {
    char stamp[32];
    const std::time_t t = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&t, &utc);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::lock_guard lock(gLogMutex);
    std::cerr << stamp << " " << line << std::endl;
}

void Reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

class Service {
public:
    Service(const Options& o, Database& db, const CommonPasswords& common)
        : _o(o),
          _store(db, o.store, o.sessions),
          _db(db),
          _limit(o.rate, o.burst),
          _authLimit(o.authRate, o.authBurst),
          _playerLimit(o.playerRate, o.playerBurst),
          _common(common) {}

    void Install(httplib::Server& s) {
        s.set_payload_max_length(CloudWire::kMaxBodyBytes);
        s.set_keep_alive_timeout(2);
        s.set_read_timeout(10);
        s.set_write_timeout(10);
        s.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
            tStart = Clock::now();
            tPlayer.clear();
            return httplib::Server::HandlerResponse::Unhandled;
        });
        s.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - tStart).count();
            LogLine(req.method + " " + req.path + " " + std::to_string(res.status) + " " + std::to_string(ms) + "ms player=" +
                    (tPlayer.empty() ? "-" : tPlayer) + " in=" + std::to_string(req.body.size()) +
                    " out=" + std::to_string(res.body.size()));
        });
        s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            if (res.body.empty()) Reply(res, res.status, CloudWire::ErrorBody(res.status == 413 ? "the request is too large" : res.status == 404 ? "no such route" : "the request was refused"));
        });
        s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            Reply(res, 500, CloudWire::ErrorBody("internal error"));
        });

        s.Post(CloudWire::Route::Register, [this](const auto& req, auto& res) { Account(req, res, AccountCall::Register); });
        s.Post(CloudWire::Route::Login, [this](const auto& req, auto& res) { Account(req, res, AccountCall::Login); });
        s.Post(CloudWire::Route::Password, [this](const auto& req, auto& res) { Account(req, res, AccountCall::ChangePassword); });
        s.Delete(CloudWire::Route::Logout, [this](const auto& req, auto& res) {
            Authorised(req, res, [&](const std::string&, const json&) {
                const std::string token = CloudWire::BearerToken(req.get_header_value("Authorization"));
                Reply(res, 200, {{"revoked", _store.EndToken(CloudWire::TokenHash(token))}});
            });
        });
        s.Delete(CloudWire::Route::RevokeAll, [this](const auto& req, auto& res) {
            Authorised(req, res, [&](const std::string& player, const json&) { Reply(res, 200, {{"revoked", _store.EndAllTokens(player)}}); });
        });
        s.Post(CloudWire::Route::SignIn, [this](const auto& req, auto& res) {
            Authorised(req, res, [&](const std::string& player, const json&) { Reply(res, 200, {{"player", player}}); });
        });
        s.Post(CloudWire::Route::Open, [this](const auto& req, auto& res) {
            Authorised(req, res, [&](const std::string& player, const json& body) {
                const auto strategy = CloudWire::StrategyFromName(body.value("strategy", ""));
                if (!strategy) throw Refused(400, "unknown conflict resolution strategy");
                Reply(res, 200, CloudWire::ToJson(_store.Open(player, Name(body), *strategy)));
            });
        });
        s.Post(CloudWire::Route::Read, [this](const auto& req, auto& res) {
            Authorised(req, res, [&](const std::string& player, const json& body) {
                const auto content = _store.Read(player, Name(body), body.at("version").get<int64_t>());
                Reply(res, 200, {{"content", CloudWire::Base64Encode(content)}});
            });
        });
        s.Post(CloudWire::Route::Commit, [this](const auto& req, auto& res) {
            Authorised(req, res, [&](const std::string& player, const json& body) {
                const auto content = CloudWire::Base64Decode(body.at("content").get<std::string>());
                if (!content) throw Refused(400, "the content is not base64");
                Reply(res, 200,
                      CloudWire::ToJson(_store.Commit(player, Name(body), body.at("base").get<int64_t>(),
                                                      body.at("description").get<std::string>(),
                                                      body.at("playedTicks").get<int64_t>(), *content)));
            });
        });
        s.Get(CloudWire::Route::List, [this](const auto& req, auto& res) {
            Authorised(req, res, [&](const std::string& player, const json&) {
                json list = json::array();
                for (const auto& m : _store.List(player)) list.push_back(CloudWire::ToJson(m));
                Reply(res, 200, {{"snapshots", std::move(list)}});
            });
        });
        s.Post(CloudWire::Route::History, [this](const auto& req, auto& res) {
            Authorised(req, res, [&](const std::string& player, const json& body) {
                json list = json::array();
                for (const auto& v : _store.History(player, Name(body))) list.push_back(CloudWire::ToJson(v));
                Reply(res, 200, {{"versions", std::move(list)}});
            });
        });
        s.Get(CloudWire::Route::Health, [this](const auto&, auto& res) {
            const bool ok = _db.Healthy();
            Reply(res, ok ? 200 : 503, {{"database", ok}});
        });
    }

private:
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
        try {
            fn();
        } catch (const Refused& e) {
            Reply(res, e.httpStatus, CloudWire::ErrorBody(e.what()));
        } catch (const json::exception&) {
            Reply(res, 400, CloudWire::ErrorBody("the body is not the request's JSON"));
        } catch (const DatabaseUnavailable& e) {
            LogLine(std::string("database unavailable: ") + e.what());
            Reply(res, 503, CloudWire::ErrorBody("the database is unavailable; try again later"));
        } catch (const std::exception& e) {
            LogLine(std::string("error: ") + e.what());
            Reply(res, 500, CloudWire::ErrorBody("internal error"));
        }
    }

    enum class AccountCall { Register, Login, ChangePassword };
    // Sign-up, log-in and a change of password: limited per client address (behind a trusted
    // proxy, the address it forwards) and, for log-in and change, per account.
    void Account(const httplib::Request& req, httplib::Response& res, AccountCall call) {
        Guarded(res, [&] {
            try {
                if (!_authLimit.Allow(ClientAddress(req, _o.trustedProxies)))
                    throw TooManyAttempts(static_cast<int>(std::ceil(1 / std::max(_o.authRate, 0.001))),
                                          "too many attempts; try again later");
                const json body = json::parse(req.body);
                const std::string player = body.at("player").get<std::string>();
                const std::string password = body.at("password").get<std::string>();
                const std::string device = body.value("device", std::string());
                if (!CloudWire::ValidPlayerName(player))
                    throw Refused(400, "a player name is 1 to 64 letters, digits, '.', '_' or '-'");
                // The password an account has is checked by its hash only: accounts made under
                // older rules keep theirs. A new one must pass the rules.
                const std::string newPassword = call == AccountCall::ChangePassword ? body.at("newPassword").get<std::string>() : password;
                if (call == AccountCall::Login || call == AccountCall::ChangePassword) {
                    if (password.empty() || password.size() > 4 * CloudWire::kMaxPasswordLength)
                        throw Refused(401, "wrong player name or password");
                }
                if (call != AccountCall::Login)
                    if (const std::string why = NewPasswordRefusal(newPassword, _common); !why.empty()) throw Refused(400, why);
                if (device.size() > 200) throw Refused(400, "the device name is too long");
                tPlayer = player;
                const std::string token = call == AccountCall::Register ? _store.Register(player, password, device)
                                          : call == AccountCall::Login  ? _store.Login(player, password, device)
                                                                        : _store.ChangePassword(player, password, newPassword, device);
                Reply(res, 200, {{"player", player}, {"token", token}});
            } catch (const TooManyAttempts& e) {
                res.set_header("Retry-After", std::to_string(std::max(1, e.retryAfterSeconds)));
                throw;
            }
        });
    }

    template <class Fn>
    void Authorised(const httplib::Request& req, httplib::Response& res, Fn&& fn) {
        Guarded(res, [&] {
            const std::string token = CloudWire::BearerToken(req.get_header_value("Authorization"));
            if (token.empty()) throw Refused(401, "a device token is needed");
            const std::string hash = CloudWire::TokenHash(token);
            if (!_limit.Allow(hash)) throw Refused(429, "too many requests; try again later");
            const std::optional<std::string> player = _store.PlayerOfToken(hash);
            if (!player) throw Refused(401, "the device token is not known");
            tPlayer = *player;
            // Per player as well: more tokens do not make more requests.
            if (!_playerLimit.Allow(*player)) throw Refused(429, "too many requests; try again later");
            const json body = req.method == "GET" || req.body.empty() ? json::object() : json::parse(req.body);
            if (!body.is_object()) throw Refused(400, "the body is not a JSON object");
            fn(*player, body);
        });
    }

    const Options& _o;
    CloudStore _store;
    Database& _db;
    RateLimiter _limit, _authLimit, _playerLimit;
    const CommonPasswords& _common;
};

bool ParseInt(const char* s, int& out) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (!*s || *end || v < 0 || v > 100000000) return false;
    out = static_cast<int>(v);
    return true;
}

// The packaged cpp-httplib listens with a backlog of 5 (compiled in), so a burst of players
// connecting at once would see dropped connections and one-second retries. Listening again on
// the bound socket raises the backlog.
void WidenBacklog(int port) {
    for (int fd = 3; fd < 1024; ++fd) {
        int listening = 0;
        socklen_t len = sizeof listening;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) continue;
        sockaddr_storage a{};
        socklen_t alen = sizeof a;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &alen) != 0) continue;
        const int p = a.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port)
                      : a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port) : -1;
        if (p == port) ::listen(fd, SOMAXCONN);
    }
}

httplib::Server* gServer = nullptr;
void Stop(int) {
    if (gServer) gServer->stop();
}
}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        auto need = [&]() -> const char* {
            if (!v) {
                std::cerr << "velmora-cloud: " << a << " needs a value\n" << kUsage;
                std::exit(2);
            }
            ++i;
            return v;
        };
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
            const std::string proxy = need();
            if (!o.trustedProxies.Add(proxy)) {
                std::cerr << "velmora-cloud: --trusted-proxy needs an IP address or ADDRESS/BITS, not " << proxy << "\n";
                return 2;
            }
        }
        else {
            std::cerr << "velmora-cloud: unknown argument " << a << "\n" << kUsage;
            return 2;
        }
    }
    if (o.db.empty() || o.cert.empty() != o.key.empty()) {
        std::cerr << "velmora-cloud: --db is needed, and --cert goes with --key\n" << kUsage;
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);

    if (o.commonPasswordsPath.empty()) o.commonPasswordsPath = CommonPasswords::DefaultPath();
    if (o.commonPasswordsPath.empty()) {
        std::cerr << "velmora-cloud: no common-passwords.txt beside the program or in ../share/velmora-cloud;"
                     " give the list with --common-passwords FILE\n";
        return 1;
    }
    CommonPasswords common;
    try {
        common = CommonPasswords::Load(o.commonPasswordsPath);
    } catch (const std::exception& e) {
        std::cerr << "velmora-cloud: " << e.what() << "\n";
        return 1;
    }

    std::unique_ptr<Database> db;
    try {
        db = std::make_unique<Database>(o.db, o.dbConnections);
        CloudStore(*db, o.store, o.sessions).EnsureSchema();
    } catch (const std::exception& e) {
        std::cerr << "velmora-cloud: " << e.what() << "\n";
        return 1;
    }

    std::unique_ptr<httplib::Server> server;
    if (!o.cert.empty()) {
        auto tls = std::make_unique<httplib::SSLServer>(o.cert.c_str(), o.key.c_str());
        if (!tls->is_valid()) {
            std::cerr << "velmora-cloud: cannot load the certificate " << o.cert << " or its key\n";
            return 1;
        }
        server = std::move(tls);
    } else {
        server = std::make_unique<httplib::Server>();
    }
    const size_t threads = static_cast<size_t>(std::max(1, o.threads));
    server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    Service service(o, *db, common);
    service.Install(*server);

    int port = o.port;
    if (port == 0) port = server->bind_to_any_port(o.listen);
    else if (!server->bind_to_port(o.listen, port)) port = -1;
    if (port <= 0) {
        std::cerr << "velmora-cloud: cannot listen on " << o.listen << ":" << o.port << "\n";
        return 1;
    }
    WidenBacklog(port);
    gServer = server.get();
    signal(SIGTERM, Stop);
    signal(SIGINT, Stop);
    LogLine(std::string("listening on ") + (o.cert.empty() ? "http" : "https") + "://" + o.listen + ":" + std::to_string(port));
    if (!o.portFile.empty() && !Engine::WriteFileAtomically(o.portFile, std::to_string(port) + "\n")) {
        std::cerr << "velmora-cloud: cannot write " << o.portFile << "\n";
        return 1;
    }
    server->listen_after_bind();
    gServer = nullptr;
    LogLine("stopped");
    return 0;
}
