// HTTP calls to the cloud saved-games service and this machine's account file.
#include "platform/savedgames/CloudAccount.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "cloud/wire/CloudWire.h"
#include "engine/Log.h"
#include "engine/ServiceSettings.h"
#include "engine/UserDirs.h"

namespace Velmora::Platform {

// An httpStatus of 0 means that no usable HTTP answer was had. Only a service that could not be
// reached, or a request that was cut short, counts as a time-out. A refused address, a failed
// certificate check or an answer over the size limit has neither flag and becomes an internal
// error.
Engine::SavedGameRequestStatus CloudReply::Status() const {
    if (httpStatus == 0)
        return unreachable || cutShort ? Engine::SavedGameRequestStatus::TimeoutError
                                       : Engine::SavedGameRequestStatus::InternalError;
    return CloudWire::StatusFromHttp(httpStatus);
}

namespace {
std::string HostOf(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return "";
    const size_t from = scheme + 3;
    // An IPv6 literal is full of colons, so it must be cut at its bracket before the search for a
    // port's colon below. The brackets are dropped because inet_pton does not accept them.
    if (from < url.size() && url[from] == '[') {
        const size_t close = url.find(']', from);
        return close == std::string::npos ? "" : url.substr(from + 1, close - from - 1);
    }
    const size_t to = url.find_first_of(":/?#", from);
    return url.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

std::string Lower(std::string s) {
    // tolower is undefined for negative values other than EOF, which a plain char above 127 can
    // be, hence the cast to unsigned char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// %g drops trailing zeros: 10000 ms reads "10 s" and 1500 ms reads "1.5 s".
std::string Seconds(std::chrono::milliseconds ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g s", static_cast<double>(ms.count()) / 1000.0);
    return buf;
}
}  // namespace

bool CloudHttp::LoopbackHost(const std::string& url) {
    const std::string host = Lower(HostOf(url));
    if (host == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

// Shared by the thread that makes the call, the watchdog thread and whoever calls Abort or Close.
// The mutex guards the socket copy, the flags and the deadline. There is one set of them, so
// requests on one object must not overlap.
struct CloudHttp::Impl {
    std::string server, refusal, warning;
    std::unique_ptr<httplib::Client> client;
    std::chrono::milliseconds timeout{10000};

    // The request under way, for the watchdog to end: the library's own time-outs count each read
    // alone, so a service dripping a byte at a time would hold a request for ever. The watchdog
    // shuts the request's socket down (through a copy of its descriptor, which only this object
    // closes, so no other file can be hit) at the deadline or when aborted.
    std::mutex mutex;
    std::condition_variable wake;
    // -1 when there is no copy. Whoever replaces or closes it must hold the mutex, or the watchdog
    // could shut down a descriptor number that has since been reused.
    int socketCopy = -1;
    // inFlight holds from Begin to End. aborted and cut belong to one request and are cleared by
    // the next Begin, while closed and stopping are never taken back.
    bool inFlight = false, aborted = false, cut = false, stopping = false, closed = false;
    std::chrono::steady_clock::time_point deadline;
    std::thread watchdog;

    // stopping is set under the mutex so that the watchdog cannot miss it between its test and its
    // wait. The join comes after the lock is released, because the watchdog needs the mutex to
    // leave its wait. There is no thread to join when the constructor returned early.
    ~Impl() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (watchdog.joinable()) watchdog.join();
        if (socketCopy >= 0) ::close(socketCopy);
    }

    // Every wait releases the mutex and every wake-up goes round the loop to look at the state
    // afresh, so spurious or surplus notifications do no harm.
    void Watch() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            if (!inFlight) {
                wake.wait(lock);
                continue;
            }
            // An abort and a passed deadline end the request in the same way; End reports the two
            // flags apart so that Call can word the error.
            if (!cut && (aborted || std::chrono::steady_clock::now() >= deadline)) cut = true;
            if (cut) {
                // Again every few milliseconds until the request ends: a socket that is only being
                // made when the cut comes is shut down as soon as its connect has begun.
                if (socketCopy >= 0) ::shutdown(socketCopy, SHUT_RDWR);
                wake.wait_for(lock, std::chrono::milliseconds(5));
            } else {
                wake.wait_until(lock, deadline);
            }
        }
    }

    // False once closed: nothing more is sent.
    bool Begin() {
        // closed is tested under the same lock in which Close sets it. A request is therefore
        // either refused here or already in flight, where Close marks it aborted.
        std::lock_guard lock(mutex);
        if (closed) return false;
        inFlight = true;
        aborted = cut = false;
        // One deadline for the whole request, from connecting to the last byte of the answer.
        deadline = std::chrono::steady_clock::now() + timeout;
        wake.notify_all();
        return true;
    }
    // Whether the watchdog cut the request (and whether by Abort).
    std::pair<bool, bool> End() {
        // Must follow every successful Begin, or the watchdog would go on cutting after the
        // request is over. The copy is closed here so that the next request does not start with an
        // old socket.
        std::lock_guard lock(mutex);
        inFlight = false;
        if (socketCopy >= 0) ::close(socketCopy);
        socketCopy = -1;
        return {cut, aborted};
    }

    // Failures to connect, send or receive come back in the reply with its HTTP status unset, and
    // an HTTP answer sets the status. Begin and End enclose the send with no return between them,
    // and the result is sorted out only after End.
    CloudReply Call(const std::string& method, const char* route, const nlohmann::json* body, const std::string& token) {
        CloudReply reply;
        if (!client || !client->is_valid()) {
            reply.error = refusal.empty() ? "the service address " + server + " is not an http or https URL" : refusal;
            return reply;
        }
        httplib::Request req;
        req.method = method;
        req.path = route;
        if (!token.empty()) req.headers.emplace("Authorization", "Bearer " + token);
        if (method == "POST") {
            req.body = body ? body->dump() : "{}";
            req.headers.emplace("Content-Type", "application/json");
        }
        std::string answer;
        bool tooLarge = false;
        // Returning false from this handler or from the receiver below makes send fail as
        // cancelled. tooLarge remembers the real cause.
        req.response_handler = [&](const httplib::Response& res) {
            // A length declared above the limit is refused before any of the body is read.
            if (res.has_header("Content-Length")) {
                const std::string n = res.get_header_value("Content-Length");
                // strtoull reports overflow through errno and does not clear it on success, so an
                // old ERANGE would refuse a good answer. Text that is not a number parses as 0 and
                // is left to the limit in the receiver.
                errno = 0;
                const unsigned long long length = std::strtoull(n.c_str(), nullptr, 10);
                if (errno == ERANGE || length > kMaxAnswerBytes) {
                    tooLarge = true;
                    return false;
                }
            }
            return true;
        };
        req.content_receiver = [&](const char* data, size_t n, uint64_t, uint64_t) {
            // Counts what really arrives, for answers that declare no length. answer never grows
            // past the limit, so the subtraction cannot wrap: with 10 bytes of room left, a piece
            // of 10 is taken and one of 11 is refused.
            if (n > kMaxAnswerBytes - answer.size()) {
                tooLarge = true;
                return false;
            }
            answer.append(data, n);
            return true;
        };
        if (!Begin()) {
            reply.cutShort = true;
            reply.error = "the request to " + server + " was given up";
            return reply;
        }
        httplib::Result r = client->send(req);
        const auto [wasCut, wasAborted] = End();
        // Comes before the test of r, since refusing the answer has made send fail too and would
        // otherwise be reported as a general failure.
        if (tooLarge) {
            reply.error = "the answer of " + server + " is larger than " + Engine::ByteSize(kMaxAnswerBytes) + " and was refused";
            return reply;
        }
        if (!r) {
            const httplib::Error e = r.error();
            // unreachable means that no connection was made, so the service cannot have acted on
            // the request. After a read or write error it may have, which lost records. A request
            // cut by the watchdog is neither of these, only cutShort.
            reply.unreachable = !wasCut && (e == httplib::Error::Connection || e == httplib::Error::ConnectionTimeout);
            reply.cutShort = wasCut || e == httplib::Error::Read || e == httplib::Error::Write;
            reply.lost = !wasCut && (e == httplib::Error::Read || e == httplib::Error::Write);
            // Tested before wasCut because an abort is carried out as a cut: the other way round,
            // a request given up on purpose would be reported as a time-out.
            if (wasAborted) {
                reply.error = "the request to " + server + " was given up";
                return reply;
            }
            if (wasCut) {
                reply.error = "the service at " + server + " did not answer within " + Seconds(timeout);
                return reply;
            }
            switch (e) {
                case httplib::Error::Connection:
                case httplib::Error::ConnectionTimeout: reply.error = "cannot reach " + server; break;
                case httplib::Error::Read:
                case httplib::Error::Write: reply.error = "the service at " + server + " timed out or closed the connection"; break;
                case httplib::Error::SSLServerVerification: reply.error = "the certificate of " + server + " is not trusted"; break;
                default: reply.error = "request to " + server + " failed: " + httplib::to_string(e); break;
            }
            return reply;
        }
        reply.httpStatus = r->status;
        try {
            // An empty answer counts as an empty object. Valid JSON that is not an object, such as
            // a list, is thrown into the same handler as text that does not parse.
            reply.body = answer.empty() ? nlohmann::json::object() : nlohmann::json::parse(answer);
            if (!reply.body.is_object()) throw std::runtime_error("not an object");
        } catch (const std::exception&) {
            reply.body = nlohmann::json::object();
            // A 200 that cannot be read must not pass for success, so it becomes 502. Other
            // statuses keep their number: a 503 with an HTML page ends as "the service answered
            // 503: no reason given".
            if (reply.httpStatus == 200) {
                reply.httpStatus = 502;
                reply.error = "the service answered with something other than JSON";
            }
        }
        if (reply.httpStatus != 200 && reply.error.empty()) {
            const std::string text = reply.body.contains("error") && reply.body["error"].is_string()
                                         ? reply.body["error"].get<std::string>()
                                         : std::string("no reason given");
            reply.error = "the service answered " + std::to_string(reply.httpStatus) + ": " + text;
        }
        return reply;
    }
};

CloudHttp::CloudHttp(std::string server, int timeoutMs, std::string caFile) : _impl(std::make_unique<Impl>()) {
    _impl->server = std::move(server);
    const bool http = _impl->server.rfind("http://", 0) == 0, https = _impl->server.rfind("https://", 0) == 0;
    if (!http && !https) return;
    if (http && !LoopbackHost(_impl->server)) {
        if (!Engine::ServiceSettings::GetBool("cloud.allow_http")) {
            _impl->refusal = _impl->server + " is not encrypted and not on this machine: the password and the token "
                             "would cross the network in clear; use https:// (a test server elsewhere can be "
                             "allowed with the setting cloud.allow_http)";
            return;
        }
        _impl->warning = _impl->server + " is not encrypted: the password and the token cross the network in clear "
                         "(allowed by the setting cloud.allow_http)";
        Engine::Log::Write("Cloud saved games: " + _impl->warning);
    }
    _impl->client = std::make_unique<httplib::Client>(_impl->server);
    // At least 1 ms: with zero or less, the deadline set by Begin would have passed before the
    // request started.
    _impl->timeout = std::chrono::milliseconds(std::max(1, timeoutMs));
    _impl->client->set_connection_timeout(_impl->timeout);
    _impl->client->set_read_timeout(_impl->timeout);
    _impl->client->set_write_timeout(_impl->timeout);
    // Each request opens its own connection, so the socket callback below runs for each one and
    // gives the watchdog its descriptor.
    _impl->client->set_keep_alive(false);
    // The callback and the thread hold the address of Impl, which stays the same for as long as
    // the object lives. Impl owns both, so neither outlives it.
    Impl* impl = _impl.get();
    _impl->client->set_socket_options([impl](socket_t sock) {
        std::lock_guard lock(impl->mutex);
        if (impl->socketCopy >= 0) ::close(impl->socketCopy);  // the socket of an address tried before
        // If the copy cannot be made this is -1 and the watchdog has nothing to shut down; the
        // library's own time-outs still apply.
        impl->socketCopy = ::fcntl(sock, F_DUPFD_CLOEXEC, 0);
        impl->wake.notify_all();
    });
    if (https) {
        _impl->client->enable_server_certificate_verification(true);
        if (!caFile.empty()) _impl->client->set_ca_cert_path(caFile);
    }
    // Started last, once the time-out and the callback are in place, and only when there is a
    // client to watch.
    _impl->watchdog = std::thread([impl] { impl->Watch(); });
}

// Defined here because unique_ptr needs the complete Impl to delete it.
CloudHttp::~CloudHttp() = default;
bool CloudHttp::Valid() const { return _impl->client && _impl->client->is_valid(); }
const std::string& CloudHttp::Refusal() const { return _impl->refusal; }
const std::string& CloudHttp::Warning() const { return _impl->warning; }

CloudReply CloudHttp::Post(const char* route, const nlohmann::json& body, const std::string& token) {
    return _impl->Call("POST", route, &body, token);
}
CloudReply CloudHttp::Get(const char* route, const std::string& token) { return _impl->Call("GET", route, nullptr, token); }
CloudReply CloudHttp::Delete(const char* route, const std::string& token) {
    return _impl->Call("DELETE", route, nullptr, token);
}

// Does nothing when no request is under way, so it cannot spoil the next one. It does not wait:
// the thread inside Call returns once the watchdog has shut the socket down.
void CloudHttp::Abort() {
    std::lock_guard lock(_impl->mutex);
    if (!_impl->inFlight) return;
    _impl->aborted = true;
    _impl->wake.notify_all();
}

// Unlike Abort this is final: the request under way is ended and every later Begin returns false.
void CloudHttp::Close() {
    std::lock_guard lock(_impl->mutex);
    _impl->closed = true;
    _impl->aborted = _impl->inFlight;
    _impl->wake.notify_all();
}

// ------------------------------------------------------------------ the account file

std::string CloudAccount::DefaultPath() { return Engine::UserDirs::ConfigDir() + "/cloud-account.json"; }

// Gives either the credentials or a message in error, which tells a missing file from an
// unreadable and a damaged one. server, player and token are required; a file without merged loads
// as not merged.
std::optional<CloudCredentials> CloudAccount::Load(const std::string& path, std::string& error) {
    std::string text;
    const Engine::ReadResult read = Engine::ReadFileBounded(path, text, kMaxFileBytes);
    if (read.status == Engine::ReadStatus::Missing) {
        error = "no account file " + path;
        return std::nullopt;
    }
    if (!read.Ok()) {
        error = "the account file " + path + " " + read.error;
        return std::nullopt;
    }
    try {
        const auto j = nlohmann::json::parse(text);
        CloudCredentials c;
        c.server = j.at("server").get<std::string>();
        c.player = j.at("player").get<std::string>();
        c.token = j.at("token").get<std::string>();
        c.merged = j.value("merged", false);
        // The token must come through the wire format's own parser in the same "Bearer" form that
        // Call sends.
        if (CloudWire::BearerToken("Bearer " + c.token).empty()) throw std::runtime_error("bad token");
        // Someone widened the file's permissions: narrow them again, on the file itself (a link
        // is left alone, and so is what it points to).
        if (const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); fd >= 0) {
            struct stat st{};
            // 077 picks the bits for group and others: 0644 leaves 044 and is narrowed to 0600,
            // while 0600 leaves 0 and is not touched. If fchmod fails, the credentials are still
            // returned.
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077)) ::fchmod(fd, 0600);
            ::close(fd);
        }
        return c;
    } catch (const std::exception&) {
        error = "the account file " + path + " is damaged";
        return std::nullopt;
    }
}

