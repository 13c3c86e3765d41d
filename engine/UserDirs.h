// Where the game keeps the player's files: preferences, saves, logs.
//
// By default the XDG directories ($XDG_DATA_HOME/velmora, $XDG_CONFIG_HOME/velmora); a root set
// with --data-dir DIR or the environment variable VELMORA_HOME puts every file under DIR.
#pragma once

#include <string>

namespace Engine {

class UserDirs {
public:
    // Uses VELMORA_HOME when set, else the XDG defaults.
    static void FromEnvironment();
    static void SetRoot(const std::string& dir);
    static const std::string& DataDir();
    static const std::string& ConfigDir();
    // Creates the directories if they do not exist (throws std::runtime_error if it cannot).
    static void Ensure();
    static void Reset();
};

// Writes a whole file atomically: a temporary file beside it, flushed to disk, then renamed
// over the target (and the directory synced). Returns false (and leaves the old file) on failure.
bool WriteFileAtomically(const std::string& path, const std::string& contents);
// Reads a whole file; false if it cannot be opened or read.
bool ReadFile(const std::string& path, std::string& contents);

}  // namespace Engine
