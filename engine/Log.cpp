// Log lines go to an optional rotated file, optional standard error and a bounded history.
#include "engine/Log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "engine/StaticResets.h"
#include "engine/UserDirs.h"

namespace Engine {
namespace {

// Lines for the file are handed to a writer thread, which writes and flushes them within
// kFlushEvery (sooner once kFlushBytes are waiting), so the game's thread never waits for the
// disk; Flush, a new file, Reset and the end of the process write what is waiting at once.
constexpr auto kFlushEvery = std::chrono::milliseconds(100);
constexpr std::size_t kFlushBytes = 64 * 1024;

struct LogState {
    std::mutex mutex;  // the history, the waiting lines and the settings
    std::deque<std::string> recent;
    std::vector<std::string> waiting;  // stamped lines not yet in the file
    std::size_t waitingBytes = 0;
    std::size_t maxBytes = Log::kDefaultMaxBytes;
    int keptFiles = Log::kDefaultKeptFiles;
    bool echo = false;
    bool fileOpen = false;

    std::mutex fileMutex;  // the file; taken after `mutex` when both are held
    std::string path;
    std::FILE* file = nullptr;
    std::size_t fileSize = 0;
    std::string openError;  // why the last Open gave no file

    std::condition_variable wake;
    std::thread writer;
    bool stopping = false;

    ~LogState() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (writer.joinable()) writer.join();
        WriteWaiting();
        std::lock_guard lock(fileMutex);
        if (file) std::fclose(file);
        file = nullptr;
    }

    // Takes the waiting lines and puts them in the file (rotating it as they go).
    void WriteWaiting() {
        std::vector<std::string> lines;
        std::size_t limit = 0;
        int kept = 0;
        std::lock_guard files(fileMutex);
        {
            std::lock_guard lock(mutex);
            lines.swap(waiting);
            waitingBytes = 0;
            limit = maxBytes;
            kept = keptFiles;
        }
        if (lines.empty() || !file) return;
        for (const std::string& line : lines) {
            // A line never splits across two files; one longer than the limit gets a file to itself.
            if (fileSize > 0 && fileSize + line.size() > limit) Rotate(kept);
            if (!file) return;
            std::fwrite(line.data(), 1, line.size(), file);
            fileSize += line.size();
        }
        std::fflush(file);
    }

    void Run() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            wake.wait_for(lock, kFlushEvery, [&] { return stopping || waitingBytes >= kFlushBytes; });
            if (waiting.empty()) continue;
            lock.unlock();
            WriteWaiting();
            lock.lock();
        }
    }

    // With fileMutex held. Only a regular file is appended to: a symbolic link is not followed
    // (the lines would land in whatever it points at) and a FIFO is not waited on. Why it failed
    // goes to openError.
    void Open() {
        file = nullptr;
        fileSize = 0;
        openError.clear();
        if (path.empty()) return;
        const int fd = OpenForAppending(path, openError);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) == 0) fileSize = static_cast<std::size_t>(st.st_size);
        file = ::fdopen(fd, "a");
        if (!file) {
            openError = std::string("cannot be opened: ") + std::strerror(errno);
            ::close(fd);
        }
    }

    void Rotate(int kept) {
        std::fclose(file);
        file = nullptr;
        const auto numbered = [&](int n) { return path + "." + std::to_string(n); };
        if (kept > 0) {
            std::remove(numbered(kept).c_str());
            for (int n = kept - 1; n >= 1; --n) std::rename(numbered(n).c_str(), numbered(n + 1).c_str());
            std::rename(path.c_str(), numbered(1).c_str());
        } else {
            std::remove(path.c_str());
        }
        Open();
    }
};

LogState& State() {
    static LogState state;
    return state;
}

constexpr size_t kKept = 4096;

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
    std::unique_lock lock(s.mutex);
    s.recent.emplace_back(line);
    if (s.recent.size() > kKept) s.recent.pop_front();
    if (!s.fileOpen && !s.echo) return;
    std::string stamped = Timestamp();
    stamped.append(line);
    stamped.push_back('\n');
    if (s.echo) std::fwrite(stamped.data(), 1, stamped.size(), stderr);
    if (!s.fileOpen) return;
    s.waitingBytes += stamped.size();
    s.waiting.push_back(std::move(stamped));
    if (!s.writer.joinable()) s.writer = std::thread([&s] { s.Run(); });
    if (s.waitingBytes >= kFlushBytes) {
        lock.unlock();
        s.wake.notify_one();
    }
}

void Log::Flush() { State().WriteWaiting(); }

void Log::OpenFile(const std::string& path) {
    auto& s = State();
    s.WriteWaiting();
    std::string refused;
    bool echo = false;
    {
        std::lock_guard files(s.fileMutex);
        if (s.file) std::fclose(s.file);
        s.path = path;
        s.Open();
        std::lock_guard lock(s.mutex);
        s.fileOpen = s.file != nullptr;
        // A file left over the limit by an earlier run starts this run rotated.
        if (s.file && s.fileSize > s.maxBytes) s.Rotate(s.keptFiles);
        s.fileOpen = s.file != nullptr;
        echo = s.echo;
        if (!s.fileOpen && !path.empty()) refused = "The log file " + path + " " + s.openError + "; this run keeps no log file";
    }
    if (refused.empty()) return;
    // Said where a player starting the game from a terminal sees it, as well as in the history.
    if (!echo) std::fprintf(stderr, "velmora: %s\n", refused.c_str());
    Write(refused);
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
    s.WriteWaiting();
    std::lock_guard files(s.fileMutex);
    std::lock_guard lock(s.mutex);
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
    s.fileOpen = false;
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
