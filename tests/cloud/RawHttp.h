// A raw TCP client for the cloud tests: requests byte by byte as an attacker or a broken client
// would send them, from any loopback address (127.0.0.0/8 is all this machine's).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

namespace CloudTest {

class RawClient {
public:
    struct Answer {
        int status = 0;  // 0: none came
        std::string head, body;
    };

    RawClient(int port, const std::string& from = "127.0.0.1") {
        _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval send{10, 0};  // a send never blocks a test for long
        setsockopt(_fd, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send);
        sockaddr_in src{};
        src.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &src.sin_addr);
        sockaddr_in dst{};
        dst.sin_family = AF_INET;
        dst.sin_port = htons(static_cast<uint16_t>(port));
        dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        _connected = bind(_fd, reinterpret_cast<sockaddr*>(&src), sizeof src) == 0 &&
                     connect(_fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) == 0;
    }
    ~RawClient() {
        if (_fd >= 0) close(_fd);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return _connected; }
    int Fd() const { return _fd; }

    // False once the service has closed or reset the connection.
    bool Send(std::string_view data) {
        while (!data.empty()) {
            const ssize_t n = send(_fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }
    void CloseSending() { shutdown(_fd, SHUT_WR); }

    // True when bytes (or the end) arrive within timeoutMs.
    bool Readable(int timeoutMs) {
        if (!_buffer.empty() || _eof) return true;
        pollfd p{_fd, POLLIN, 0};
        return poll(&p, 1, timeoutMs) > 0;
    }

    // The next final answer (1xx answers are skipped), framed by its Content-Length.
    Answer Read(int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const size_t end = _buffer.find("\r\n\r\n");
            if (end != std::string::npos) {
                Answer a;
                a.head = _buffer.substr(0, end + 2);
                a.status = a.head.size() > 12 ? std::atoi(a.head.c_str() + 9) : 0;
                size_t length = 0;
                for (const char* key : {"\r\nContent-Length: ", "\r\ncontent-length: "})
                    if (const size_t at = a.head.find(key); at != std::string::npos) length = std::stoul(a.head.substr(at + 18));
                if (_buffer.size() >= end + 4 + length) {
                    a.body = _buffer.substr(end + 4, length);
                    _buffer.erase(0, end + 4 + length);
                    if (a.status >= 100 && a.status < 200) continue;
                    return a;
                }
            }
            if (_eof || !Fill(deadline)) return {};
        }
    }

    // True when the service ends the connection within timeoutMs (after whatever it still sends).
    bool EndsWithin(int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!_eof)
            if (!Fill(deadline)) return _eof;
        return true;
    }

private:
    // Reads what is there, waiting until the deadline; false on time-out.
    bool Fill(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd p{_fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char buf[65536];
        const ssize_t n = recv(_fd, buf, sizeof buf, 0);
        if (n <= 0) {
            _eof = true;
            return true;
        }
        _buffer.append(buf, static_cast<size_t>(n));
        return true;
    }

    int _fd = -1;
    bool _connected = false, _eof = false;
    std::string _buffer;
};

}  // namespace CloudTest
