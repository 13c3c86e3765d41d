// Writing and removing the helper's XDG autostart entry.
#include "platform/notifications/Autostart.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>

#include "engine/Log.h"
#include "engine/UserDirs.h"

namespace Velmora::Platform::Notifications::Autostart {
namespace {
std::string Hex(uint64_t v) {
    // Sixteen digits and the closing null; padding keeps the length fixed, so 255 gives
    // 00000000000000ff.
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(v));
    return buffer;
}

// FNV-1a: the same name for the same data directory in every build.
uint64_t Hash(const std::string& s) {
    uint64_t h = 14695981039346656037ULL;
    // The unsigned char keeps bytes above 127 from being sign-extended into the upper bits; the
    // product wraps modulo 2^64.
    for (const unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
    return h;
}

// Two layers: shell-like quoting, then the entry file's own escapes. The argument $5 is first
// quoted as "\$5" and then written as "\\$5"; 100% needs no quotes and becomes 100%%.
std::string QuoteArgument(const std::string& a) {
    // An empty argument must be quoted, or it would vanish from the line.
    bool plain = !a.empty();
    for (const char c : a)
        if (std::string_view(" \t\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos) plain = false;
    std::string out;
    if (plain) {
        out = a;
    } else {
        out = "\"";
        for (const char c : a) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    // The value's own escapes come on top of the quoting.
    std::string value;
    for (const char c : out) {
        if (c == '\\') value += "\\\\";
        else if (c == '%') value += "%%";
        else value += c;
    }
    return value;
}
}  // namespace

std::string EntryPath(const std::string& dataDir) {
    std::string config;
    // A relative path counts as unset. With neither variable usable the result is empty: Install
    // then fails and Remove does nothing.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') config = x;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/') config = std::string(home) + "/.config";
    if (config.empty()) return {};
    // The hash takes the directory as spelled, so Install and Remove must be given the same string
    // to meet at one entry.
    return config + "/autostart/velmora-notifier-" + Hex(Hash(dataDir)) + ".desktop";
}

std::string ExecLine(const std::vector<std::string>& command) {
    std::string line;
    for (const auto& a : command) line += (line.empty() ? "" : " ") + QuoteArgument(a);
    return line;
}

bool Install(const std::string& dataDir, const std::vector<std::string>& command) {
    const std::string path = EntryPath(dataDir);
    // A line break would end the Exec value early, and QuoteArgument does not escape it, so the
    // whole command is refused.
    for (const auto& a : command)
        if (a.find_first_of("\n\r") != std::string::npos) {
            Engine::Log::Write("Notification helper not added to the login: a path holds a line break");
            return false;
        }
    if (path.empty()) return false;
    const std::string text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Velmora notifications\n"
        "Comment=Shows the notifications of Velmora that fall due while the game is closed\n"
        "Exec=" + ExecLine(command) + "\n"
        "Terminal=false\n"
        "NoDisplay=true\n"
        "X-GNOME-Autostart-enabled=true\n";
    // An entry that already matches is left untouched; a changed command replaces it.
    std::string current;
    if (Engine::ReadFile(path, current) && current == text) return true;
    if (Engine::WriteFileAtomically(path, text)) return true;
    Engine::Log::Write("Cannot write the login entry " + path);
    return false;
}

void Remove(const std::string& dataDir) {
    const std::string path = EntryPath(dataDir);
    // The result is ignored: an entry that is not there needs no removing.
    if (!path.empty()) ::unlink(path.c_str());
}

}  // namespace Velmora::Platform::Notifications::Autostart