bool CloudAccount::Save(const std::string& path, const CloudCredentials& c) {
    const nlohmann::json j = {{"server", c.server}, {"player", c.player}, {"token", c.token}, {"merged", c.merged}};
    // WriteFileAtomically makes its temporary file with mode 0600 (never through a link) and
    // renames it over the path, so a link there is replaced, not written through.
    return Engine::WriteFileAtomically(path, j.dump(2) + "\n");
}

std::string CloudAccount::NormalServer(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::string CloudAccount::DeviceName() {
    char host[256] = {};
    // The last byte is kept out of gethostname's reach and stays zero, since a name that was cut
    // off need not be terminated.
    if (gethostname(host, sizeof host - 1) != 0 || !host[0]) return "desktop";
    return std::string(host).substr(0, 200);
}

// Talks to the service only and writes no file; keeping the credentials is left to SignInAndKeep.
CloudAccount::Outcome CloudAccount::SignUp(const std::string& url, const std::string& player, const std::string& password,
                                           bool create, int timeoutMs, const std::string& caFile) {
    Outcome o;
    const std::string server = NormalServer(url);
    CloudHttp http(server, timeoutMs, caFile);
    if (!http.Valid()) {
        o.message = http.Refusal().empty() ? "the server must be an http:// or https:// URL, not " + server : http.Refusal();
        return o;
    }
    o.warning = http.Warning();
    const CloudReply r = http.Post(create ? CloudWire::Route::Register : CloudWire::Route::Login,
                                   {{"player", player}, {"password", password}, {"device", DeviceName()}});
    if (r.httpStatus != 200) {
        o.message = r.error;
        // 0 is no answer at all, and 502 also covers an answer that Call could not read. reason is
        // filled only with the service's own words, without the "the service answered" prefix that
        // message has.
        o.unreachable = r.httpStatus == 0 || r.httpStatus == 502 || r.httpStatus == 503 || r.httpStatus == 504;
        if (!o.unreachable && r.body.contains("error") && r.body["error"].is_string()) o.reason = r.body["error"].get<std::string>();
        return o;
    }
    try {
        o.credentials.server = server;
        // The name is the one in the service's answer, not the one typed in.
        o.credentials.player = r.body.at("player").get<std::string>();
        o.credentials.token = r.body.at("token").get<std::string>();
    } catch (const std::exception&) {
        o.message = "the service's answer has no token";
        return o;
    }
    o.ok = true;
    return o;
}

CloudAccount::Outcome CloudAccount::SignInAndKeep(const std::string& path, const std::string& server,
                                                  const std::string& player, const std::string& password, bool create,
                                                  int timeoutMs, const std::string& caFile) {
    // Checked first, so that a name that breaks the rule costs no request and never sends the
    // password.
    if (!CloudWire::ValidPlayerName(player)) {
        Outcome o;
        o.message = o.reason = "the player name must be 1 to 64 letters, digits, '.', '_' or '-'";
        return o;
    }
    Outcome outcome = SignUp(server, player, password, create, timeoutMs, caFile);
    if (!outcome.ok) return outcome;
    // Signing in again to the same account keeps the note that this machine's games were carried over.
    std::string ignored;
    // The note survives only if both server and player match the old file; signing in to another
    // account starts with merged false.
    if (auto old = Load(path, ignored))
        outcome.credentials.merged =
            old->merged && old->server == outcome.credentials.server && old->player == outcome.credentials.player;
    // Without the file the sign-in is not kept, so ok is withdrawn although the service has given
    // a token.
    if (!Save(path, outcome.credentials)) {
        outcome.ok = false;
        outcome.message = "cannot write " + path;
    }
    return outcome;
}

bool CloudAccount::SignOut(const std::string& path, const CloudCredentials& c, bool everywhere, int timeoutMs,
                           const std::string& caFile, std::string& error) {
    CloudHttp http(c.server, timeoutMs, caFile);
    if (!http.Valid()) {
        error = http.Refusal().empty() ? "the server must be an http:// or https:// URL, not " + c.server : http.Refusal();
        return false;
    }
    const CloudReply r = http.Delete(everywhere ? CloudWire::Route::RevokeAll : CloudWire::Route::Logout, c.token);
    // 401 means that the service no longer accepts the token, so there is nothing left to revoke
    // and the file can go. After any other failure the file stays, and signing out can be tried
    // again with the same token.
    if (r.httpStatus != 200 && r.httpStatus != 401) {
        error = r.httpStatus == 0 ? r.error : "the service answered " + std::to_string(r.httpStatus);
        return false;
    }
    std::remove(path.c_str());
    return true;
}

CloudReply CloudAccount::CheckToken(const CloudCredentials& c, int timeoutMs, const std::string& caFile) {
    CloudHttp http(c.server, timeoutMs, caFile);
    if (!http.Valid()) {
        CloudReply r;
        r.error = http.Refusal();
        return r;
    }
    return http.Post(CloudWire::Route::SignIn, nlohmann::json::object(), c.token);
}

std::string CloudAccount::HostOf(const std::string& url) {
    std::string rest = url;
    std::string defaultPort;
    if (rest.rfind("https://", 0) == 0) rest = rest.substr(8), defaultPort = ":443";
    else if (rest.rfind("http://", 0) == 0) rest = rest.substr(7), defaultPort = ":80";
    rest = rest.substr(0, rest.find('/'));
    // Without a scheme defaultPort is empty, so the comparison matches and nothing is cut off. The
    // strict size test keeps a text that is only a port from becoming empty.
    if (rest.size() > defaultPort.size() && rest.compare(rest.size() - defaultPort.size(), defaultPort.size(), defaultPort) == 0)
        rest.resize(rest.size() - defaultPort.size());
    return rest;
}

}  // namespace Velmora::Platform
