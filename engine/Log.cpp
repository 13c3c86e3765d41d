// Log lines go to an optional rotated file, optional standard error and a bounded history.
#include "engine/Log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "engine/StaticResets.h"

namespace Engine {
namespace {

struct LogState {
    std::mutex mutex;
    std::deque<std::string> recent;
    std::string path;
    std::FILE* file = nullptr;
    std::size_t fileSize = 0;
    std::size_t maxBytes = Log::kDefaultMaxBytes;
    int keptFiles = Log::kDefaultKeptFiles;
    bool echo = false;
};

LogState& State() {
    static LogState state;
    return state;
}

constexpr size_t kKept = 4096;

void Open(LogState& s) {
    s.file = s.path.empty() ? nullptr : std::fopen(s.path.c_str(), "a");
    s.fileSize = 0;
    if (s.file && std::fseek(s.file, 0, SEEK_END) == 0)
        if (const long at = std::ftell(s.file); at > 0) s.fileSize = static_cast<std::size_t>(at);
}

void Rotate(LogState& s) {
    std::fclose(s.file);
    s.file = nullptr;
    const auto numbered = [&](int n) { return s.path + "." + std::to_string(n); };
    if (s.keptFiles > 0) {
        std::remove(numbered(s.keptFiles).c_str());
        for (int n = s.keptFiles - 1; n >= 1; --n) std::rename(numbered(n).c_str(), numbered(n + 1).c_str());
        std::rename(s.path.c_str(), numbered(1).c_str());
    } else {
        std::remove(s.path.c_str());
    }
    Open(s);
}

}  // namespace

std::string Log::Timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03d ", static_cast<int>(millis));
    return text;
}

void Log::Write(std::string_view line) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.recent.emplace_back(line);
    if (s.recent.size() > kKept) s.recent.pop_front();
    if (!s.file && !s.echo) return;
    std::string stamped = Timestamp();
    stamped.append(line);
    stamped.push_back('\n');
    if (s.file) {
        // A line never splits across two files; one longer than the limit gets a file to itself.
        if (s.fileSize > 0 && s.fileSize + stamped.size() > s.maxBytes) Rotate(s);
        if (s.file) {
            std::fwrite(stamped.data(), 1, stamped.size(), s.file);
            std::fflush(s.file);
            s.fileSize += stamped.size();
        }
    }
    if (s.echo) std::fwrite(stamped.data(), 1, stamped.size(), stderr);
}

void Log::OpenFile(const std::string& path) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (s.file) std::fclose(s.file);
    s.path = path;
    Open(s);
    // A file left over the limit by an earlier run starts this run rotated.
    if (s.file && s.fileSize > s.maxBytes) Rotate(s);
}

void Log::SetEcho(bool on) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.echo = on;
}

void Log::SetFileLimit(std::size_t maxBytes, int keptFiles) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.maxBytes = maxBytes;
    s.keptFiles = keptFiles < 0 ? 0 : keptFiles;
}

std::vector<std::string> Log::Recent() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    return {s.recent.begin(), s.recent.end()};
}

bool Log::Contains(std::string_view line) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    for (const auto& l : s.recent)
        if (l == line) return true;
    return false;
}

void Log::Reset() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
    s.path.clear();
    s.fileSize = 0;
    s.maxBytes = kDefaultMaxBytes;
    s.keptFiles = kDefaultKeptFiles;
    s.echo = false;
    s.recent.clear();
}

namespace {
const Engine::StaticResets::Registration kStaticReset{"Engine::Log", &Log::Reset};
}  // namespace

}  // namespace Engine
