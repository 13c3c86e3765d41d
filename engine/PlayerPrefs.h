// The preference store: integers by string key, kept in prefs.json in the user's config directory.
// Every change is written at once, atomically. A value that is not a 32-bit integer costs only its
// key; a file that cannot be read as a whole (damaged, too large, not a regular file) reads as
// empty. Either way the log says so and the file is kept beside as prefs.json.damaged.
#pragma once

#include <cstddef>
#include <string>

namespace Engine {

class PlayerPrefs {
public:
    // A few switches and flags need a few hundred bytes; a larger file is not the game's.
    static constexpr size_t kMaxFileBytes = 64 * 1024;
    static int GetInt(const std::string& key, int defaultValue = 0);
    static void SetInt(const std::string& key, int value);
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    // The file in use; by default prefs.json in UserDirs::ConfigDir().
    static std::string FilePath();
    // Forgets what was read, so the next use reads the file again (tests, a changed directory).
    static void Reset();
};

}  // namespace Engine
