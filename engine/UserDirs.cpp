// User directories and atomic whole-file writes.
#include "engine/UserDirs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "engine/StaticResets.h"

namespace Engine {
namespace {
// Chooses the data and config directories and does the file reading and writing for them, with
// failures turned into messages. Both paths sit in one static pair that State() hands out:
// SetRoot, FromEnvironment and Reset overwrite it, while DataDir and ConfigDir fill it from the
// environment on first use if nothing was chosen. A caller that wants its own root must therefore
// call Choose or Use before relying on a path. The file functions below share none of this state
// and work on the path they are given.
struct Dirs {
    std::string data, config;
};
Dirs& State() {
    static Dirs d;
    return d;
}
std::string Home() {
    const char* h = std::getenv("HOME");
    return h && *h ? h : "/tmp";
}
// A variable that is set but empty counts as unset. With HOME=/home/u and no XDG_DATA_HOME, the
// data directory becomes /home/u/.local/share/velmora.
std::string Xdg(const char* var, const char* fallback) {
    const char* v = std::getenv(var);
    return (v && *v ? std::string(v) : Home() + "/" + fallback) + "/velmora";
}
}  // namespace

void UserDirs::FromEnvironment() {
    // The root wins over both XDG variables: VELMORA_HOME=/x gives /x/data and /x/config, without
    // the velmora suffix.
    if (const char* root = std::getenv("VELMORA_HOME"); root && *root) return SetRoot(root);
    State() = {Xdg("XDG_DATA_HOME", ".local/share"), Xdg("XDG_CONFIG_HOME", ".config")};
}

void UserDirs::SetRoot(const std::string& dir) {
    State() = {dir + "/data", dir + "/config"};
}

// The reference points into the shared pair, so a later SetRoot, FromEnvironment or Reset changes
// the text seen through it. Copy it to keep the old path.
const std::string& UserDirs::DataDir() {
    if (State().data.empty()) FromEnvironment();
    return State().data;
}

const std::string& UserDirs::ConfigDir() {
    if (State().config.empty()) FromEnvironment();
    return State().config;
}

void UserDirs::Choose(const std::optional<std::string>& root) {
    if (root) SetRoot(*root);
    else FromEnvironment();
}

void UserDirs::Use(const std::optional<std::string>& root) {
    Choose(root);
    Ensure();
}

void UserDirs::Ensure() {
    std::error_code ec;
    for (const auto& d : {DataDir(), ConfigDir()}) {
        std::filesystem::create_directories(d, ec);
        if (ec) throw std::runtime_error("cannot create directory " + d + ": " + ec.message());
    }
}

// Empty paths mean "not chosen", so the next DataDir or ConfigDir reads the environment again.
void UserDirs::Reset() { State() = {}; }

namespace {
const Engine::StaticResets::Registration kStaticReset{"Engine::UserDirs", &UserDirs::Reset};
}  // namespace

bool WriteFileAtomically(const std::string& path, const std::string& contents, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    const std::filesystem::path target(path);
    if (struct stat st{}; ::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return fail(path + " is a directory");
        if (!S_ISREG(st.st_mode)) return fail(path + " is not a regular file");
    } else if (errno != ENOENT) {
        return fail(path + ": " + std::strerror(errno));
    }
    std::error_code ec;
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    // Lies in the target's directory because rename cannot cross file systems; the process id
    // keeps two processes from sharing one temporary file.
    const std::string tmp = path + ".tmp" + std::to_string(getpid());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail("cannot create a file beside " + path + ": " + std::strerror(errno));
    size_t written = 0;
    int failure = 0;
    // One write may take only part of the data, so each turn continues at the written offset. An
    // interrupted call matches no branch and is simply tried again; empty contents skip the loop.
    while (failure == 0 && written < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0 && errno != EINTR) failure = errno;
        else if (n > 0) written += static_cast<size_t>(n);
        else if (n == 0) failure = ENOSPC;  // a regular file that takes nothing has no room left
    }
    // The data must be on disk before the rename, or a crash could leave the new name on an
    // incomplete file. The first error is kept: a later close does not overwrite it.
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    // What reached the disk is what was meant to, before it may replace the old file.
    if (struct stat st{}; failure == 0) {
        if (::stat(tmp.c_str(), &st) != 0) failure = errno;
        else if (static_cast<size_t>(st.st_size) != contents.size()) failure = EIO;
    }
    if (failure == 0 && std::rename(tmp.c_str(), path.c_str()) != 0) failure = errno;
    if (failure != 0) {
        ::unlink(tmp.c_str());
        return fail("cannot write " + path + ": " + std::strerror(failure));
    }
    // The rename itself is an entry in the directory, which needs its own sync. By now the new
    // file is in place, so a failure here does not change the result.
    const std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
    if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// An empty file succeeds with empty contents, since only a bad input stream counts as a read
// error. On failure contents stays as it was.
bool ReadFile(const std::string& path, std::string& contents) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return false;
    contents = ss.str();
    return true;
}

