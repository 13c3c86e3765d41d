// The HTTP/1.1 front: an epoll loop that owns the sockets, a request parser that enforces the
// limits as bytes arrive, and a pool of workers that only ever see complete requests.
#include "cloud/server/HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "cloud/server/ServiceLog.h"
#include "cloud/wire/CloudWire.h"

namespace Velmora::CloudServer {
namespace {
using Clock = std::chrono::steady_clock;
// These ids share epoll's 64-bit data field with the connection ids, which is why nextId starts at
// 2. A connection with id 0 or 1 would be taken for the listener or the wake-up descriptor.
constexpr uint64_t kListenerId = 0, kWakeId = 1;
constexpr size_t kReadChunk = 16 * 1024;
// Counted in whole reads: with 16 KiB reads, 16 full ones reach the limit. A connection that
// reaches it goes on the `again` list, so the next loop turn carries on reading without waiting
// for epoll.
constexpr size_t kReadPerTurn = 256 * 1024;  // one connection's share of a loop turn
// The longest chunk-size or trailer line that may wait in the buffer without its CRLF; without
// this bound a line that never ends would keep growing.
constexpr size_t kMaxChunkLine = 1024;
constexpr int kDrainMs = 2000;  // reading what a refused client still sends, so it sees the answer

const char* Reason(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 411: return "Length Required";
        case 413: return "Content Too Large";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 503: return "Service Unavailable";
        case 505: return "HTTP Version Not Supported";
        // A handler may set a status that is not in this list; 418, for example, goes out as
        // "HTTP/1.1 418 Status".
        default: return "Status";
    }
}

bool IsTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Changes ASCII letters only, so the result does not depend on the process's locale.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

// The comma-separated tokens of a header value, lower case.
bool HasToken(const std::string& value, const char* token) {
    // `token` must already be lower case, since only the value is lowered. "keep-alive, Close" is
    // cut at the comma into "keep-alive" and "close", so it matches "close". When no comma is
    // left, end becomes the value's size and start moves one past it, which ends the loop.
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find(',', start);
        if (end == std::string::npos) end = value.size();
        if (Lower(Trim(std::string_view(value).substr(start, end - start))) == token) return true;
        start = end + 1;
    }
    return false;
}

// The answer's bytes. Headers the front owns (framing, connection) are its own, never a handler's.
std::string Serialise(const httplib::Response& res, bool close) {
    std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + Reason(res.status) + "\r\n";
    for (const auto& [name, value] : res.headers) {
        const std::string n = Lower(name);
        // The comparison uses the lowered name, so a handler's "content-length" in another
        // spelling is dropped too. Sending both would give the client two lengths that may
        // disagree.
        if (n == "content-length" || n == "connection" || n == "transfer-encoding") continue;
        out += name + ": " + value + "\r\n";
    }
    out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
    out += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    out += res.body;
    return out;
}

// Fills in the JSON error answer used both by the workers and by the front's own refusals. 503 and
// 429 are temporary, so they tell the client to wait a second before it tries again.
void ErrorAnswer(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.body = CloudWire::ErrorBody(text).dump();
    res.set_header("Content-Type", "application/json");
    if (status == 503 || status == 429) res.set_header("Retry-After", "1");
}

// `port` is written only for IPv4 and IPv6; for another family it keeps the caller's value and the
// text is empty. Bind relies on this, starting from -1.
std::string AddressText(const sockaddr_storage& a, int& port) {
    char buf[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
        inet_ntop(AF_INET, &v4->sin_addr, buf, sizeof buf);
        port = ntohs(v4->sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
        port = ntohs(v6->sin6_port);
        // An IPv4 client on a dual-stack socket arrives as an IPv6 address with the IPv4 one in
        // its last four bytes. Writing it in plain IPv4 form gives the client the same text, and
        // so the same per-address count, on either kind of socket.
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
            in_addr v4{};
            std::memcpy(&v4, v6->sin6_addr.s6_addr + 12, 4);
            inet_ntop(AF_INET, &v4, buf, sizeof buf);
        } else {
            inet_ntop(AF_INET6, &v6->sin6_addr, buf, sizeof buf);
        }
    }
    return buf;
}
}  // namespace

// Holds the state and runs both sides of the server. The thread in Loop owns `conns` and moves
// each connection through its phases: Turn reads, Parse builds the request, and Dispatch queues a
// Job. A worker runs the handler, queues a Done and wakes the loop, where Answered sends what is
// left and Sent closes the connection or starts it over. Jobs and answers cross threads only
// through the two queues, each under its own mutex.
struct HttpServer::Impl {
    // The phase decides what an event or a passed deadline means. In Handling the socket and the
    // TLS object are lent to a worker, so the loop must neither read, write nor close them until
    // the Done comes back.
    enum class Phase { Handshake, Reading, Handling, Writing, Draining };
    enum class Body { None, Length, Chunked, UntilClose };
    // Where ParseChunks stopped. Data can end at any byte, so the state is kept between calls
    // instead of starting the body again.
    enum class Chunk { Size, Data, DataEnd, Trailers };

