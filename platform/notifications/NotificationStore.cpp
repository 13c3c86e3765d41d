// The notification store's file format, its checks, and its locking.
#include "platform/notifications/NotificationStore.h"

#include <fcntl.h>
#include <dirent.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <thread>

#include "engine/Log.h"
#include "engine/UserDirs.h"

namespace Velmora::Platform::Notifications {
namespace {
using Json = nlohmann::json;

// Opens a file that must be ours: no symbolic link is followed, and a FIFO cannot block the open.
int OpenPlain(const std::string& path, int flags) {
    // O_CLOEXEC keeps the descriptor out of programs this process starts. A flock belongs to the
    // open file, so an inherited descriptor would go on holding the store's lock or the front
    // claim after this process had closed its own. Mode 0600 applies only when a caller passes
    // O_CREAT.
    return ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
}

// Holds an exclusive lock on the store's lock file for its lifetime, if it got one in time.
class FileLock {
public:
    // Never throws on failure: the constructor logs, closes the descriptor and leaves Held()
    // false, so every user has to ask Held() before touching the store.
    FileLock(const std::string& path, std::chrono::milliseconds wait) {
        _fd = OpenPlain(path, O_RDWR | O_CREAT);
        struct stat st {};
        if (_fd < 0 || ::fstat(_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            Engine::Log::Write("Cannot open the notification lock " + path);
            Close();
            return;
        }
        // The steady clock keeps the wait right when the machine's time is changed. The deadline
        // is looked at only after a failed try, so a wait of 0 still makes one attempt; 2000 ms
        // allows at most about 400 tries, 5 ms apart.
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (::flock(_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                Engine::Log::Write("Cannot lock " + path);
                Close();
                return;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                Engine::Log::Write("The notification store is locked by another process; gave up after " +
                                   std::to_string(wait.count()) + " ms (" + path + ")");
                Close();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~FileLock() { Close(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool Held() const { return _fd >= 0; }

private:
    void Close() {
        // Closing the only descriptor of this open file is also what releases the flock, so there
        // is no separate unlock. Setting -1 afterwards makes a second call harmless, as when the
        // destructor follows a failed constructor.
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
    }
    int _fd = -1;
};

// Thrown by the readers below for content that breaks a rule. Load catches it together with the
// JSON library's own exceptions (bad syntax, a missing key, a wrong type), which also derive from
// std::exception, and puts the message in the log.
struct Damaged : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads a required whole number in lo..hi; a missing key throws from at(). hi must not be
// negative, since it is compared as unsigned.
int64_t Int(const Json& j, const char* key, int64_t lo, int64_t hi) {
    const Json& v = j.at(key);
    int64_t n = 0;
    // The unsigned case comes first because is_number_integer() is true for unsigned values too.
    // Checking before the cast stops a value above INT64_MAX from turning negative. With
    // 1..INT_MAX, 3000000000 is refused here, -1 goes through the signed branch and fails the
    // range check, and 2.0 is refused as not whole.
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(hi)) throw Damaged(std::string(key) + " out of range");
        n = static_cast<int64_t>(u);
    } else if (v.is_number_integer()) {
        n = v.get<int64_t>();
    } else {
        throw Damaged(std::string(key) + " is not a whole number");
    }
    if (n < lo || n > hi) throw Damaged(std::string(key) + " out of range");
    return n;
}

// The fallback stands in only for a missing key; a value that is present but of the wrong type or
// out of range still throws.
int64_t IntOr(const Json& j, const char* key, int64_t lo, int64_t hi, int64_t fallback) {
    return j.contains(key) ? Int(j, key, lo, hi) : fallback;
}

std::string Str(const Json& j, const char* key, size_t maxBytes) {
    const Json& v = j.at(key);
    if (!v.is_string()) throw Damaged(std::string(key) + " is not a text");
    std::string s = v.get<std::string>();
    if (s.size() > maxBytes) throw Damaged(std::string(key) + " is too long");
    return s;
}

bool Bool(const Json& j, const char* key, bool fallback) {
    if (!j.contains(key)) return fallback;
    if (!j.at(key).is_boolean()) throw Damaged(std::string(key) + " is not true or false");
    return j.at(key).get<bool>();
}

Engine::DateTime Time(const Json& j, const char* key) {
    auto t = Engine::DateTime::ParseIso(Str(j, key, 64));
    if (!t) throw Damaged(std::string("bad date-time in ") + key);
    return *t;
}

// Returns a reference into j, so j must outlive its use. A missing list reads as empty, for which
// the static array gives something lasting to refer to.
const Json& List(const Json& j, const char* key, size_t max) {
    static const Json empty = Json::array();
    if (!j.contains(key)) return empty;
    const Json& v = j.at(key);
    if (!v.is_array()) throw Damaged(std::string(key) + " is not a list");
    if (v.size() > max) throw Damaged(std::string(key) + " has more than " + std::to_string(max) + " entries");
    return v;
}

Json DeliveredToJson(const DeliveredNotification& n) {
    Json j = {{"id", n.id}, {"serverId", n.serverId}, {"session", n.session},
              {"title", n.title}, {"deliveredAt", n.deliveredAt.ToIsoString()}, {"confirmed", n.confirmed}};
    // The text, channel and attempt are written only while a retry may still need them; once a
    // delivery is confirmed, they are gone after the next write and read. DeliveredFromJson
    // follows the same split.
    if (!n.confirmed)
        j.update({{"text", n.text}, {"channel", n.channel}, {"bigText", n.bigText}, {"attempt", n.attempt}});
    return j;
}

DeliveredNotification DeliveredFromJson(const Json& p) {
    DeliveredNotification n;
    n.id = static_cast<int>(Int(p, "id", 1, INT_MAX));
    n.serverId = static_cast<uint32_t>(Int(p, "serverId", 0, UINT32_MAX));
    n.session = p.contains("session") ? Str(p, "session", Limits::kSession) : "";
    n.title = Str(p, "title", Limits::kTitle);
    n.deliveredAt = Time(p, "deliveredAt");
    // An entry without the key counts as confirmed, and then no text or channel is expected. With
    // false, both must be present or the file counts as damaged.
    n.confirmed = Bool(p, "confirmed", true);
    if (!n.confirmed) {
        n.text = Str(p, "text", Limits::kText);
        n.channel = Str(p, "channel", Limits::kChannelId);
        if (!ValidChannelId(n.channel)) throw Damaged("bad channel name");
        n.bigText = Bool(p, "bigText", false);
        n.attempt = static_cast<int>(IntOr(p, "attempt", 0, Limits::kDeliveryAttempts, 0));
    }
    return n;
}

// Keys and nesting must match what FromJson reads: a field added here alone is lost at the next
// load, and one required there alone makes every written file count as damaged.
Json ToJson(const StoreData& d) {
    Json j;
    j["nextId"] = d.nextId;
    j["channels"] = Json::object();
    for (const auto& [id, c] : d.channels)
        j["channels"][id] = {{"name", c.name}, {"description", c.description}, {"importance", c.importance}};
    j["pending"] = Json::array();
    for (const auto& p : d.pending)
        j["pending"].push_back({{"id", p.id},
                                {"channel", p.channel},
                                {"title", p.title},
                                {"text", p.text},
                                {"fireTime", p.fireTime.ToIsoString()},
                                {"repeatSeconds", p.repeatSeconds},
                                {"bigText", p.bigText},
                                {"attempt", p.attempt}});
    j["delivered"] = Json::array();
    for (const auto& n : d.delivered) j["delivered"].push_back(DeliveredToJson(n));
    j["withdraw"] = Json::array();
    for (const auto& n : d.withdraw) j["withdraw"].push_back(DeliveredToJson(n));
    return j;
}

// All or nothing: one bad entry throws, and Load then sets the whole file aside rather than
// keeping the entries that were good.
StoreData FromJson(const Json& j) {
    StoreData d;
    if (!j.is_object()) throw Damaged("not an object");
    d.nextId = static_cast<int>(IntOr(j, "nextId", 1, INT_MAX, 1));
    if (j.contains("channels")) {
        const Json& channels = j.at("channels");
        if (!channels.is_object() || channels.size() > Limits::kChannels) throw Damaged("bad channel list");
        for (const auto& [id, c] : channels.items()) {
            if (!ValidChannelId(id)) throw Damaged("bad channel name");
            d.channels[id] = {Str(c, "name", Limits::kTitle), Str(c, "description", Limits::kTitle),
                              static_cast<int>(Int(c, "importance", 0, 5))};
        }
    }
    // Repeated ids are looked for among the pending entries only; the same id may also stand in
    // delivered or withdraw.
    std::set<int> ids;
    for (const auto& p : List(j, "pending", Limits::kPending)) {
        PendingNotification n;
        n.id = static_cast<int>(Int(p, "id", 1, INT_MAX));
        if (!ids.insert(n.id).second) throw Damaged("two pending notifications with one id");
        n.channel = Str(p, "channel", Limits::kChannelId);
        n.title = Str(p, "title", Limits::kTitle);
        n.text = Str(p, "text", Limits::kText);
        n.fireTime = Time(p, "fireTime");
        n.repeatSeconds = Int(p, "repeatSeconds", 0, Limits::kMaxRepeatSeconds);
        n.bigText = Bool(p, "bigText", false);
        n.attempt = static_cast<int>(IntOr(p, "attempt", 0, Limits::kDeliveryAttempts, 0));
        // Adds what the single reads above can't see: the characters of the channel name and the
        // gap between 0 and the shortest repeat. A repeatSeconds of 1800 passes Int, whose range
        // starts at 0, and is refused here.
        if (const std::string why = CheckPending(n); !why.empty()) throw Damaged(why);
        d.pending.push_back(std::move(n));
    }
    for (const auto& p : List(j, "delivered", Limits::kDelivered)) d.delivered.push_back(DeliveredFromJson(p));
    for (const auto& p : List(j, "withdraw", Limits::kDelivered)) d.withdraw.push_back(DeliveredFromJson(p));
    return d;
}

// The file's text, or nullopt when there is none. Throws Damaged for anything but a regular
// file within the size limit.
std::optional<std::string> ReadStoreFile(const std::string& path) {
    const int fd = OpenPlain(path, O_RDONLY);
    if (fd < 0) {
        // Only a file that doesn't exist gives nullopt, an empty store. A file of zero length
        // gives an empty text, which fails to parse and counts as damaged.
        if (errno == ENOENT) return std::nullopt;
        throw Damaged(errno == ELOOP ? "a symbolic link" : "cannot be opened");
    }
    // Closes the descriptor on every way out, the throws below included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw Damaged("not a regular file");
    // The size is checked here to refuse a big file before reading it, and again in the loop
    // because the file may grow after fstat.
    if (static_cast<uint64_t>(st.st_size) > Limits::kFileBytes) throw Damaged("larger than the limit");
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Damaged("cannot be read");
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > Limits::kFileBytes) throw Damaged("larger than the limit");
    }
    return text;
}
// Removes what writers of the store left when they were killed between creating their temporary
// file and renaming it (notifications.json.tmp<pid>). Runs under the store's lock, which every
// writer holds while its file exists, and takes only regular files (never what a link points to)
// of processes that are gone.
void RemoveLeftovers(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    const int dfd = ::dirfd(d);
    const std::string prefix = "notifications.json.tmp";
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // At most nine digits are taken, so the number (999999999 at the largest) fits a pid_t and
        // stol can't overflow. From notifications.json.tmp4711 the digits are 4711.
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.size() - prefix.size() > 9)
            continue;
        const std::string digits = name.substr(prefix.size());
        // A leading zero is refused, which also rules out process id 0: kill would take that as
        // the caller's own process group.
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits[0] == '0') continue;
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        // Another process that is running may be at work (this one holds the lock, so a file
        // with its own id is an earlier process's).
        if (pid != ::getpid() && (::kill(pid, 0) == 0 || errno != ESRCH)) continue;
        struct stat st {};
        if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlinkat(dfd, name.c_str(), 0) == 0)
            Engine::Log::Write("Removed " + dir + "/" + name + ", left by a process that ended while writing the notification store");
    }
    ::closedir(d);
}
}  // namespace

