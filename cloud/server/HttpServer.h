// The service's HTTP/1.1 front: one event thread holds every connection (TLS handshakes, slow,
// idle and keep-alive clients cost a socket, never a thread), reads each request whole within
// its limits of size and time, and hands only complete requests to the worker threads.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace Velmora::CloudServer {

// Every bound of a connection and a request. docs/cloud.md lists them with their options.
struct HttpLimits {
    size_t maxHeaderBytes = 16 * 1024;         // the request line and header fields together (431)
    size_t maxHeaderCount = 100;               // header fields (431)
    size_t maxBodyBytes = 4 * 1024 * 1024;     // a body whatever its framing: length, chunked, until close (413)
    int requestTimeoutMs = 30000;              // a request's first byte to its last, headers and body (408)
    int idleTimeoutMs = 5000;                  // waiting for a request's first byte, also between keep-alive requests
    int handshakeTimeoutMs = 10000;            // a TLS handshake, whole
    int writeTimeoutMs = 30000;                // sending one answer, whole
    int requestsPerConnection = 100;           // keep-alive: then the connection is closed
    int connectionsPerAddress = 32;            // open connections of one client address (0: no cap, as behind a balancer)
    int maxConnections = 4096;                 // open connections in all
    size_t maxQueuedRequests = 1024;           // complete requests waiting for a worker (503 beyond)
    size_t maxBufferedBytes = 256u * 1024 * 1024;  // request bytes held in memory, all connections (503 beyond)
};

// The cipher settings of the TLS listener: TLS 1.2 and 1.3 only, forward-secret AEAD suites only.
inline constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
inline constexpr const char* kTls13Suites = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

class HttpServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    // One call per answer, the front's own refusals (408, 413, 431, ...) included; `ms` is the
    // time from the request's last byte to its answer.
    using Logger = std::function<void(const httplib::Request&, const httplib::Response&, double ms)>;

    HttpServer(HttpLimits limits, size_t threads);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Serves TLS with this certificate chain and key; false, with the reason, if they cannot be used.
    bool UseTls(const std::string& certFile, const std::string& keyFile, std::string& error);

    // Routes match the path exactly (the query is not part of it).
    void Get(const std::string& path, Handler h);
    void Post(const std::string& path, Handler h);
    void Put(const std::string& path, Handler h);
    void Delete(const std::string& path, Handler h);
    // Runs on the worker thread before each handler.
    void SetBeforeHandler(std::function<void()> f);
    void SetLogger(Logger l);

    // Listens on host:port (0 picks a free port); the port, or -1.
    int Bind(const std::string& host, int port);
    // Serves until Stop(); answers still being made are finished and sent first (a few seconds at most).
    void Run();
    // Safe to call from a signal handler.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace Velmora::CloudServer