    struct Conn {
        uint64_t id = 0;
        int fd = -1;
        SSL* ssl = nullptr;
        std::string address;
        int port = 0;
        Phase phase = Phase::Reading;
        // Its meaning follows the phase: the end of the handshake, of idle waiting, of receiving a
        // request, of sending an answer or of draining. Expire does not look at it while a worker
        // has the request.
        Clock::time_point deadline;
        // The mask last asked of epoll, kept so that Watch can skip the system call when nothing
        // changes.
        uint32_t events = 0;
        bool inEpoll = false;
        // Reading.
        std::string in;
        size_t scanned = 0;  // bytes of `in` already searched for the end of the headers
        // `started` is set by the first bytes of a request. It swaps the idle deadline for the
        // request deadline, and decides whether a late client gets a 408 or is just closed.
        bool started = false, headersDone = false, peerClosed = false;
        httplib::Request req;
        Body body = Body::None;
        // Bytes still to come of a body with a known length, or of the current chunk.
        size_t remaining = 0;
        Chunk chunk = Chunk::Size;
        size_t trailerBytes = 0;
        size_t held = 0;  // bytes counted in the buffered total
        // Answering.
        std::string out;
        size_t outPos = 0;
        // `drainAfter` is set only by Refuse, because only then may the client still be sending a
        // request that nobody will read.
        bool closeAfter = false, drainAfter = false;
        int served = 0;
        bool peerGone = false;  // the socket failed while a worker had the request
        Clock::time_point drainUntil;
    };
    // While a worker has a request, the front leaves its socket alone, so the worker may send
    // the answer itself (as far as the socket takes it without waiting): one hand-over less.
    struct Job {
        uint64_t conn;
        httplib::Request req;
        bool close;
        int fd;
        SSL* ssl;
        // False when a 100 Continue is still unsent in the connection's buffer. The worker must
        // then leave the whole answer to the loop, or the final answer would overtake the interim
        // one.
        bool direct;  // nothing else waits to be sent first
    };
    struct Done {
        uint64_t conn;
        std::string bytes;
        bool close;
        // How many of `bytes` the worker got out itself; the loop continues from this offset.
        size_t sent = 0;
        bool failed = false;
    };

    HttpLimits limits;
    size_t threadCount;
    // Workers look routes up without a lock, so the table must be complete before Run starts them.
    std::map<std::string, std::map<std::string, Handler>> routes;  // path -> method -> handler
    std::function<void()> beforeHandler;
    // Called from several workers at once, and from the loop thread for refusals, so it has to
    // cope with concurrent calls.
    Logger logger;
    SSL_CTX* tls = nullptr;

    int listenFd = -1, epollFd = -1, wakeFd = -1;
    std::atomic<bool> stopping{false};
    uint64_t nextId = 2;
    std::unordered_map<uint64_t, Conn> conns;
    // Open connections for each client address. Accept adds one and Close takes it away; an entry
    // is erased at zero, so the map does not keep every address ever seen.
    std::unordered_map<std::string, int> perAddress;
    // The sum of `held` over all connections, compared with maxBufferedBytes after each read. Only
    // the loop thread touches it, so it needs no lock.
    size_t buffered = 0;
    std::vector<uint64_t> again;  // connections with bytes left to read in this turn

    std::mutex jobMutex;
    std::condition_variable jobReady;
    std::deque<Job> jobs;
    bool workersStop = false;
    std::mutex doneMutex;
    std::deque<Done> done;
    std::vector<std::thread> workers;

    ~Impl() {
        for (auto& [id, c] : conns) {
            if (c.ssl) SSL_free(c.ssl);
            if (c.fd >= 0) close(c.fd);
        }
        if (listenFd >= 0) close(listenFd);
        if (epollFd >= 0) close(epollFd);
        if (wakeFd >= 0) close(wakeFd);
        if (tls) SSL_CTX_free(tls);
    }

