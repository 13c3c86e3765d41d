// User directories and atomic whole-file writes.
#include "engine/UserDirs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "engine/StaticResets.h"

namespace Engine {
namespace {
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
std::string Xdg(const char* var, const char* fallback) {
    const char* v = std::getenv(var);
    return (v && *v ? std::string(v) : Home() + "/" + fallback) + "/velmora";
}
}  // namespace

void UserDirs::FromEnvironment() {
    if (const char* root = std::getenv("VELMORA_HOME"); root && *root) return SetRoot(root);
    State() = {Xdg("XDG_DATA_HOME", ".local/share"), Xdg("XDG_CONFIG_HOME", ".config")};
}

void UserDirs::SetRoot(const std::string& dir) {
    State() = {dir + "/data", dir + "/config"};
}

const std::string& UserDirs::DataDir() {
    if (State().data.empty()) FromEnvironment();
    return State().data;
}

const std::string& UserDirs::ConfigDir() {
    if (State().config.empty()) FromEnvironment();
    return State().config;
}

void UserDirs::Ensure() {
    std::error_code ec;
    for (const auto& d : {DataDir(), ConfigDir()}) {
        std::filesystem::create_directories(d, ec);
        if (ec) throw std::runtime_error("cannot create directory " + d + ": " + ec.message());
    }
}

void UserDirs::Reset() { State() = {}; }

namespace {
const Engine::StaticResets::Registration kStaticReset{"Engine::UserDirs", &UserDirs::Reset};
}  // namespace


bool WriteFileAtomically(const std::string& path, const std::string& contents) {
    const std::filesystem::path target(path);
    std::error_code ec;
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    const std::string tmp = path + ".tmp" + std::to_string(getpid());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t written = 0;
    bool ok = true;
    while (ok && written < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0) ok = errno == EINTR;
        else written += static_cast<size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    const std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
    if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool ReadFile(const std::string& path, std::string& contents) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return false;
    contents = ss.str();
    return true;
}

}  // namespace Engine
