// Log lines go to an optional file, optional standard error and a bounded history.
#include "engine/Log.h"

#include <cstdio>

#include "engine/StaticResets.h"

namespace Engine {
namespace {

struct LogState {
    std::mutex mutex;
    std::deque<std::string> recent;
    std::FILE* file = nullptr;
    bool echo = false;
};

LogState& State() {
    static LogState state;
    return state;
}

constexpr size_t kKept = 4096;

}  // namespace

void Log::Write(std::string_view line) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.recent.emplace_back(line);
    if (s.recent.size() > kKept) s.recent.pop_front();
    if (s.file) {
        std::fwrite(line.data(), 1, line.size(), s.file);
        std::fputc('\n', s.file);
        std::fflush(s.file);
    }
    if (s.echo) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
    }
}

void Log::OpenFile(const std::string& path) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (s.file) std::fclose(s.file);
    s.file = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
}

void Log::SetEcho(bool on) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.echo = on;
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
    s.echo = false;
    s.recent.clear();
}

namespace {
const Engine::StaticResets::Registration kStaticReset{"Engine::Log", &Log::Reset};
}  // namespace

}  // namespace Engine