    // ------------------------------------------------------------------ workers
    void Work() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(jobMutex);
                jobReady.wait(lock, [&] { return workersStop || !jobs.empty(); });
                // An empty queue after the wait means workersStop is set. Run clears the queue
                // when it sets the flag, so each worker finishes the request it has and then
                // leaves.
                if (jobs.empty()) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            httplib::Response res;
            const auto start = Clock::now();
            // Runs before the route is looked up, so it is also called for requests that end in
            // 404 or 405, and its time is part of the logged duration.
            if (beforeHandler) beforeHandler();
            const auto route = routes.find(job.req.path);
            if (route == routes.end()) {
                ErrorAnswer(res, 404, "no such route");
            } else if (const auto h = route->second.find(job.req.method); h == route->second.end()) {
                ErrorAnswer(res, 405, "the route does not take this method");
                std::string allow;
                // The inner map is sorted by method, so a path with POST and GET handlers always
                // yields "GET, POST".
                for (const auto& [m, unused] : route->second) allow += (allow.empty() ? "" : ", ") + m;
                res.set_header("Allow", allow);
            } else {
                try {
                    h->second(job.req, res);
                } catch (const std::exception& e) {
                    LogLine(std::string("error: ") + e.what());
                    // Starts from an empty response, so headers or a partial body set before the
                    // exception do not go out with the 500. The exception's text goes to the log,
                    // not to the client.
                    res = httplib::Response();
                    ErrorAnswer(res, 500, "internal error");
                } catch (...) {
                    LogLine("error: an exception of unknown type");
                    res = httplib::Response();
                    ErrorAnswer(res, 500, "internal error");
                }
                // A handler may refuse with just a status; the client still gets the usual JSON
                // error body.
                if (res.status >= 400 && res.body.empty()) ErrorAnswer(res, res.status, "the request was refused");
                if ((res.status == 503 || res.status == 429) && !res.has_header("Retry-After")) res.set_header("Retry-After", "1");
            }
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (logger) logger(job.req, res, ms);
            Done d{job.conn, Serialise(res, job.close), job.close};
            if (job.direct) SendAhead(job, d);
            {
                // The answer is queued before Wake writes to the eventfd. In the other order the
                // loop could wake, find nothing, and leave the answer until its next turn.
                std::lock_guard lock(doneMutex);
                done.push_back(std::move(d));
            }
            Wake();
        }
    }

    // Sends as much as the socket takes at once and never waits, so a slow client does not hold a
    // worker. When it stops early without `failed`, the loop sends the rest; with `failed`, the
    // loop closes the connection. The worker never closes it, since the loop owns the Conn.
    static void SendAhead(const Job& job, Done& d) {
        while (d.sent < d.bytes.size()) {
            const char* p = d.bytes.data() + d.sent;
            const size_t n = d.bytes.size() - d.sent;
            if (!job.ssl) {
                const ssize_t w = send(job.fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (w > 0) {
                    d.sent += static_cast<size_t>(w);
                    continue;
                }
                if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
                d.failed = true;
                return;
            }
            // SSL_get_error also looks at the thread's error queue. An old entry left there by
            // another connection could turn a plain "would block" into a fatal error, so the queue
            // is emptied before each TLS call.
            ERR_clear_error();
            // SSL_write takes an int length, so larger answers are cut to 1 GiB a call; the loop
            // around it sends the rest.
            const int w = SSL_write(job.ssl, p, static_cast<int>(std::min<size_t>(n, 1 << 30)));
            if (w > 0) {
                d.sent += static_cast<size_t>(w);
                continue;
            }
            const int e = SSL_get_error(job.ssl, w);
            if (e != SSL_ERROR_WANT_WRITE && e != SSL_ERROR_WANT_READ) d.failed = true;
            ERR_clear_error();
            return;
        }
    }

    void Wake() {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(wakeFd, &one, sizeof one);
    }

    // ------------------------------------------------------------------ epoll and sockets
    void Watch(Conn& c, uint32_t events) {
        // A failed ADD leaves inEpoll false, so the next Watch tries to add the descriptor again
        // instead of modifying one that epoll does not know.
        if (!c.inEpoll) {
            epoll_event ev{};
            ev.events = events;
            ev.data.u64 = c.id;
            if (epoll_ctl(epollFd, EPOLL_CTL_ADD, c.fd, &ev) == 0) c.inEpoll = true;
            c.events = events;
        } else if (events != c.events) {
            epoll_event ev{};
            ev.events = events;
            ev.data.u64 = c.id;
            epoll_ctl(epollFd, EPOLL_CTL_MOD, c.fd, &ev);
            c.events = events;
        }
    }

    void Account(Conn& c) {
        // Replaces this connection's old share with its new one: with 1000 bytes buffered in all,
        // a share going from 100 to 300 makes 1200. It must be called after `in` or the body
        // changes, or the total drifts away from what is held.
        const size_t now = c.in.size() + c.req.body.size();
        buffered = buffered - c.held + now;
        c.held = now;
    }

    // Destroys the Conn: after this call the reference is dangling, so callers return at once or
    // look the id up again. The descriptor is closed separately because SSL_free does not close
    // one given through SSL_set_fd.
    void Close(Conn& c) {
        if (c.inEpoll) epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
        if (c.ssl) SSL_free(c.ssl);
        close(c.fd);
        buffered -= c.held;
        if (auto it = perAddress.find(c.address); it != perAddress.end() && --it->second <= 0) perAddress.erase(it);
        conns.erase(c.id);
    }

    void Accept() {
        // At most 64 new connections a turn, so a burst does not starve those already open. The
        // listener is level-triggered, so epoll reports the remaining ones again.
        for (int n = 0; n < 64; ++n) {
            sockaddr_storage a{};
            socklen_t len = sizeof a;
            const int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;  // EAGAIN, or a connection that went away before it was taken
            int port = 0;
            std::string address = AddressText(a, port);
            const bool full = static_cast<int>(conns.size()) >= limits.maxConnections;
            const bool crowded = limits.connectionsPerAddress > 0 && perAddress[address] >= limits.connectionsPerAddress;
            if (full || crowded || stopping) {
                // Reading the count with [] creates an entry of zero for an unknown address; it is
                // removed here, as no Close will follow for this refused socket.
                if (perAddress[address] == 0) perAddress.erase(address);
                // With TLS on there is no session yet to carry an HTTP answer, so the socket is
                // just closed.
                if (!tls) {
                    // One try, no waiting: the refusal costs nothing if the client does not read it.
                    httplib::Response res;
                    ErrorAnswer(res, 503, crowded ? "too many connections from this address" : "the service is busy");
                    const std::string bytes = Serialise(res, true);
                    [[maybe_unused]] const ssize_t w = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                }
                close(fd);
                continue;
            }
            const int one = 1;
            // Turns off Nagle's algorithm, which could hold back the last small piece of an answer
            // until the client acknowledges the earlier ones.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ++perAddress[address];
            // References into an unordered_map stay valid when other entries are added, so `c` and
            // the references held by callers survive a rehash; only erasing the entry ends them.
            Conn& c = conns[nextId];
            c.id = nextId++;
            c.fd = fd;
            c.address = std::move(address);
            c.port = port;
            if (tls) {
                c.ssl = SSL_new(tls);
                SSL_set_fd(c.ssl, fd);
                SSL_set_accept_state(c.ssl);
                c.phase = Phase::Handshake;
                c.deadline = Clock::now() + std::chrono::milliseconds(limits.handshakeTimeoutMs);
                Handshake(c);
            } else {
                StartIdle(c);
                Watch(c, EPOLLIN);
            }
        }
    }

    // -1 failed, 0 would block (want says on what), else bytes moved.
    ssize_t RawRead(Conn& c, char* buf, size_t n, uint32_t& want) {
        // While draining, the bytes are thrown away, so they are read straight from the socket
        // without decrypting them. A return of -2 means that the peer ended its side in an orderly
        // way, which Turn must tell apart from a failure because it can complete a body without a
        // length.
        if (!c.ssl || c.phase == Phase::Draining) {
            const ssize_t r = recv(c.fd, buf, n, 0);
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                want = EPOLLIN;
                return 0;
            }
            if (r == 0) return -2;  // the peer closed its side
            return r;
        }
        ERR_clear_error();
        const int r = SSL_read(c.ssl, buf, static_cast<int>(n));
        if (r > 0) return r;
        const int e = SSL_get_error(c.ssl, r);
        if (e == SSL_ERROR_WANT_READ) return want = EPOLLIN, 0;
        // TLS may need to write before it can read, and the reverse, so `want` reports the
        // direction OpenSSL asked for and not the one of the call.
        if (e == SSL_ERROR_WANT_WRITE) return want = EPOLLOUT, 0;
        if (e == SSL_ERROR_ZERO_RETURN) return -2;
        return -1;
    }

    ssize_t RawWrite(Conn& c, const char* buf, size_t n, uint32_t& want) {
        if (!c.ssl) {
            const ssize_t r = send(c.fd, buf, n, MSG_NOSIGNAL);
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return want = EPOLLOUT, 0;
            return r < 0 ? -1 : r;
        }
        ERR_clear_error();
        const int r = SSL_write(c.ssl, buf, static_cast<int>(std::min<size_t>(n, 1 << 30)));
        if (r > 0) return r;
        const int e = SSL_get_error(c.ssl, r);
        if (e == SSL_ERROR_WANT_WRITE) return want = EPOLLOUT, 0;
        if (e == SSL_ERROR_WANT_READ) return want = EPOLLIN, 0;
        return -1;
    }

    // Called again on each event until OpenSSL reports success or failure. The deadline set in
    // Accept is not moved on the way, so a client that trickles its handshake still runs out of
    // time.
    void Handshake(Conn& c) {
        ERR_clear_error();
        const int r = SSL_do_handshake(c.ssl);
        if (r == 1) {
            StartIdle(c);
            Watch(c, EPOLLIN);
            // Application data may have come with the handshake's last flight.
            if (SSL_pending(c.ssl) > 0) again.push_back(c.id);
            return;
        }
        const int e = SSL_get_error(c.ssl, r);
        if (e == SSL_ERROR_WANT_READ) return Watch(c, EPOLLIN);
        if (e == SSL_ERROR_WANT_WRITE) return Watch(c, EPOLLOUT);
        Close(c);  // a failed handshake: OpenSSL has sent its alert
    }

    // Prepares the connection for its next request, and is used for new connections as well as
    // after an answer. It leaves `in` alone, as that may hold the start of the next request.
    void StartIdle(Conn& c) {
        c.phase = Phase::Reading;
        c.started = false;
        c.headersDone = false;
        c.scanned = 0;
        c.req = httplib::Request();
        c.body = Body::None;
        c.remaining = 0;
        c.chunk = Chunk::Size;
        c.trailerBytes = 0;
        c.closeAfter = false;
        c.drainAfter = false;
        c.deadline = Clock::now() + std::chrono::milliseconds(limits.idleTimeoutMs);
        Account(c);
    }

    // ------------------------------------------------------------------ events
    void OnEvent(uint64_t id, uint32_t events) {
        // An earlier event in the same batch may have closed this connection. Ids are counted up
        // and not reused, so a stale event finds nothing, whereas a descriptor number might
        // already belong to a new client.
        auto it = conns.find(id);
        if (it == conns.end()) return;
        Conn& c = it->second;
        if (c.phase == Phase::Handling) {
            // Only errors are watched while a worker has the request; the answer will not be sent.
            if (c.inEpoll) epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
            c.inEpoll = false;
            c.peerGone = true;
            return;
        }
        if (c.phase == Phase::Handshake) return Handshake(c);
        // While reading, an error is left to Turn, whose read call reports it.
        if ((events & (EPOLLERR)) && c.phase != Phase::Reading) return Close(c);
        Turn(c);
    }

    // Moves bytes both ways as far as the socket allows, then acts on what arrived.
    void Turn(Conn& c) {
        // The id is copied because Flush and Parse may close the connection and destroy `c`; from
        // then on only a lookup by id tells whether it still exists.
        const uint64_t id = c.id;
        if (!c.out.empty() && !Flush(c)) return;
        if (!conns.count(id)) return;
        if (c.phase == Phase::Writing) return;  // still sending
        if (c.phase == Phase::Reading || c.phase == Phase::Draining) {
            uint32_t want = 0;
            size_t got = 0;
            char buf[kReadChunk];
            while (got < kReadPerTurn) {
                const ssize_t r = RawRead(c, buf, sizeof buf, want);
                if (r == 0) break;
                if (r == -1) return Close(c);
                if (r == -2) {
                    c.peerClosed = true;
                    break;
                }
                got += static_cast<size_t>(r);
                if (c.phase == Phase::Reading) {
                    if (!c.started) {
                        c.started = true;
                        // Set once, at the first bytes, and not moved by later ones, so sending a
                        // byte now and then does not prolong a request.
                        c.deadline = Clock::now() + std::chrono::milliseconds(limits.requestTimeoutMs);
                    }
                    c.in.append(buf, static_cast<size_t>(r));
                }
            }
            // Stopping at the limit may leave decrypted bytes inside OpenSSL, which epoll cannot
            // see, so the connection is put down for another turn.
            if (got >= kReadPerTurn) again.push_back(id);
            if (c.phase == Phase::Draining) {
                if (c.peerClosed) return Close(c);
                return Watch(c, EPOLLIN);
            }
            Account(c);
            // The limit covers all connections together, and the one that has just read is
            // refused, even if others hold more.
            if (buffered > limits.maxBufferedBytes) return Refuse(c, 503, "the service is busy; try again later");
            Parse(c);
            if (!conns.count(id)) return;
            if (c.phase == Phase::Reading) {
                if (c.peerClosed) {
                    // The end of the client's side completes this kind of body. A request with a
                    // known length or chunks would already have been dispatched by Parse, so still
                    // being here means it was cut short.
                    if (c.headersDone && c.body == Body::UntilClose) return Dispatch(c);
                    return Close(c);  // an unfinished request, or none
                }
                // Also watches for writing when a 100 Continue is waiting in `out`, as this is
                // what gets it sent.
                Watch(c, want == EPOLLOUT || !c.out.empty() ? (EPOLLIN | EPOLLOUT) : EPOLLIN);
            }
        }
    }

    // True when everything is sent; false when the connection is closed or must wait.
    bool Flush(Conn& c) {
        const uint64_t id = c.id;
        uint32_t want = 0;
        while (c.outPos < c.out.size()) {
            const ssize_t w = RawWrite(c, c.out.data() + c.outPos, c.out.size() - c.outPos, want);
            if (w < 0) {
                Close(c);
                return false;
            }
            if (w == 0) {
                // An interim answer can block while the request is still being read, so reading
                // stays watched in that phase.
                Watch(c, want | (c.phase == Phase::Reading ? uint32_t{EPOLLIN} : uint32_t{0}));
                return false;
            }
            c.outPos += static_cast<size_t>(w);
        }
        c.out.clear();
        c.outPos = 0;
        if (c.phase == Phase::Writing) Sent(c);
        // Sent may have closed the connection, so the answer comes from the map and not from `c`.
        return conns.count(id) > 0;
    }

    // An answer is out.
    void Sent(Conn& c) {
        if (c.closeAfter) {
            if (c.drainAfter) {
                // The client may still be sending the rest of a refused request: read and drop
                // it for a while, so its socket does not reset before it reads the answer.
                if (c.ssl) {
                    ERR_clear_error();
                    SSL_shutdown(c.ssl);
                }
                // Ends only the sending side: the client sees the end of the answer, while its own
                // remaining bytes can still be received and dropped.
                shutdown(c.fd, SHUT_WR);
                c.phase = Phase::Draining;
                c.in.clear();
                c.req.body.clear();
                Account(c);
                c.deadline = Clock::now() + std::chrono::milliseconds(kDrainMs);
                Watch(c, EPOLLIN);
                return;
            }
            return Close(c);
        }
        ++c.served;
        // Bytes past the request just answered belong to the next one, sent early by a pipelining
        // client, and are kept across the reset.
        std::string rest = std::move(c.in);
        StartIdle(c);
        c.in = std::move(rest);
        Account(c);
        Watch(c, EPOLLIN);
        // Bytes OpenSSL holds already read from the socket would wake no epoll.
        if (c.ssl) again.push_back(c.id);
        if (!c.in.empty()) {
            // The next request's first bytes are already here and perhaps no more will arrive to
            // set this in Turn, so its request deadline starts now.
            c.started = true;
            c.deadline = Clock::now() + std::chrono::milliseconds(limits.requestTimeoutMs);
            Parse(c);
        }
    }

    // The front's own answer; the connection closes after it.
    void Refuse(Conn& c, int status, const std::string& text) {
        // Can be called at any point of reading or parsing. It drops the unread input, queues the
        // answer and tries to send it at once, which may end in Close, so callers must not touch
        // the connection afterwards.
        httplib::Response res;
        ErrorAnswer(res, status, text);
        // The request line may not have been parsed yet; the dash gives the logger something to
        // show.
        if (c.req.method.empty()) c.req.method = "-";
        if (c.req.path.empty()) c.req.path = "-";
        c.req.remote_addr = c.address;
        if (logger) logger(c.req, res, 0);
        // After whatever is still unsent of an interim answer (100 Continue).
        c.out = c.out.substr(c.outPos) + Serialise(res, true);
        c.outPos = 0;
        c.closeAfter = true;
        c.drainAfter = true;
        c.phase = Phase::Writing;
        c.in.clear();
        Account(c);
        c.deadline = Clock::now() + std::chrono::milliseconds(std::min(limits.writeTimeoutMs, 5000));
        Flush(c);
    }

    // ------------------------------------------------------------------ parsing
    void Parse(Conn& c) {
        // Called after each read and safe to repeat: it uses up what it can from `in` and returns
        // when it needs more. It stops at the end of one request, so pipelined requests are
        // handled one after another and answered in order.
        if (!c.headersDone) {
            // Blank lines before a request line are allowed and skipped.
            size_t lead = 0;
            while (lead + 1 < c.in.size() && c.in[lead] == '\r' && c.in[lead + 1] == '\n') lead += 2;
            if (lead > 0) {
                c.in.erase(0, lead);
                c.scanned = 0;
            }
            // The blank line may be split over two reads. If 100 bytes were searched and end in CR
            // LF CR, the search resumes at 97 and finds the end when the LF arrives as byte 100;
            // the first 97 bytes are not searched again.
            const size_t from = c.scanned > 3 ? c.scanned - 3 : 0;
            const size_t end = c.in.find("\r\n\r\n", from);
            if (end == std::string::npos) {
                c.scanned = c.in.size();
                if (c.in.size() > limits.maxHeaderBytes) return Refuse(c, 431, "the request's headers are too large");
                return;
            }
            // Checked again for a complete header, because one read can bring an oversized header
            // together with its end, and the check above would not see it.
            if (end + 4 > limits.maxHeaderBytes) return Refuse(c, 431, "the request's headers are too large");
            // Keeps the last field's CRLF, so each line in `head` ends with one and the searches
            // in ParseHead always find it.
            const std::string head = c.in.substr(0, end + 2);
            c.in.erase(0, end + 4);
            if (!ParseHead(c, head)) return;
            c.headersDone = true;
        }
        switch (c.body) {
            case Body::None: return Dispatch(c);
            case Body::Length: {
                // Takes no more than the body's own bytes; whatever follows stays in `in` as the
                // start of the next request.
                const size_t take = std::min(c.remaining, c.in.size());
                c.req.body.append(c.in, 0, take);
                c.in.erase(0, take);
                c.remaining -= take;
                Account(c);
                if (c.remaining == 0) return Dispatch(c);
                return;
            }
            case Body::UntilClose: {
                c.req.body += c.in;
                c.in.clear();
                Account(c);
                if (c.req.body.size() > limits.maxBodyBytes) return Refuse(c, 413, "the request is too large");
                return;  // complete when the client closes its side
            }
            case Body::Chunked: return ParseChunks(c);
        }
    }

    // The request line and header fields (`head` ends with CRLF); false after a refusal.
    bool ParseHead(Conn& c, const std::string& head) {
        c.req.remote_addr = c.address;
        c.req.remote_port = c.port;
        size_t pos = head.find("\r\n");
        const std::string line = head.substr(0, pos);
        pos += 2;
        // The line must hold exactly two spaces. In "GET /a HTTP/1.1" they are at 3 and 6, giving
        // the method "GET", the target "/a" and the version from 7 on.
        const size_t sp1 = line.find(' '), sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
        if (sp2 == std::string::npos || line.find(' ', sp2 + 1) != std::string::npos) {
            Refuse(c, 400, "the request line is malformed");
            return false;
        }
        const std::string method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1),
                          version = line.substr(sp2 + 1);
        if (method.empty() || !std::all_of(method.begin(), method.end(), IsTokenChar)) {
            Refuse(c, 400, "the request method is malformed");
            return false;
        }
        c.req.method = method;
        if (target.empty() || target[0] != '/' ||
            std::any_of(target.begin(), target.end(), [](char ch) { return static_cast<unsigned char>(ch) <= 0x20 || ch == 0x7f; })) {
            Refuse(c, 400, "the request target is malformed");
            return false;
        }
        c.req.target = target;
        // Routes are matched on the target without its query: "/items?page=2" is looked up as
        // "/items". Nothing is percent-decoded here, so an escaped path does not match its plain
        // form.
        c.req.path = target.substr(0, target.find('?'));
        if (version != "HTTP/1.1" && version != "HTTP/1.0") {
            Refuse(c, 505, "only HTTP/1.1 and HTTP/1.0 are served");
            return false;
        }
        c.req.version = version;
        size_t count = 0;
        while (pos < head.size()) {
            const size_t eol = head.find("\r\n", pos);
            const std::string field = head.substr(pos, eol - pos);
            pos = eol + 2;
            const size_t colon = field.find(':');
            if (++count > limits.maxHeaderCount) {
                Refuse(c, 431, "the request has too many header fields");
                return false;
            }
            // No folded lines, no space before the colon, no control characters in values.
            if (colon == std::string::npos || colon == 0 ||
                !std::all_of(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(colon), IsTokenChar) ||
                std::any_of(field.begin() + static_cast<std::ptrdiff_t>(colon), field.end(), [](char ch) {
                    const auto u = static_cast<unsigned char>(ch);
                    return (u < 0x20 && u != '\t') || u == 0x7f;
                })) {
                Refuse(c, 400, "a header field is malformed");
                return false;
            }
            c.req.headers.emplace(field.substr(0, colon), Trim(std::string_view(field).substr(colon + 1)));
        }
        if (c.req.version == "HTTP/1.0" || HasToken(c.req.get_header_value("Connection"), "close")) c.closeAfter = true;

        const size_t lengths = c.req.headers.count("Content-Length"), codings = c.req.headers.count("Transfer-Encoding");
        if (codings > 0) {
            // With two statements of the length, the end of this body, and so the start of the
            // next request, would be open to interpretation; the request is refused instead of
            // choosing one.
            if (lengths > 0 || codings > 1) {
                Refuse(c, 400, "the body's length is given twice");
                return false;
            }
            if (Lower(c.req.get_header_value("Transfer-Encoding")) != "chunked") {
                Refuse(c, 501, "only the chunked transfer coding is taken");
                return false;
            }
            c.body = Body::Chunked;
        } else if (lengths > 0) {
            std::string value;
            for (auto [it, end] = c.req.headers.equal_range("Content-Length"); it != end; ++it) {
                // Repeated lengths pass if their text is the same: "5" and "5" are taken, "5" and
                // "05" are not.
                if (!value.empty() && it->second != value) {
                    Refuse(c, 400, "the body's length is given twice");
                    return false;
                }
                value = it->second;
            }
            // Eighteen digits are at most 999999999999999999, which fits in 64 bits, so stoull
            // cannot overflow below. Signs and spaces fail the digit test.
            if (value.empty() || value.size() > 18 || !std::all_of(value.begin(), value.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
                Refuse(c, 400, "the body's length is malformed");
                return false;
            }
            const unsigned long long n = std::stoull(value);
            if (n > limits.maxBodyBytes) {
                Refuse(c, 413, "the request is too large");
                return false;
            }
            c.remaining = static_cast<size_t>(n);
            // A length of 0 counts as no body, so Parse dispatches the request at once.
            c.body = n > 0 ? Body::Length : Body::None;
        } else if (c.req.method == "POST" || c.req.method == "PUT" || c.req.method == "PATCH") {
            // A body without a length runs to the end of the client's side of the connection.
            c.body = Body::UntilClose;
            // The client's side has ended by the time such a body is complete, so no further
            // request can follow on this connection.
            c.closeAfter = true;
        }
        if (c.body != Body::None && HasToken(c.req.get_header_value("Expect"), "100-continue")) {
            // Only queued here; Turn sends it once the socket is writable. If the body is already
            // complete, the final answer is added behind it.
            c.out += "HTTP/1.1 100 Continue\r\n\r\n";
        }
        return true;
    }

    // Goes on from the state kept in `chunk` and returns whenever it needs more bytes. For "5",
    // "hello", "0" and an empty line, each ended by CRLF, it reads the size 5, appends five bytes,
    // takes the CRLF after them, reads the size 0, and dispatches at the empty line that ends the
    // trailers.
    void ParseChunks(Conn& c) {
        for (;;) {
            if (c.chunk == Chunk::Data) {
                const size_t take = std::min(c.remaining, c.in.size());
                c.req.body.append(c.in, 0, take);
                c.in.erase(0, take);
                c.remaining -= take;
                Account(c);
                if (c.remaining > 0) return;
                c.chunk = Chunk::DataEnd;
            }
            if (c.chunk == Chunk::DataEnd) {
                // A lone CR may be the first half of the CRLF, so nothing is judged until both
                // bytes are here.
                if (c.in.size() < 2) return;
                if (c.in.compare(0, 2, "\r\n") != 0) return Refuse(c, 400, "the chunked body is malformed");
                c.in.erase(0, 2);
                c.chunk = Chunk::Size;
            }
            const size_t eol = c.in.find("\r\n");
            if (eol == std::string::npos) {
                if (c.in.size() > kMaxChunkLine) return Refuse(c, 400, "the chunked body is malformed");
                return;
            }
            const std::string line = c.in.substr(0, eol);
            c.in.erase(0, eol + 2);
            if (c.chunk == Chunk::Trailers) {
                // Trailer fields are counted and dropped, not added to the request. The 2 stands
                // for the line's CRLF, so even very short lines use up the limit.
                c.trailerBytes += line.size() + 2;
                if (c.trailerBytes > limits.maxHeaderBytes) return Refuse(c, 431, "the request's trailers are too large");
                if (line.empty()) {
                    Account(c);
                    return Dispatch(c);
                }
                continue;
            }
            // chunk-size [; extensions]
            const std::string size = Trim(std::string_view(line).substr(0, line.find(';')));
            // Fifteen hex digits stay below 2^60, so the conversion cannot overflow.
            if (size.empty() || size.size() > 15 || !std::all_of(size.begin(), size.end(), [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)); }))
                return Refuse(c, 400, "the chunked body is malformed");
            const size_t n = std::stoull(size, nullptr, 16);
            if (n == 0) {
                c.chunk = Chunk::Trailers;
                continue;
            }
            // Judged by the announced size, before the chunk's data is read: with a limit of 1000
            // and 900 bytes received, a chunk of 200 is refused straight away.
            if (n > limits.maxBodyBytes || c.req.body.size() + n > limits.maxBodyBytes) return Refuse(c, 413, "the request is too large");
            c.remaining = n;
            c.chunk = Chunk::Data;
        }
    }

    void Dispatch(Conn& c) {
        // `served` does not include this request yet, hence the 1: with a limit of 100, the
        // request that finds 99 served is the last.
        if (c.served + 1 >= limits.requestsPerConnection) c.closeAfter = true;
        if (stopping) c.closeAfter = true;
        {
            std::lock_guard lock(jobMutex);
            if (jobs.size() >= limits.maxQueuedRequests) {
                c.headersDone = false;  // nothing more to read of this request
                return Refuse(c, 503, "the service is busy; try again later");
            }
            // `close` is fixed here because the worker writes the Connection header from it;
            // Answered later copies the same value back, so the header and what happens to the
            // socket agree.
            jobs.push_back(Job{c.id, std::move(c.req), c.closeAfter, c.fd, c.ssl, c.out.empty()});
        }
        jobReady.notify_one();
        // `held` is left as it is, so the request's bytes still count against the buffer limit
        // while a worker has them; Sent settles it.
        c.req = httplib::Request();
        // A fast worker may be done already, but its Done is taken up only by this same thread,
        // later in Loop, so the phase is set before anyone looks at it.
        c.phase = Phase::Handling;
        Watch(c, 0);
    }

    void Answered(Done& d) {
        auto it = conns.find(d.conn);
        if (it == conns.end()) return;
        Conn& c = it->second;
        // Now that the worker has let go of the socket, a connection that failed in the meantime
        // can be closed.
        if (c.peerGone || d.failed) return Close(c);
        c.phase = Phase::Writing;
        c.closeAfter = d.close;
        c.headersDone = false;
        // Adds only the unsent part: of 500 bytes with 300 sent by the worker, 200 are queued,
        // behind an interim answer if one is still waiting. If the worker sent it all and nothing
        // waits, `out` stays empty and Sent follows directly.
        c.out.append(d.bytes, d.sent, std::string::npos);
        c.deadline = Clock::now() + std::chrono::milliseconds(limits.writeTimeoutMs);
        if (c.out.empty()) return Sent(c);
        Turn(c);
    }

    void Expire(Clock::time_point now) {
        // Ids are gathered first, because Refuse and Close can erase entries and would upset the
        // loop over the map.
        std::vector<uint64_t> late;
        for (const auto& [id, c] : conns)
            if (c.phase != Phase::Handling && now >= c.deadline) late.push_back(id);
        for (const uint64_t id : late) {
            auto it = conns.find(id);
            if (it == conns.end()) continue;
            Conn& c = it->second;
            // Only a client in the middle of a request gets an answer. An idle connection, a slow
            // handshake, a stuck answer or a finished drain is closed without one.
            if (c.phase == Phase::Reading && c.started) {
                Refuse(c, 408, "the request took too long");
            } else {
                Close(c);
            }
        }
    }

    void Loop() {
        std::vector<epoll_event> events(256);
        auto nextSweep = Clock::now();
        std::optional<Clock::time_point> stopBy;
        for (;;) {
            if (stopping) {
                // Set once, on the first turn that sees the flag: running requests have five
                // seconds to finish, and whatever is open after that is left to the destructor.
                if (!stopBy) stopBy = Clock::now() + std::chrono::seconds(5);
                if (listenFd >= 0) {
                    epoll_ctl(epollFd, EPOLL_CTL_DEL, listenFd, nullptr);
                    close(listenFd);
                    listenFd = -1;
                }
                std::vector<uint64_t> idle;
                // A request begun is read whole and answered (its answer closes the connection);
                // idle connections and unfinished handshakes close now.
                for (const auto& [id, c] : conns)
                    if (c.phase != Phase::Handling && c.phase != Phase::Writing && !(c.phase == Phase::Reading && c.started))
                        idle.push_back(id);
                for (const uint64_t id : idle) Close(conns.at(id));
            }
            if (stopBy && (conns.empty() || Clock::now() >= *stopBy)) return;
            // The wait is at most 100 ms so that deadlines and the stop time are checked with no
            // traffic, and zero while a connection still has bytes to read.
            const int timeout = again.empty() ? 100 : 0;
            const int n = epoll_wait(epollFd, events.data(), static_cast<int>(events.size()), timeout);
            std::vector<uint64_t> pending;
            // Taken before the events are handled, so connections added during this turn wait for
            // the next one and a busy client cannot keep the turn going.
            pending.swap(again);
            for (int i = 0; i < n; ++i) {
                const uint64_t id = events[i].data.u64;
                if (id == kListenerId) {
                    Accept();
                } else if (id == kWakeId) {
                    uint64_t count = 0;
                    // Reading resets the eventfd's counter, so several wake-ups collapse into one;
                    // all waiting answers are fetched below anyway.
                    [[maybe_unused]] const ssize_t r = read(wakeFd, &count, sizeof count);
                } else {
                    OnEvent(id, events[i].events);
                }
            }
            for (const uint64_t id : pending)
                if (auto it = conns.find(id); it != conns.end() && it->second.phase != Phase::Handling) Turn(it->second);
            std::deque<Done> finished;
            {
                std::lock_guard lock(doneMutex);
                // The swap keeps the lock short: workers can add answers while these are being
                // sent.
                finished.swap(done);
            }
            for (Done& d : finished) Answered(d);
            if (const auto now = Clock::now(); now >= nextSweep) {
                Expire(now);
                nextSweep = now + std::chrono::milliseconds(100);
            }
        }
    }
};

