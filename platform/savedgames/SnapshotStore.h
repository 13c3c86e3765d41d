// The saved-games database: snapshots by player and name, each a line of kept versions with
// content, description and played time. Synchronous; one connection per instance, used by one
// thread at a time (it keeps its prepared statements). Safe to use
// from several processes on one file.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/services/SavedGames.h"

struct sqlite3;

namespace Velmora::Platform {

using SavedStatus = Engine::SavedGameRequestStatus;
class StatementCache;

// The database cannot be opened or set up.
struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The database's path (or that of its journal) holds no regular file: a FIFO, a device, a
// directory. Opening it read-only would not help either.
struct StoreFileError : StoreError {
    using StoreError::StoreError;
};

template <class T>
struct StoreResult {
    SavedStatus status = SavedStatus::InternalError;
    T value{};
    std::string error;  // what went wrong, for the log
    bool Ok() const { return status == SavedStatus::Success; }
};

// One kept version, as the save tool lists it.
struct StoredVersion {
    int64_t Id = 0;
    int64_t Parent = 0;  // the version it was committed on; 0 for the first
    std::string Description;
    Engine::TimeSpan PlayedTime;
    int64_t ModifiedUnixMs = 0;
    int64_t Size = 0;
    bool Current = false;
    bool Pending = false;  // committed on an older version; the next open resolves it
    std::string Note;      // "conflict loser", "restored from version N", ...
};

class SnapshotStore {
public:
    static constexpr int64_t kMaxContentBytes = 3 * 1024 * 1024;
    static constexpr int kMinKeptVersions = 20;
    static constexpr int kDefaultKeptVersions = 32;
    static constexpr int kBusyTimeoutMs = 5000;

    // A played time beyond this (or below zero) cannot have been played: the version is damaged.
    static constexpr Engine::TimeSpan kMaxPlayedTime = Engine::TimeSpan::FromTicks(100LL * 366 * Engine::TimeSpan::TicksPerDay);

    // Opens (creating if needed) the database: WAL journal, full synchronisation. `vfs` names an
    // SQLite VFS to use instead of the default. Throws StoreError (StoreFileError when the path or
    // its journal is something other than a regular file: SQLite would wait for ever on a FIFO).
    explicit SnapshotStore(const std::string& path, int keptVersions = kDefaultKeptVersions, const char* vfs = nullptr);
    // Read-only access to an existing database, for a directory that cannot be written (a
    // read-only or full disk): reads work, every change fails. Throws StoreError (StoreFileError
    // as above).
    static std::unique_ptr<SnapshotStore> OpenReadOnly(const std::string& path, const char* vfs = nullptr);
    bool ReadOnly() const { return _readOnly; }
    ~SnapshotStore();
    SnapshotStore(const SnapshotStore&) = delete;
    SnapshotStore& operator=(const SnapshotStore&) = delete;

    // DataDir()/savedgames.db.
    static std::string DefaultPath();

    // The local player's profile; created at the first sign-in.
    StoreResult<bool> EnsurePlayer(const std::string& player, const std::string& displayName);
    // Resolves versions committed on the same base (the strategy picks the one kept current; the
    // others stay in the history) and returns the current version; creates an empty snapshot.
    StoreResult<Engine::SavedGameMetadata> Open(const std::string& player, const std::string& name,
                                                Engine::ConflictResolutionStrategy strategy);
    // The current version as it is, without resolving pending lines (works read-only); BadInputError
    // when there is no such snapshot.
    StoreResult<Engine::SavedGameMetadata> Current(const std::string& player, const std::string& name);
    StoreResult<std::vector<uint8_t>> Read(const std::string& player, const std::string& name, int64_t version);
    // One transaction. A commit on a version that is no longer current is kept as pending. The
    // note goes with the version into the history.
    StoreResult<Engine::SavedGameMetadata> Commit(const std::string& player, const std::string& name,
                                                  int64_t baseVersion, const std::string& description,
                                                  Engine::TimeSpan playedTime, const std::vector<uint8_t>& content,
                                                  const std::string& note = "");
    // Replaces the note of one of the player's kept versions (BadInputError if there is no such).
    StoreResult<bool> SetNote(const std::string& player, const std::string& name, int64_t version, const std::string& note);
    // The current version of each of the player's snapshots.
    StoreResult<std::vector<Engine::SavedGameMetadata>> List(const std::string& player);
    // Newest first.
    StoreResult<std::vector<StoredVersion>> History(const std::string& player, const std::string& name);
    // Makes a copy of a kept version current (pending versions are set aside, not deleted).
    StoreResult<Engine::SavedGameMetadata> Restore(const std::string& player, const std::string& name, int64_t version);
    // New content made current on top of the current version, keeping its played time.
    StoreResult<Engine::SavedGameMetadata> Replace(const std::string& player, const std::string& name,
                                                   const std::string& description, const std::vector<uint8_t>& content);
    // PRAGMA integrity_check says "ok".
    bool IntegrityOk();

private:
    class Transaction;
    struct Row;
    StoreResult<Engine::SavedGameMetadata> Fail(int rc, const std::string& what);
    int64_t Head(const std::string& player, const std::string& name, int& rc);
    bool LoadRow(int64_t id, Row& row, bool withContent, int& rc);
    int64_t Insert(const std::string& player, const std::string& name, int64_t parent, bool pending,
                   const std::string& note, const std::string& description, Engine::TimeSpan played,
                   const std::vector<uint8_t>& content, int& rc);
    int Prune(const std::string& player, const std::string& name, int64_t head);
    struct ReadOnlyTag {};
    SnapshotStore(ReadOnlyTag, const std::string& path, const char* vfs);
    Engine::SavedGameMetadata Metadata(const Row& row, const std::string& name) const;
    std::string Describe(int rc) const;
    StoreResult<Engine::SavedGameMetadata> MakeCurrent(const std::string& player, const std::string& name,
                                                       const std::vector<uint8_t>* content, int64_t sourceVersion,
                                                       const std::string& description);

    sqlite3* _db = nullptr;
    std::unique_ptr<StatementCache> _statements;  // the prepared statements, kept for the next use
    int _kept;
    bool _readOnly = false;
};

}  // namespace Velmora::Platform
