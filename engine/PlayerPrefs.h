// The preference store: integers by string key, kept in prefs.json in the user's config directory.
// Every change is written at once, atomically. A damaged file reads as empty and is reported in the log.
#pragma once

#include <string>

namespace Engine {

class PlayerPrefs {
public:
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