HttpServer::HttpServer(HttpLimits limits, size_t threads) : _impl(std::make_unique<Impl>()) {
    _impl->limits = limits;
    _impl->threadCount = std::max<size_t>(1, threads);
}

// Defined here, where Impl is a complete type, as the unique_ptr needs to delete it.
HttpServer::~HttpServer() = default;

// To be called before Run, since the loop reads the context without a lock. A failure leaves the
// earlier context in place and puts the reason in `error`.
bool HttpServer::UseTls(const std::string& certFile, const std::string& keyFile, std::string& error) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) return error = "cannot make a TLS context", false;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // The moving-buffer mode is needed by the hand-over: a write begun by a worker from its own
    // string is retried by the loop from `out`, at another address. Partial writes let each call
    // report progress, and released buffers save memory on idle connections.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);
    // TLS 1.2 ciphers and TLS 1.3 suites are set by separate calls. The certificate is loaded
    // before the key, and the last check makes sure the two belong together.
    const bool ok = SSL_CTX_set_cipher_list(ctx, kTls12Ciphers) == 1 && SSL_CTX_set_ciphersuites(ctx, kTls13Suites) == 1 &&
                    SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) == 1 &&
                    SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) == 1 && SSL_CTX_check_private_key(ctx) == 1;
    if (!ok) {
        char buf[256] = "";
        ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
        ERR_clear_error();
        SSL_CTX_free(ctx);
        error = std::string("cannot load the certificate ") + certFile + " or its key (" + buf + ")";
        return false;
    }
    if (_impl->tls) SSL_CTX_free(_impl->tls);
    _impl->tls = ctx;
    return true;
}

