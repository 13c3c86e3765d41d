// The diagnostic log: plain lines without levels.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

class Log {
public:
    // Thread-safe. Every line goes to the sinks and to a bounded in-memory history.
    static void Write(std::string_view line);

    // A file the lines are appended to (empty: none). Echo to standard error if asked.
    static void OpenFile(const std::string& path);
    static void SetEcho(bool toStandardError);
    // Recent lines, oldest first (at most 4096 are kept).
    static std::vector<std::string> Recent();
    static bool Contains(std::string_view line);
    // Back to the first-use state: no file, no echo, empty history.
    static void Reset();
};

}  // namespace Engine
