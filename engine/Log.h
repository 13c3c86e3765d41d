// The diagnostic log: plain lines without levels, stamped with the local time where they are kept.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

class Log {
public:
    // Thread-safe. Every line goes to the sinks and to a bounded in-memory history. The file and
    // standard error get it after the local time ("2026-12-23 11:02:03.123 line"); the history
    // keeps the line as written, so scripts and tests match it exactly.
    static void Write(std::string_view line);

    // The file gets the lines from a writer thread within a tenth of a second (the caller never
    // waits for the disk); Flush puts every line written so far in the file now, as do a new
    // file, Reset and the end of the process.
    static void Flush();
    // A file the lines are appended to (empty: none). Echo to standard error if asked.
    static void OpenFile(const std::string& path);
    static void SetEcho(bool toStandardError);
    // When the file would grow past maxBytes it is rotated: FILE becomes FILE.1, FILE.1 becomes
    // FILE.2 and so on up to FILE.<keptFiles> (the oldest is dropped), and a new FILE begins.
    static void SetFileLimit(std::size_t maxBytes, int keptFiles);
    static constexpr std::size_t kDefaultMaxBytes = 1024 * 1024;
    static constexpr int kDefaultKeptFiles = 3;
    // Recent lines, oldest first (at most 4096 are kept).
    static std::vector<std::string> Recent();
    static bool Contains(std::string_view line);
    // The prefix Write puts before a line in the file: the local time to the millisecond and a space.
    static std::string Timestamp();
    // Back to the first-use state: no file, no echo, empty history, the default limit.
    static void Reset();
};

}  // namespace Engine
