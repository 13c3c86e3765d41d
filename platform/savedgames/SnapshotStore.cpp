// The saved-games database on SQLite. Every statement is prepared with bound parameters.
#include "platform/savedgames/SnapshotStore.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <unordered_map>
#include <utility>

#include "cloud/rules/ConflictRules.h"
#include "engine/Log.h"
#include "engine/UserDirs.h"

namespace Velmora::Platform {
namespace {
using Engine::SavedGameMetadata;

// Keeps saved games in SQLite as chains of versions: a snapshots row names its current version in
// head, and each version names the one it was built on in parent. Open, Commit and MakeCurrent
// read the head, insert or resolve versions and move the head inside one Transaction, so a failure
// part-way leaves the old head. A pending version sits beside the head until Open resolves it or
// MakeCurrent sets it aside. AUTOINCREMENT starts ids at 1, leaving 0 free for "none", and never
// reuses a deleted id, so a higher id is a newer version and a parent that was pruned cannot match
// a later row.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS players(
  id TEXT PRIMARY KEY,
  display_name TEXT NOT NULL,
  created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS snapshots(
  player TEXT NOT NULL,
  name TEXT NOT NULL,
  head INTEGER NOT NULL,
  PRIMARY KEY(player, name));
CREATE TABLE IF NOT EXISTS versions(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  player TEXT NOT NULL,
  name TEXT NOT NULL,
  parent INTEGER NOT NULL DEFAULT 0,
  pending INTEGER NOT NULL DEFAULT 0,
  note TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL,
  played_ticks INTEGER NOT NULL,
  modified_ms INTEGER NOT NULL,
  content BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS versions_by_snapshot ON versions(player, name, id);
)sql";

// A version's played time as the game may build on: an impossible one (below zero, or more than
// anyone can have played) marks the version damaged, and saving goes on from zero instead of
// every later commit being refused for a played time that cannot be added to.
Engine::TimeSpan SanePlayedTime(int64_t ticks, int64_t version) {
    // Both ends are accepted: 0 and exactly kMaxPlayedTime pass, while -1 or one tick above the
    // maximum gives zero. The stored row is not changed, so the warning below is logged again each
    // time the version is read this way.
    if (ticks >= 0 && ticks <= SnapshotStore::kMaxPlayedTime.Ticks()) return Engine::TimeSpan(ticks);
    Engine::Log::Write("Saved games store: version " + std::to_string(version) + " has an impossible played time (" +
                       std::to_string(ticks) + " ticks) and is treated as damaged; saving goes on from 0");
    return Engine::TimeSpan::Zero();
}

// A file path as an SQLite URI path.
std::string UriPath(const std::string& path) {
    std::string out;
    for (const char c : path) {
        // In a URI a question mark would start the parameters, a hash the fragment and a percent
        // sign an escape, so a path holding them would name another file. For example "a?b"
        // becomes "a%3Fb"; slashes pass through unchanged.
        if (c == '%' || c == '?' || c == '#') {
            // Room for the percent sign, two hex digits and the terminating zero. The cast to
            // unsigned char below keeps a negative char from being widened to more digits.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

// The database file, its write-ahead log and its shared-memory index must each be a regular
// file or absent (links are followed, as SQLite follows them): SQLite would wait for ever on a
// FIFO, and read a device as a database it cannot write.
void RequireRegularFiles(const std::string& path) {
    // The empty suffix checks the database file itself; the others are the names SQLite derives
    // from it.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const std::string file = path + suffix;
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0 || S_ISREG(st.st_mode)) continue;  // absent: SQLite says the rest
        std::string what = "is not a regular file";
        if (S_ISDIR(st.st_mode)) what = "is a directory";
        else if (S_ISFIFO(st.st_mode)) what = "is a FIFO, not a regular file";
        else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) what = "is a device, not a regular file";
        throw StoreFileError("cannot open the saved-games database " + path + ": " + file + " " + what);
    }
}

// Wall-clock time, which can step backwards when the system clock is set. That is why Prune and
// History order versions by id and not by modified_ms.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

SavedStatus StatusOf(int rc) {
    // Extended result codes are switched on for the connection, and their low byte is the primary
    // code. SQLITE_BUSY_SNAPSHOT, for example, is 517, and 517 & 0xff is 5, SQLITE_BUSY. Without
    // the mask such codes would fall through to InternalError.
    switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return SavedStatus::TimeoutError;
        default: return SavedStatus::InternalError;
    }
}

}  // namespace

