// Account and session rules: password policy, log-in back-off and client addresses.
#include "cloud/server/Sessions.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace Velmora::CloudServer {
namespace {
// Changes A to Z only, whatever the locale; the bytes of multi-byte UTF-8 characters pass
// unchanged.
std::string AsciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    // Blank text must return here, since substr() throws when given npos as its start.
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// An IPv4 or IPv6 address in binary; family 0 if the text is not one.
struct Address {
    int family = 0;
    unsigned char bytes[16] = {};
};
// Tries IPv4 first, then IPv6. An IPv4 address fills only the first four bytes.
Address Parse(const std::string& text) {
    Address a;
    if (inet_pton(AF_INET, text.c_str(), a.bytes) == 1) a.family = AF_INET;
    else if (inet_pton(AF_INET6, text.c_str(), a.bytes) == 1) a.family = AF_INET6;
    return a;
}
// Gives one spelling per address, so different ways of writing the same IPv6 address compare equal
// as text.
std::string Text(const Address& a) {
    char out[INET6_ADDRSTRLEN] = {};
    inet_ntop(a.family, a.bytes, out, sizeof out);
    return out;
}
}  // namespace

// The wait starts at 1000 ms on reaching kLoginFreeFailures and doubles with each further failure
// (2000, 4000, ...), up to kLoginMaxWaitMs.
int64_t LoginWaitMs(int failures) {
    if (failures < kLoginFreeFailures) return 0;
    const int doublings = failures - kLoginFreeFailures;
    // Bounds the shift, so a huge failure count cannot overflow it.
    if (doublings >= 20) return kLoginMaxWaitMs;
    return std::min<int64_t>(kLoginMaxWaitMs, int64_t{1000} << doublings);
}

CommonPasswords CommonPasswords::Load(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read the list of common passwords " + path);
    CommonPasswords list;
    std::string line;
    while (std::getline(in, line)) {
        // getline() leaves the \r of a CRLF file, and with it no entry would ever match.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // Stored in lower case because Contains() lowers the password before looking it up.
        list._words.insert(AsciiLower(line));
    }
    if (list._words.empty()) throw std::runtime_error("the list of common passwords " + path + " is empty");
    return list;
}

// Looks beside the executable, then in the share directory next to its own; returns an empty
// string if neither has the file.
std::string CommonPasswords::DefaultPath() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "";
    const std::filesystem::path dir = self.parent_path();
    for (const auto& candidate : {dir / "common-passwords.txt", dir / ".." / "share" / "velmora-cloud" / "common-passwords.txt"})
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate.lexically_normal().string();
    return "";
}

bool CommonPasswords::Contains(const std::string& password) const { return _words.count(AsciiLower(password)) > 0; }

// An empty result means the password is accepted. Length is counted in code points, not bytes, so
// an accented letter stored in two bytes counts once.
std::string NewPasswordRefusal(const std::string& password, const CommonPasswords& common) {
    const std::optional<size_t> length = CloudWire::CodePoints(password);
    if (!length) return "the password is not UTF-8 text";
    if (*length < CloudWire::kMinPasswordLength || *length > CloudWire::kMaxPasswordLength)
        return "a password has " + std::to_string(CloudWire::kMinPasswordLength) + " to " +
               std::to_string(CloudWire::kMaxPasswordLength) + " characters";
    if (common.Contains(password)) return "the password is one of the most common ones; choose another";
    return "";
}

// Takes a single address or address/bits; without a slash every bit must match. On false the list
// is unchanged.
bool TrustedProxies::Add(const std::string& text) {
    const size_t slash = text.find('/');
    const Address a = Parse(text.substr(0, slash));
    if (!a.family) return false;
    const int maxBits = a.family == AF_INET ? 32 : 128;
    int bits = maxBits;
    if (slash != std::string::npos) {
        const std::string b = text.substr(slash + 1);
        // Digits only, and three at most, so stoi() below can neither throw nor see a sign.
        if (b.empty() || b.size() > 3 || !std::all_of(b.begin(), b.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
        bits = std::stoi(b);
        if (bits > maxBits) return false;
    }
    Range r{a.family, {}, bits};
    // Bits beyond the prefix are kept as given; Contains() ignores them.
    std::memcpy(r.bytes, a.bytes, sizeof r.bytes);
    _ranges.push_back(r);
    return true;
}

bool TrustedProxies::Contains(const std::string& text) const {
    const Address a = Parse(text);
    if (!a.family) return false;
    for (const Range& r : _ranges) {
        if (r.family != a.family) continue;
        // Whole bytes are compared first, then the leading `rest` bits of the next one. For /12
        // that is one byte and four bits with mask 0xF0: second bytes 16 and 31 differ by 0x0F and
        // match, 16 and 32 differ by 0x30 and do not.
        const int whole = r.bits / 8, rest = r.bits % 8;
        if (std::memcmp(r.bytes, a.bytes, static_cast<size_t>(whole)) != 0) continue;
        // `rest` is tested first because a /128 range has `whole` at 16, one past the end of
        // `bytes`.
        if (rest && ((r.bytes[whole] ^ a.bytes[whole]) & (0xFF << (8 - rest)) & 0xFF)) continue;
        return true;
    }
    return false;
}

std::string ClientAddress(const httplib::Request& req, const TrustedProxies& trusted) {
    const Address peer = Parse(req.remote_addr);
    if (!peer.family) return req.remote_addr;
    std::string address = Text(peer);
    // The header counts only when the direct peer is a trusted proxy, since any client can send
    // one.
    if (trusted.Empty() || !trusted.Contains(address)) return address;
    // Every X-Forwarded-For line, in the order received, as one list of hops.
    std::vector<std::string> hops;
    const auto [from, to] = req.headers.equal_range("X-Forwarded-For");
    for (auto it = from; it != to; ++it) {
        const std::string& v = it->second;
        // Ends at the piece after the last comma. An empty piece is kept as a hop, and the walk
        // below stops there.
        for (size_t start = 0;;) {
            const size_t comma = v.find(',', start);
            hops.push_back(Trim(v.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    // From the right: each hop was written by the one after it; the first that is not a trusted
    // proxy is the client. A hop that is not an address ends the trust at the last good one.
    for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
        // With hops A, B, P and only P trusted, P is passed, B is the answer and A is never looked
        // at. If every hop is trusted, the leftmost is returned.
        const Address hop = Parse(*it);
        if (!hop.family) break;
        address = Text(hop);
        if (!trusted.Contains(address)) break;
    }
    return address;
}

}  // namespace Velmora::CloudServer
