// Where the game keeps the player's files: preferences, saves, logs.
//
// By default the XDG directories ($XDG_DATA_HOME/velmora, $XDG_CONFIG_HOME/velmora); a root set
// with --data-dir DIR or the environment variable VELMORA_HOME puts every file under DIR.
#pragma once

#include <cstddef>
#include <optional>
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
    // The root given (--data-dir), else the environment's, without creating anything: for the
    // commands that only read (a mistyped --data-dir must not leave directories behind).
    static void Choose(const std::optional<std::string>& root);
    // Choose, then Ensure.
    static void Use(const std::optional<std::string>& root);
    static void Reset();
};

// Writes a whole file atomically: a temporary file beside it, flushed to disk, then renamed
// over the target (and the directory synced). Returns false (and leaves the old file) on failure;
// error, when given, then says why ("No space left on device", "Read-only file system", ...).
// The target (a link is followed) must be a regular file or absent: a device or a directory is
// refused, so a write never replaces one.
bool WriteFileAtomically(const std::string& path, const std::string& contents, std::string* error = nullptr);
// Reads a whole file; false if it cannot be opened or read.
bool ReadFile(const std::string& path, std::string& contents);

// Why a bounded read gave no text.
enum class ReadStatus { Ok, Missing, NotRegular, TooLarge, Failed };
struct ReadResult {
    ReadStatus status = ReadStatus::Failed;
    std::string error;  // for messages: "is not a regular file", "is larger than 64 KiB", ...
    bool Ok() const { return status == ReadStatus::Ok; }
};
// Reads a whole regular file of at most maxBytes. Links are followed; devices, pipes and
// directories are refused without reading, and a file that grows past the limit while it is
// read is refused too, so no file can make the process hold more than maxBytes of it.
ReadResult ReadFileBounded(const std::string& path, std::string& contents, size_t maxBytes);
// Opens a regular file for appending (created with mode 0600 if absent) without following a
// symbolic link and without waiting on a FIFO: a link, a FIFO, a device or a directory at the path
// is refused. The descriptor, or -1 with error saying why ("is a symbolic link", "is not a
// regular file", "cannot be opened: Permission denied", ...).
int OpenForAppending(const std::string& path, std::string& error);
// "64 KiB", "3 MiB", "512 bytes".
std::string ByteSize(size_t bytes);

}  // namespace Engine
