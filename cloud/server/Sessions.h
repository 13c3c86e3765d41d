// The rules of accounts and device sessions: what a new password must be, how long a device
// token lives, how many a player keeps, how failed log-ins slow down the next guesses, and which
// address a request comes from when a trusted proxy stands in front of the service.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "cloud/server/CloudStore.h"

namespace httplib {
struct Request;
}

namespace Velmora::CloudServer {

struct SessionOptions {
    // A token not used for this long ends; every use renews it.
    int tokenLifetimeDays = 30;
    // Live tokens a player keeps; a new one beyond this ends the one used longest ago.
    int maxTokensPerPlayer = 10;
};

// A request refused for now (HTTP 429), with the seconds after which to try again.
struct TooManyAttempts : Refused {
    TooManyAttempts(int seconds, const std::string& text) : Refused(429, text), retryAfterSeconds(seconds) {}
    int retryAfterSeconds;
};

// Failed log-ins at one account in a row that cost no wait; from then on, each failure doubles
// the wait before the next attempt (1 s, 2 s, 4 s ...) up to kLoginMaxWaitMs. A successful
// log-in clears the count.
inline constexpr int kLoginFreeFailures = 5;
inline constexpr int64_t kLoginMaxWaitMs = 15 * 60 * 1000;
// The wait after `failures` failed attempts in a row.
int64_t LoginWaitMs(int failures);

// The common passwords refused for a new password, one a line in a text file shipped with the
// service (common-passwords.txt), compared without regard to ASCII case.
class CommonPasswords {
public:
    // Throws std::runtime_error if the file cannot be read or holds no password.
    static CommonPasswords Load(const std::string& path);
    // The list beside the program (a build tree) or in ../share/velmora-cloud (an installed one);
    // empty if neither is there.
    static std::string DefaultPath();
    bool Contains(const std::string& password) const;
    size_t Size() const { return _words.size(); }

private:
    std::unordered_set<std::string> _words;
};

// Why a new password is refused (empty when it is taken): at least kMinPasswordLength
// characters, counted as Unicode code points, at most kMaxPasswordLength, and none of the
// common ones.
std::string NewPasswordRefusal(const std::string& password, const CommonPasswords& common);

// The addresses (or CIDR ranges, "10.0.0.0/8", "fd00::/8") of the proxies in front of the service
// whose X-Forwarded-For header is believed.
class TrustedProxies {
public:
    // False if the text is neither an IPv4/IPv6 address nor a range.
    bool Add(const std::string& addressOrRange);
    bool Contains(const std::string& address) const;
    bool Empty() const { return _ranges.empty(); }

private:
    struct Range {
        int family;
        unsigned char bytes[16];
        int bits;
    };
    std::vector<Range> _ranges;
};

// The client's address: the connection's peer, unless the peer is a trusted proxy; then the
// nearest address in X-Forwarded-For (read from the right) that is not a trusted proxy. A
// client's own X-Forwarded-For is never believed, since only the trusted hops' additions are read.
std::string ClientAddress(const httplib::Request& req, const TrustedProxies& trusted);

}  // namespace Velmora::CloudServer
