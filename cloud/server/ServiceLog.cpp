// The service's log lines.
#include "cloud/server/ServiceLog.h"

#include <ctime>
#include <iostream>
#include <mutex>

namespace Velmora::CloudServer {
namespace {
std::mutex gLogMutex;
}

std::string EscapeForLog(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Without the cast, a byte from 0x80 up could be negative where char is signed, and would
        // index outside `digits`.
        const auto c = static_cast<unsigned char>(ch);
        // Doubling the backslash keeps the output unambiguous: a newline becomes \x0a, while those
        // four characters sent as text become \\x0a.
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7f) {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

void LogLine(std::string_view text) {
    char stamp[32];
    const std::time_t t = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&t, &utc);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    // The final newline is added after escaping, or it would be escaped too.
    std::string line = std::string(stamp) + " " + EscapeForLog(text) + "\n";
    std::lock_guard lock(gLogMutex);
    std::cerr << line << std::flush;
}

}  // namespace Velmora::CloudServer