int OpenForAppending(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) {
        const int e = errno;
        struct stat st {};
        // ELOOP can also come from links earlier in the path, so lstat confirms that the last
        // component is the link. The errno was saved first because lstat may change it.
        if (e == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) error = "is a symbolic link";
        else if (e == ENXIO) error = "is not a regular file";  // a FIFO nobody reads
        else if (e == EISDIR) error = "is a directory";
        else error = std::string("cannot be opened: ") + std::strerror(e);
        return -1;
    }
    struct stat st {};
    // A FIFO that has a reader opens without error, so the type is checked on the descriptor too.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool directory = S_ISDIR(st.st_mode);
        ::close(fd);
        error = directory ? "is a directory" : "is not a regular file";
        return -1;
    }
    // Writes to a regular file never wait anyway; the flag was only for the open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Uses a larger unit only when it divides exactly: 65536 gives "64 KiB", 1536 stays "1536 bytes".
std::string ByteSize(size_t bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

ReadResult ReadFileBounded(const std::string& path, std::string& contents, size_t maxBytes) {
    // Opened without blocking, so a FIFO cannot hold the start; the type is checked on the open
    // descriptor, so the file cannot be swapped between the check and the read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // ENOTDIR means a parent in the path is not a directory, so the file cannot exist either.
        if (errno == ENOENT || errno == ENOTDIR) return {ReadStatus::Missing, "does not exist"};
        return {ReadStatus::Failed, std::string("cannot be opened: ") + std::strerror(errno)};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return {ReadStatus::Failed, std::string("cannot be read: ") + std::strerror(e)};
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return {ReadStatus::NotRegular, S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file"};
    }
    const std::string tooLarge = "is larger than " + ByteSize(maxBytes);
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        ::close(fd);
        return {ReadStatus::TooLarge, tooLarge};
    }
    std::string text;
    text.resize(static_cast<size_t>(st.st_size) + 1);  // one byte more shows a file that grew
    size_t got = 0;
    for (;;) {
        // For a 100-byte file the buffer holds 101, so the end is found with a byte to spare. If
        // the file grew and filled it, the buffer goes to 4298 bytes, capped at maxBytes + 1.
        // Filling that last byte proves the file too large and ends the loop.
        if (got == text.size()) {
            if (text.size() > maxBytes) break;
            text.resize(std::min(maxBytes + 1, text.size() * 2 + 4096));
        }
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            return {ReadStatus::Failed, std::string("cannot be read: ") + std::strerror(e)};
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got > maxBytes) return {ReadStatus::TooLarge, tooLarge};
    text.resize(got);
    // Reached only on success, so every refusal leaves the caller's contents untouched.
    contents = std::move(text);
    return {ReadStatus::Ok, ""};
}

}  // namespace Engine