// Registering the same path and method again replaces the earlier handler. A path known under
// another method only is answered with 405, not 404.
void HttpServer::Get(const std::string& path, Handler h) { _impl->routes[path]["GET"] = std::move(h); }
void HttpServer::Post(const std::string& path, Handler h) { _impl->routes[path]["POST"] = std::move(h); }
void HttpServer::Put(const std::string& path, Handler h) { _impl->routes[path]["PUT"] = std::move(h); }
void HttpServer::Delete(const std::string& path, Handler h) { _impl->routes[path]["DELETE"] = std::move(h); }
void HttpServer::SetBeforeHandler(std::function<void()> f) { _impl->beforeHandler = std::move(f); }
void HttpServer::SetLogger(Logger l) { _impl->logger = std::move(l); }

// Returns the port in use, or -1. With port 0 the system picks a free one, which is why the number
// is read back from the socket.
int HttpServer::Bind(const std::string& host, int port) {
    addrinfo hints{}, *found = nullptr;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    // Tries the resolved addresses in order and keeps the first one that can be bound and listened
    // on, so the server listens on a single address.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        const int one = 1;
        // Lets a restarted server bind its port while old connections on it are still in
        // TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, SOMAXCONN) != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) return -1;
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    int bound = -1;
    AddressText(a, bound);
    if (_impl->listenFd >= 0) close(_impl->listenFd);
    _impl->listenFd = fd;
    return bound;
}