// The ranges are spelled out so that the answer doesn't depend on the locale, as isalnum would.
bool ValidChannelId(const std::string& id) {
    if (id.empty() || id.size() > Limits::kChannelId) return false;
    for (const char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.'))
            return false;
    return true;
}

std::string CheckPending(const PendingNotification& n) {
    if (!ValidChannelId(n.channel)) return "bad channel name";
    if (n.title.size() > Limits::kTitle) return "title too long";
    if (n.text.size() > Limits::kText) return "text too long";
    // A negative interval is caught here too, being neither 0 nor at least 3600.
    if (n.repeatSeconds != 0 && n.repeatSeconds < Limits::kMinRepeatSeconds)
        return "repeat interval shorter than an hour";
    if (n.repeatSeconds > Limits::kMaxRepeatSeconds) return "repeat interval longer than a year";
    return {};
}

int StoreData::AllocateId() { return AllocateIds(1).front(); }

// nextId moves past each id given, so writing the store back is what keeps ids set aside for later
// from being given out again. With nextId 5 and ids 5 and 6 in use, a count of 2 returns 7 and 8
// and leaves nextId at 9.
std::vector<int> StoreData::AllocateIds(size_t count) {
    std::set<int> used;
    for (const auto& p : pending) used.insert(p.id);
    for (const auto& p : delivered) used.insert(p.id);
    for (const auto& p : withdraw) used.insert(p.id);
    if (nextId < 1) nextId = 1;
    // The lists are capped far below INT_MAX, so free ids are always found.
    std::vector<int> ids;
    while (ids.size() < count) {
        const int id = nextId;
        // Wraps to 1 because adding to INT_MAX would be signed overflow.
        nextId = nextId == INT_MAX ? 1 : nextId + 1;
        if (!used.count(id)) ids.push_back(id);
    }
    return ids;
}

// The lock has a file of its own because each write replaces notifications.json by a rename; a
// lock on that file would stay with the replaced one. The paths are built from _dir, which is
// declared first and so is already set.
NotificationStore::NotificationStore(std::string dataDir)
    : _dir(std::move(dataDir)),
      _path(_dir + "/notifications.json"),
      _lockPath(_dir + "/notifications.lock"),
      _frontPath(_dir + "/notifications.front") {}

NotificationStore::~NotificationStore() { ReleaseFront(); }

// The caller must hold the store's lock, since a damaged file is renamed here.
StoreData NotificationStore::Load() const {
    try {
        const auto text = ReadStoreFile(_path);
        if (!text) return {};
        return FromJson(Json::parse(*text));
    } catch (const std::exception& e) {
        const std::string aside = _path + ".damaged";
        // The rename moves a symbolic link itself, not its target, and replaces an earlier
        // .damaged file, so only the latest is kept.
        if (std::rename(_path.c_str(), aside.c_str()) != 0) ::unlink(_path.c_str());
        Engine::Log::Write("Notification store " + _path + " is damaged (" + e.what() + "); kept as " + aside +
                           ", starting empty");
        return {};
    }
}

StoreData NotificationStore::LoadLocked() const {
    // Once for each store object, which is once at the start of a game or a helper.
    if (!_swept.exchange(true)) RemoveLeftovers(_dir);
    return Load();
}

// The result is a copy that may be outdated once the lock is released; a change that depends on
// the contents belongs in Modify.
std::optional<StoreData> NotificationStore::Read() const {
    FileLock lock(_lockPath, _lockWait);
    if (!lock.Held()) return std::nullopt;
    return LoadLocked();
}

// fn runs with the lock held and must not call Read or Modify: they open the lock file anew, which
// conflicts even within one process, and would fail after the full lock wait. FrontHeld and
// HoldFront use another file and may be called.
bool NotificationStore::Modify(const std::function<bool(StoreData&)>& fn) const {
    FileLock lock(_lockPath, _lockWait);
    if (!lock.Held()) return false;
    StoreData data = LoadLocked();
    // True here means that nothing needed writing; changes fn made to data before returning false
    // are dropped.
    if (!fn(data)) return true;
    // Texts that are not UTF-8 are stored with replacement characters rather than lost.
    if (Engine::WriteFileAtomically(_path, ToJson(data).dump(-1, ' ', false, Json::error_handler_t::replace)))
        return true;
    Engine::Log::Write("Cannot write the notification store " + _path);
    return false;
}

void NotificationStore::HoldFront() {
    // The descriptor stays open because the claim lasts as long as it does; calling again reuses
    // it. The lock is shared, so several game processes can hold the claim at once.
    if (_frontFd < 0) _frontFd = OpenPlain(_frontPath, O_RDWR | O_CREAT);
    if (_frontFd < 0 || ::flock(_frontFd, LOCK_SH | LOCK_NB) != 0)
        Engine::Log::Write("Cannot mark the game as in front in " + _frontPath);
}

void NotificationStore::ReleaseFront() {
    if (_frontFd >= 0) ::close(_frontFd);
    _frontFd = -1;
}

// Tests by trying for an exclusive lock, which any shared holder blocks. The file is opened anew,
// so a claim held by this same object is seen as well. When the lock is obtained, closing the
// descriptor gives it up at once.
bool NotificationStore::FrontHeld() const {
    const int fd = OpenPlain(_frontPath, O_RDWR | O_CREAT);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

}  // namespace Velmora::Platform::Notifications