// The connection's prepared statements, one per text: preparing (parsing and planning) costs
// more than running the store's statements. A text in use (a statement run while another of the
// same text is open) gets one of its own, finalised when given back.
class StatementCache {
public:
    explicit StatementCache(sqlite3* db) : _db(db) {}
    ~StatementCache() {
        // Statements still lent out are not in the map, so each Statement must be gone before the
        // cache is. A null slot is harmless, as sqlite3_finalize ignores null.
        for (auto& [sql, stmt] : _idle) sqlite3_finalize(stmt);
    }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // Lends out the idle statement for this text, or prepares a new one. The slot is left null
    // while its statement is out, so a nested use of the same text gets its own statement and does
    // not reset the one being stepped.
    int Take(const char* sql, sqlite3_stmt*& stmt) {
        const auto it = _idle.find(sql);
        if (it != _idle.end() && it->second) {
            stmt = std::exchange(it->second, nullptr);
            return SQLITE_OK;
        }
        // The persistent flag tells SQLite that the statement will be kept for long. On failure
        // stmt is left null, which Give accepts.
        return sqlite3_prepare_v3(_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    }
    void Give(const char* sql, sqlite3_stmt* stmt) {
        if (!stmt) return;
        // Resetting ends the statement's read or write, so an unfinished SELECT stops holding its
        // lock here. Its result only repeats the error of the last step, which Statement has
        // already recorded.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        sqlite3_stmt*& slot = _idle[sql];
        // The slot is taken when two statements of one text were out together and the other came
        // back first. One per text is enough to keep.
        if (slot) sqlite3_finalize(stmt);
        else slot = stmt;
    }

private:
    sqlite3* _db;
    // Keyed by the text itself, not by the pointer, so equal literals at different places share a
    // statement. A null value means the statement is lent out.
    std::unordered_map<std::string, sqlite3_stmt*> _idle;
};

namespace {
// A prepared statement with bound parameters, borrowed from the connection's cache and given
// back reset, its parameters cleared.
class Statement {
public:
    // A failed prepare is kept in _rc. Each Bind and Step then does nothing, so callers can chain
    // them and check the code once at the end.
    Statement(StatementCache& cache, const char* sql) : _cache(cache), _sql(sql) { _rc = cache.Take(sql, _stmt); }
    ~Statement() { _cache.Give(_sql, _stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int i, int64_t v) {
        if (_rc == SQLITE_OK) _rc = sqlite3_bind_int64(_stmt, i, v);
        return *this;
    }
    Statement& Bind(int i, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the argument may be a
        // temporary. The explicit length keeps a zero byte inside the text from cutting it short.
        if (_rc == SQLITE_OK) _rc = sqlite3_bind_text(_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Bind(int i, const std::vector<uint8_t>& v) {
        // A zero-length blob, not NULL, for empty content.
        if (_rc == SQLITE_OK)
            _rc = v.empty() ? sqlite3_bind_zeroblob(_stmt, i, 0)
                            : sqlite3_bind_blob(_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // True while a row is available; afterwards Rc() tells whether the statement ended well.
    bool Step() {
        // After an error the statement is not stepped again. After a normal end _rc is SQLITE_OK,
        // so another call would pass this check and run the statement from the start; callers must
        // stop at the first false.
        if (_rc != SQLITE_OK && _rc != SQLITE_ROW) return false;
        const int rc = sqlite3_step(_stmt);
        _rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
        return rc == SQLITE_ROW;
    }
    int Run() {
        while (Step()) {}
        return _rc;
    }
    // A row on offer counts as success, so callers that read a single row and stop can use the
    // same check as those that run to the end.
    int Rc() const { return _rc == SQLITE_ROW ? SQLITE_OK : _rc; }
    int64_t Int(int c) const { return sqlite3_column_int64(_stmt, c); }
    std::string Text(int c) const {
        // The text is fetched before its length, because sqlite3_column_bytes then gives the
        // length of that same UTF-8 form. The pointer lasts only until the next step or reset,
        // hence the copy. NULL becomes an empty string.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, c));
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(_stmt, c))) : std::string();
    }
    std::vector<uint8_t> Blob(int c) const {
        // SQLite returns a null pointer for a zero-length blob, so empty content comes back as an
        // empty vector, not as an error.
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(_stmt, c));
        const int n = sqlite3_column_bytes(_stmt, c);
        return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>{};
    }

private:
    StatementCache& _cache;
    // Kept as a pointer and used again in the destructor to find the cache slot, so the text must
    // outlive the Statement. String literals do.
    const char* _sql;
    sqlite3_stmt* _stmt = nullptr;
    int _rc;
};
}  // namespace

// One row of versions as LoadRow fills it. The size comes from length(content) in the query, so it
// is right even when the content was not loaded and the vector is empty.
struct SnapshotStore::Row {
    int64_t id = 0, parent = 0, playedTicks = 0, modifiedMs = 0, size = 0;
    bool pending = false;
    std::string player, name, note, description;
    std::vector<uint8_t> content;
};

// BEGIN IMMEDIATE ... COMMIT; rolled back unless committed.
class SnapshotStore::Transaction {
public:
    // IMMEDIATE takes the write lock before the head is read. With a plain BEGIN another process
    // could move the head between that read and the first write, and the write would then fail or
    // build on an old head. Callers must check rc before doing anything else.
    explicit Transaction(sqlite3* db) : _db(db) { rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); }
    ~Transaction() {
        // Every early return between BEGIN and COMMIT relies on this. Statements declared after
        // the transaction are destroyed first, so they are already reset when the rollback runs.
        if (rc == SQLITE_OK && !_done) sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    int Commit() {
        const int c = sqlite3_exec(_db, "COMMIT", nullptr, nullptr, nullptr);
        // A failed COMMIT may leave the transaction open; nothing of it must survive.
        if (c != SQLITE_OK && !sqlite3_get_autocommit(_db)) sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        // Set on failure too, since the rollback has been dealt with above and the destructor must
        // not issue a second one.
        _done = true;
        return c;
    }
    int rc;

private:
    sqlite3* _db;
    bool _done = false;
};

// The count of kept versions is raised to the minimum if it is lower: asking for 5 keeps 20,
// asking for 50 keeps 50. Because a constructor that throws never reaches the destructor, each
// failure path closes the connection itself.
SnapshotStore::SnapshotStore(const std::string& path, int keptVersions, const char* vfs)
    : _kept(std::max(keptVersions, kMinKeptVersions)) {
    RequireRegularFiles(path);
    const int rc = sqlite3_open_v2(path.c_str(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, vfs);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails, and Describe reads the
        // system error from it. The message must therefore be built before the close.
        const std::string message = Describe(rc);
        sqlite3_close(_db);
        _db = nullptr;
        throw StoreError("cannot open the saved-games database " + path + ": " + message);
    }
    // Set before the first statement, so that the setup below also waits up to 5 seconds for
    // another process's lock. After that SQLite gives up with SQLITE_BUSY, which StatusOf reports
    // as TimeoutError.
    sqlite3_busy_timeout(_db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(_db, 1);
    _statements = std::make_unique<StatementCache>(_db);
    auto exec = [&](const char* sql) {
        char* error = nullptr;
        if (const int c = sqlite3_exec(_db, sql, nullptr, nullptr, &error); c != SQLITE_OK) {
            std::string message = Describe(c);
            // SQLite's detailed message is added only where Describe had nothing better than the
            // generic text for the code. A plain reason such as "no space left on the disk" stays
            // as it is.
            if (error && message == sqlite3_errstr(c) && message != error) message += std::string(" (") + error + ")";
            sqlite3_free(error);
            _statements.reset();
            sqlite3_close(_db);
            _db = nullptr;
            throw StoreError("cannot set up the saved-games database " + path + ": " + message);
        }
    };
    exec("PRAGMA journal_mode=WAL");
    // In WAL mode FULL syncs the log at each commit, so a save reported as successful survives a
    // power cut. This setting belongs to the connection and must be made at each open, while WAL
    // mode is recorded in the file.
    exec("PRAGMA synchronous=FULL");
    exec("PRAGMA foreign_keys=ON");
    exec(kSchema);
}

std::unique_ptr<SnapshotStore> SnapshotStore::OpenReadOnly(const std::string& path, const char* vfs) {
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<SnapshotStore>(new SnapshotStore(ReadOnlyTag{}, path, vfs));
}

SnapshotStore::SnapshotStore(ReadOnlyTag, const std::string& path, const char* vfs)
    : _kept(kDefaultKeptVersions), _readOnly(true) {
    RequireRegularFiles(path);
    // A database in WAL mode needs its shared-memory file to be read; where that cannot be made
    // (a read-only directory after a clean close) the file is read as immutable: nobody can be
    // writing it, since nobody can write there.
    std::string error;
    // The order matters: an immutable open takes no locks and ignores the write-ahead log, so it
    // is tried only after the normal read-only open has failed.
    for (const char* mode : {"mode=ro", "immutable=1"}) {
        const std::string uri = "file:" + UriPath(path) + "?" + mode;
        int rc = sqlite3_open_v2(uri.c_str(), &_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX, vfs);
        if (rc == SQLITE_OK) {
            sqlite3_busy_timeout(_db, kBusyTimeoutMs);
            sqlite3_extended_result_codes(_db, 1);
            // Opening alone reads little or nothing of the file, so a query is needed to find out
            // whether this mode works. It also fails when the versions table does not exist, which
            // turns away a file that is not a saved-games database.
            rc = sqlite3_exec(_db, "SELECT count(*) FROM versions", nullptr, nullptr, nullptr);
            if (rc == SQLITE_OK) {
                _statements = std::make_unique<StatementCache>(_db);
                return;
            }
        }
        // Overwritten in each round, so the exception carries the reason of the last attempt.
        error = Describe(rc);
        sqlite3_close(_db);
        _db = nullptr;
    }
    throw StoreError("cannot read the saved-games database " + path + ": " + error);
}

SnapshotStore::~SnapshotStore() {
    _statements.reset();  // finalised first: a connection with statements open does not close
    if (_db) sqlite3_close(_db);
}

std::string SnapshotStore::DefaultPath() { return Engine::UserDirs::DataDir() + "/savedgames.db"; }

std::string SnapshotStore::Describe(int rc) const {
    // The operating system's reason, where SQLite's own ("disk I/O error", "unable to open
    // database file") would leave the player guessing.
    const int primary = rc & 0xff;
    // The system error number means something only for these two kinds of failure. For others it
    // could be left over from an earlier call and give a false reason.
    const int err = _db && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) ? sqlite3_system_errno(_db) : 0;
    const std::string base = sqlite3_errstr(rc);
    // Tested before the read-only cases. A full disk can show up as SQLITE_FULL or as an I/O error
    // carrying ENOSPC or EDQUOT, and both lead to the same message.
    if (primary == SQLITE_FULL || err == ENOSPC || err == EDQUOT) return "no space left on the disk";
    // SQLite falls back to reading a file it cannot open for writing.
    const bool openedReadOnly = _db && !_readOnly && sqlite3_db_readonly(_db, "main") == 1;
    if (primary == SQLITE_READONLY || err == EROFS || (openedReadOnly && primary == SQLITE_CANTOPEN))
        return "the data directory is read-only";
    if (err == EACCES || err == EPERM) return "the data directory is read-only for this user";
    return base;
}

// Describe looks at the connection's present state, so this should be called straight after the
// failing call, before other work on the connection.
StoreResult<SavedGameMetadata> SnapshotStore::Fail(int rc, const std::string& what) {
    StoreResult<SavedGameMetadata> r;
    r.status = StatusOf(rc);
    r.error = what + ": " + Describe(rc);
    return r;
}

StoreResult<bool> SnapshotStore::EnsurePlayer(const std::string& player, const std::string& displayName) {
    StoreResult<bool> r;
    // On a later sign-in the conflict clause changes just the display name; created_ms keeps the
    // time of the first. A single statement is its own transaction, so no Transaction is needed.
    Statement s(*_statements, "INSERT INTO players(id, display_name, created_ms) VALUES(?1, ?2, ?3) "
                     "ON CONFLICT(id) DO UPDATE SET display_name = excluded.display_name");
    const int rc = s.Bind(1, player).Bind(2, displayName).Bind(3, NowMs()).Run();
    if (rc != SQLITE_OK) {
        r.status = StatusOf(rc);
        r.error = std::string("sign-in: ") + Describe(rc);
        return r;
    }
    r.status = SavedStatus::Success;
    r.value = true;
    return r;
}

// Returns 0 both when the snapshot does not exist and when the query failed. Callers must look at
// rc first, or a busy database would pass for a new snapshot.
int64_t SnapshotStore::Head(const std::string& player, const std::string& name, int& rc) {
    Statement s(*_statements, "SELECT head FROM snapshots WHERE player = ?1 AND name = ?2");
    s.Bind(1, player).Bind(2, name);
    const int64_t head = s.Step() ? s.Int(0) : 0;
    rc = s.Rc();
    return head;
}

// Returns false with rc SQLITE_OK when there is no such id. The lookup is by id alone, so a caller
// given an id from outside must compare the row's player and name itself, as MakeCurrent does. The
// content, which may be 3 MiB, is left out unless asked for; it is the last column, so the other
// indexes suit both queries.
bool SnapshotStore::LoadRow(int64_t id, Row& row, bool withContent, int& rc) {
    Statement s(*_statements, withContent ? "SELECT id, parent, pending, note, description, played_ticks, modified_ms, "
                                   "length(content), player, name, content FROM versions WHERE id = ?1"
                                 : "SELECT id, parent, pending, note, description, played_ticks, modified_ms, "
                                   "length(content), player, name FROM versions WHERE id = ?1");
    s.Bind(1, id);
    const bool found = s.Step();
    if (found) {
        row.id = s.Int(0);
        row.parent = s.Int(1);
        row.pending = s.Int(2) != 0;
        row.note = s.Text(3);
        row.description = s.Text(4);
        row.playedTicks = s.Int(5);
        row.modifiedMs = s.Int(6);
        row.size = s.Int(7);
        row.player = s.Text(8);
        row.name = s.Text(9);
        if (withContent) row.content = s.Blob(10);
    }
    rc = s.Rc();
    return found;
}

// Adds the version without touching the head; moving it is the caller's part, in the same
// transaction.
int64_t SnapshotStore::Insert(const std::string& player, const std::string& name, int64_t parent, bool pending,
                              const std::string& note, const std::string& description, Engine::TimeSpan played,
                              const std::vector<uint8_t>& content, int& rc) {
    Statement s(*_statements, "INSERT INTO versions(player, name, parent, pending, note, description, played_ticks, "
                     "modified_ms, content) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    rc = s.Bind(1, player)
             .Bind(2, name)
             .Bind(3, parent)
             .Bind(4, static_cast<int64_t>(pending ? 1 : 0))
             .Bind(5, note)
             .Bind(6, description)
             .Bind(7, played.Ticks())
             .Bind(8, NowMs())
             .Bind(9, content)
             .Run();
    // The row id is kept per connection, so inserts by other processes do not disturb it, but it
    // must be read before this connection inserts again.
    return rc == SQLITE_OK ? sqlite3_last_insert_rowid(_db) : 0;
}

// Takes the head as it is after the change, since that id is spared whatever its age. With 32
// kept, a version goes when 32 newer ones exist, it is not the head and it is not a pending tip.
// If pending 9 was built on pending 7, then 9 is a tip and stays, while 7 may go once it is old
// enough. A kept version can thus have a parent that no longer exists.
int SnapshotStore::Prune(const std::string& player, const std::string& name, int64_t head) {
    // The newest versions stay, and so do the current one and the tip of every pending line
    // (the versions the next open will choose from).
    Statement s(*_statements, "DELETE FROM versions WHERE player = ?1 AND name = ?2 AND id <> ?3 "
                     "AND id NOT IN (SELECT id FROM versions WHERE player = ?1 AND name = ?2 ORDER BY id DESC LIMIT ?4) "
                     "AND NOT (pending = 1 AND NOT EXISTS (SELECT 1 FROM versions c WHERE c.player = ?1 AND "
                     "c.name = ?2 AND c.pending = 1 AND c.parent = versions.id))");
    return s.Bind(1, player).Bind(2, name).Bind(3, head).Bind(4, static_cast<int64_t>(_kept)).Run();
}

SavedGameMetadata SnapshotStore::Metadata(const Row& row, const std::string& name) const {
    SavedGameMetadata m;
    m.Filename = name;
    m.Description = row.description;
    m.TotalTimePlayed = SanePlayedTime(row.playedTicks, row.id);
    m.Version = row.id;
    m.LastModifiedUnixMs = row.modifiedMs;
    m.Length = row.size;
    return m;
}

// A call that looks like a read but may write: it creates a missing snapshot or settles its
// pending versions. It therefore needs the write lock and fails on a read-only store, where
// Current is the one to use.
StoreResult<SavedGameMetadata> SnapshotStore::Open(const std::string& player, const std::string& name,
                                                   Engine::ConflictResolutionStrategy strategy) {
    Transaction t(_db);
    if (t.rc != SQLITE_OK) return Fail(t.rc, "open " + name);
    int rc = SQLITE_OK;
    int64_t head = Head(player, name, rc);
    if (rc != SQLITE_OK) return Fail(rc, "open " + name);
    if (head == 0) {
        // A new snapshot starts with a real, empty version, so the head refers to an existing row
        // from the start and the first commit has a base to name.
        head = Insert(player, name, 0, false, "", "", Engine::TimeSpan::Zero(), {}, rc);
        if (rc != SQLITE_OK) return Fail(rc, "create " + name);
        Statement s(*_statements, "INSERT INTO snapshots(player, name, head) VALUES(?1, ?2, ?3)");
        if ((rc = s.Bind(1, player).Bind(2, name).Bind(3, head).Run()) != SQLITE_OK) return Fail(rc, "create " + name);
    } else {
        // The current version and every pending one: the rules pick the versions that compete.
        std::vector<SavedGamesRules::Version> versions;
        {
            Statement s(*_statements, "SELECT id, parent, pending, played_ticks, modified_ms FROM versions "
                             "WHERE player = ?1 AND name = ?2 AND (id = ?3 OR pending = 1)");
            s.Bind(1, player).Bind(2, name).Bind(3, head);
            while (s.Step()) versions.push_back({s.Int(0), s.Int(1), s.Int(2) != 0, s.Int(3), s.Int(4)});
            if ((rc = s.Rc()) != SQLITE_OK) return Fail(rc, "open " + name);
        }
        // The competing ones compete with their played time as the store can build on it.
        std::vector<SavedGamesRules::Version> candidates = SavedGamesRules::Candidates(versions, head);
        // Done before the strategy compares them. Otherwise a damaged version with a huge played
        // time would enter the comparison with that time.
        for (SavedGamesRules::Version& c : candidates) c.playedTicks = SanePlayedTime(c.playedTicks, c.id).Ticks();
        if (const auto resolution = SavedGamesRules::ResolveAtOpen(candidates, head, strategy)) {
            for (const SavedGamesRules::Version& loser : resolution->losers) {
                Statement s(*_statements, "UPDATE versions SET note = 'conflict loser' WHERE id = ?1");
                if ((rc = s.Bind(1, loser.id).Run()) != SQLITE_OK) return Fail(rc, "resolve " + name);
            }
            // Clears the flag on the whole snapshot and not just on the candidates, so versions in
            // the middle of a pending line do not come up again at the next open.
            Statement clear(*_statements, "UPDATE versions SET pending = 0 WHERE player = ?1 AND name = ?2 AND pending = 1");
            if ((rc = clear.Bind(1, player).Bind(2, name).Run()) != SQLITE_OK) return Fail(rc, "resolve " + name);
            Statement move(*_statements, "UPDATE snapshots SET head = ?3 WHERE player = ?1 AND name = ?2");
            // The winner may be the old head itself, in which case this writes the same value
            // again.
            if ((rc = move.Bind(1, player).Bind(2, name).Bind(3, resolution->current.id).Run()) != SQLITE_OK)
                return Fail(rc, "resolve " + name);
            head = resolution->current.id;
        }
    }
    Row row;
    // A head that refers to no row is damage, not a missing snapshot. The query itself succeeded
    // with rc SQLITE_OK, so SQLITE_CORRUPT is put in its place to give the failure a reason.
    if (!LoadRow(head, row, false, rc)) return Fail(rc == SQLITE_OK ? SQLITE_CORRUPT : rc, "open " + name);
    if ((rc = t.Commit()) != SQLITE_OK) return Fail(rc, "open " + name);
    return {SavedStatus::Success, Metadata(row, name), ""};
}

StoreResult<SavedGameMetadata> SnapshotStore::Current(const std::string& player, const std::string& name) {
    int rc = SQLITE_OK;
    const int64_t head = Head(player, name, rc);
    if (rc != SQLITE_OK) return Fail(rc, "open " + name);
    if (head == 0) return {SavedStatus::BadInputError, {}, "open " + name + ": no such snapshot"};
    Row row;
    if (!LoadRow(head, row, false, rc)) return Fail(rc == SQLITE_OK ? SQLITE_CORRUPT : rc, "open " + name);
    return {SavedStatus::Success, Metadata(row, name), ""};
}

StoreResult<std::vector<uint8_t>> SnapshotStore::Read(const std::string& player, const std::string& name,
                                                      int64_t version) {
    StoreResult<std::vector<uint8_t>> r;
    // Player and name are matched along with the id, so a version of another player or snapshot is
    // answered like one that does not exist.
    Statement s(*_statements, "SELECT content FROM versions WHERE id = ?1 AND player = ?2 AND name = ?3");
    s.Bind(1, version).Bind(2, player).Bind(3, name);
    if (s.Step()) {
        r.value = s.Blob(0);
        r.status = SavedStatus::Success;
        return r;
    }
    if (s.Rc() != SQLITE_OK) {
        r.status = StatusOf(s.Rc());
        r.error = "read " + name + ": " + Describe(s.Rc());
    } else {
        r.status = SavedStatus::BadInputError;
        r.error = "read " + name + ": no version " + std::to_string(version);
    }
    return r;
}

StoreResult<SavedGameMetadata> SnapshotStore::Commit(const std::string& player, const std::string& name,
                                                     int64_t baseVersion, const std::string& description,
                                                     Engine::TimeSpan playedTime, const std::vector<uint8_t>& content,
                                                     const std::string& note) {
    // Checked before the transaction, so oversized content never takes the write lock. Exactly
    // 3145728 bytes are accepted, one more is refused.
    if (static_cast<int64_t>(content.size()) > kMaxContentBytes)
        return {SavedStatus::BadInputError, {}, "commit " + name + ": content of " + std::to_string(content.size()) +
                                                    " bytes is above the limit of 3 MiB"};
    Transaction t(_db);
    if (t.rc != SQLITE_OK) return Fail(t.rc, "commit " + name);
    int rc = SQLITE_OK;
    int64_t head = Head(player, name, rc);
    if (rc != SQLITE_OK) return Fail(rc, "commit " + name);
    if (head == 0) return {SavedStatus::BadInputError, {}, "commit " + name + ": the snapshot has not been opened"};
    const bool pending = SavedGamesRules::CommitGoesPending(baseVersion, head);
    // The caller's base is stored as the parent even when the commit goes pending; this link is
    // what later shows which line the version belongs to.
    const int64_t id = Insert(player, name, baseVersion, pending, note, description, playedTime, content, rc);
    if (rc != SQLITE_OK) return Fail(rc, "commit " + name);
    if (!pending) {
        Statement s(*_statements, "UPDATE snapshots SET head = ?3 WHERE player = ?1 AND name = ?2");
        if ((rc = s.Bind(1, player).Bind(2, name).Bind(3, id).Run()) != SQLITE_OK) return Fail(rc, "commit " + name);
        head = id;
    }
    // Must follow the head update. The local head is by now the new version, or still the old one
    // for a pending commit, and that is the row Prune has to spare.
    if ((rc = Prune(player, name, head)) != SQLITE_OK) return Fail(rc, "commit " + name);
    Row row;
    // The new version has the highest id, so it is among the newest that Prune keeps. The result
    // describes this version even when it is pending, so its Version need not be the snapshot's
    // current one.
    if (!LoadRow(id, row, false, rc)) return Fail(rc == SQLITE_OK ? SQLITE_CORRUPT : rc, "commit " + name);
    if ((rc = t.Commit()) != SQLITE_OK) return Fail(rc, "commit " + name);
    return {SavedStatus::Success, Metadata(row, name), ""};
}

StoreResult<bool> SnapshotStore::SetNote(const std::string& player, const std::string& name, int64_t version,
                                         const std::string& note) {
    StoreResult<bool> r;
    Statement s(*_statements, "UPDATE versions SET note = ?4 WHERE id = ?3 AND player = ?1 AND name = ?2");
    const int rc = s.Bind(1, player).Bind(2, name).Bind(3, version).Bind(4, note).Run();
    if (rc != SQLITE_OK) {
        r.status = StatusOf(rc);
        r.error = "note on " + name + ": " + Describe(rc);
    } else if (sqlite3_changes(_db) == 0) {
        r.status = SavedStatus::BadInputError;
        r.error = "note on " + name + ": no version " + std::to_string(version);
    } else {
        r.status = SavedStatus::Success;
        r.value = true;
    }
    return r;
}

StoreResult<std::vector<SavedGameMetadata>> SnapshotStore::List(const std::string& player) {
    StoreResult<std::vector<SavedGameMetadata>> r;
    // The join leaves out a snapshot whose head row is missing, where Current would report an
    // error for it.
    Statement s(*_statements, "SELECT s.name, v.id, v.description, v.played_ticks, v.modified_ms, length(v.content) "
                     "FROM snapshots s JOIN versions v ON v.id = s.head WHERE s.player = ?1 ORDER BY s.name");
    s.Bind(1, player);
    while (s.Step()) {
        SavedGameMetadata m;
        m.Filename = s.Text(0);
        m.Version = s.Int(1);
        m.Description = s.Text(2);
        m.TotalTimePlayed = SanePlayedTime(s.Int(3), m.Version);
        m.LastModifiedUnixMs = s.Int(4);
        m.Length = s.Int(5);
        r.value.push_back(std::move(m));
    }
    // An error part-way leaves the rows read so far in the value, so callers must check the status
    // before using the list.
    r.status = s.Rc() == SQLITE_OK ? SavedStatus::Success : StatusOf(s.Rc());
    if (!r.Ok()) r.error = std::string("list: ") + Describe(s.Rc());
    return r;
}

StoreResult<std::vector<StoredVersion>> SnapshotStore::History(const std::string& player, const std::string& name) {
    StoreResult<std::vector<StoredVersion>> r;
    int rc = SQLITE_OK;
    const int64_t head = Head(player, name, rc);
    Statement s(*_statements, "SELECT id, parent, description, played_ticks, modified_ms, length(content), pending, note "
                     "FROM versions WHERE player = ?1 AND name = ?2 ORDER BY id DESC");
    s.Bind(1, player).Bind(2, name);
    // If the head could not be read the query is not run at all, and rc keeps that first error for
    // the message.
    while (rc == SQLITE_OK && s.Step()) {
        StoredVersion v;
        v.Id = s.Int(0);
        v.Parent = s.Int(1);
        v.Description = s.Text(2);
        // The raw stored time, not passed through SanePlayedTime, so the history shows the
        // impossible value of a damaged version.
        v.PlayedTime = Engine::TimeSpan(s.Int(3));
        v.ModifiedUnixMs = s.Int(4);
        v.Size = s.Int(5);
        v.Pending = s.Int(6) != 0;
        v.Note = s.Text(7);
        v.Current = v.Id == head;
        r.value.push_back(std::move(v));
    }
    if (rc == SQLITE_OK) rc = s.Rc();
    r.status = rc == SQLITE_OK ? SavedStatus::Success : StatusOf(rc);
    if (!r.Ok()) r.error = std::string("history: ") + Describe(rc);
    return r;
}

// Shared by Restore and Replace: null content means copying sourceVersion, otherwise the given
// content is used and sourceVersion is ignored. Either way a new version is added on top of the
// head and older ones are not rewritten, so the replaced version can itself be restored while it
// is kept.
StoreResult<SavedGameMetadata> SnapshotStore::MakeCurrent(const std::string& player, const std::string& name,
                                                          const std::vector<uint8_t>* content, int64_t sourceVersion,
                                                          const std::string& description) {
    if (content && static_cast<int64_t>(content->size()) > kMaxContentBytes)
        return {SavedStatus::BadInputError, {}, "content above the limit of 3 MiB"};
    Transaction t(_db);
    if (t.rc != SQLITE_OK) return Fail(t.rc, "update " + name);
    int rc = SQLITE_OK;
    const int64_t head = Head(player, name, rc);
    if (rc != SQLITE_OK) return Fail(rc, "update " + name);
    Row current;
    // Without a snapshot the head is 0 and the row keeps its zero defaults. Replace then creates
    // the snapshot, with a first version whose parent and played time are 0.
    if (head != 0 && !LoadRow(head, current, false, rc)) return Fail(rc == SQLITE_OK ? SQLITE_CORRUPT : rc, "update " + name);
    Row source;
    std::string note = "replaced";
    std::string text = description;
    int64_t played = current.playedTicks;
    if (!content) {
        // When loading fails, rc tells a database error from a missing id. A version of another
        // player or snapshot is reported as missing too.
        if (!LoadRow(sourceVersion, source, true, rc) || source.player != player || source.name != name) {
            if (rc != SQLITE_OK) return Fail(rc, "restore " + name);
            return {SavedStatus::BadInputError, {}, "restore " + name + ": no version " + std::to_string(sourceVersion)};
        }
        // Points into the local row, which must therefore live until Insert has run.
        content = &source.content;
        note = "restored from version " + std::to_string(sourceVersion);
        text = source.description;
        // The copy keeps the longer played time, so a conflict with the line it replaces cannot undo it.
        played = std::max(played, source.playedTicks);
    }
    // Lines waiting for resolution are set aside; they stay in the history.
    Statement aside(*_statements, "UPDATE versions SET pending = 0, note = 'set aside' WHERE player = ?1 AND name = ?2 AND pending = 1");
    if ((rc = aside.Bind(1, player).Bind(2, name).Run()) != SQLITE_OK) return Fail(rc, "update " + name);
    const int64_t id = Insert(player, name, head, false, note, text, Engine::TimeSpan(played), *content, rc);
    if (rc != SQLITE_OK) return Fail(rc, "update " + name);
    Statement s(*_statements, "INSERT INTO snapshots(player, name, head) VALUES(?1, ?2, ?3) "
                     "ON CONFLICT(player, name) DO UPDATE SET head = excluded.head");
    if ((rc = s.Bind(1, player).Bind(2, name).Bind(3, id).Run()) != SQLITE_OK) return Fail(rc, "update " + name);
    if ((rc = Prune(player, name, id)) != SQLITE_OK) return Fail(rc, "update " + name);
    Row row;
    if (!LoadRow(id, row, false, rc)) return Fail(rc == SQLITE_OK ? SQLITE_CORRUPT : rc, "update " + name);
    if ((rc = t.Commit()) != SQLITE_OK) return Fail(rc, "update " + name);
    return {SavedStatus::Success, Metadata(row, name), ""};
}

StoreResult<SavedGameMetadata> SnapshotStore::Restore(const std::string& player, const std::string& name,
                                                      int64_t version) {
    return MakeCurrent(player, name, nullptr, version, "");
}

StoreResult<SavedGameMetadata> SnapshotStore::Replace(const std::string& player, const std::string& name,
                                                      const std::string& description,
                                                      const std::vector<uint8_t>& content) {
    return MakeCurrent(player, name, &content, 0, description);
}

bool SnapshotStore::IntegrityOk() {
    Statement s(*_statements, "PRAGMA integrity_check");
    // The check gives a single row "ok" when it finds no damage, and otherwise rows describing the
    // problems, so the first row decides. A failure to run it also gives false.
    return s.Step() && s.Text(0) == "ok";
}

}  // namespace Velmora::Platform