// Blocks the calling thread, which becomes the loop, until Stop has taken effect; it returns at
// once if Bind has not succeeded.
void HttpServer::Run() {
    Impl& s = *_impl;
    if (s.listenFd < 0) return;
    s.epollFd = epoll_create1(EPOLL_CLOEXEC);
    s.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kListenerId;
    epoll_ctl(s.epollFd, EPOLL_CTL_ADD, s.listenFd, &ev);
    ev.data.u64 = kWakeId;
    epoll_ctl(s.epollFd, EPOLL_CTL_ADD, s.wakeFd, &ev);
    for (size_t i = 0; i < s.threadCount; ++i) s.workers.emplace_back([&s] { s.Work(); });
    s.Loop();
    {
        std::lock_guard lock(s.jobMutex);
        s.workersStop = true;
        // Requests that no worker has begun are dropped, as the loop that would send their answers
        // has ended.
        s.jobs.clear();
    }
    s.jobReady.notify_all();
    // The workers must be gone before Impl is destroyed, since they use its queues and the
    // connections' sockets. wakeFd stays open until then, so a last Wake still has a descriptor to
    // write to.
    for (auto& t : s.workers) t.join();
    s.workers.clear();
}

void HttpServer::Stop() {
    // The flag is set before the wake-up, so the woken loop sees it. Nothing clears it again: a
    // later Run closes its listener and returns on the first turn.
    _impl->stopping = true;
    if (_impl->wakeFd >= 0) _impl->Wake();
}

}  // namespace Velmora::CloudServer
