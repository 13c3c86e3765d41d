// The service's state in PostgreSQL: accounts, device tokens (kept as SHA-256 hashes) and each
// player's snapshots as lines of kept versions, with the local store's rules for versions,
// pending commits and conflict resolution.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/server/Database.h"
#include "cloud/wire/CloudWire.h"
#include "engine/services/SavedGames.h"

namespace Velmora::CloudServer {

// A request the store refuses: the caller's own fault (an HTTP 4xx with this text).
struct Refused : std::runtime_error {
    Refused(int status, const std::string& text) : std::runtime_error(text), httpStatus(status) {}
    int httpStatus;
};

struct StoreOptions {
    int keptVersions = 32;
    // New hashes; an account hashed with fewer is hashed again at its next log-in.
    int pbkdf2Iterations = 600000;
    int commitDelayMs = 0;  // fault injection: a pause inside a commit's transaction, before COMMIT
};

struct SessionOptions;

class CloudStore {
public:
    CloudStore(Database& db, StoreOptions options, const SessionOptions& sessions);
    // Creates the tables if they are missing; safe to run from several processes at once.
    void EnsureSchema();

    // A new account and a first device token. Refused(409) if the name is taken.
    std::string Register(const std::string& player, const std::string& password, const std::string& device);
    // A new device token. Refused(401) on a wrong name or password; TooManyAttempts while the
    // account waits after failed attempts. A hash of fewer iterations than the service's is
    // replaced.
    std::string Login(const std::string& player, const std::string& password, const std::string& device);
    // Checked like a log-in; then the new password's hash, every token of the player ended and
    // a new one for this device.
    std::string ChangePassword(const std::string& player, const std::string& password, const std::string& newPassword,
                               const std::string& device);
    // The player a token belongs to, renewing the token; nothing if it is unknown or expired.
    std::optional<std::string> PlayerOfToken(const std::string& tokenHash);
    // Ends one token; ends every token of a player. The number ended.
    int64_t EndToken(const std::string& tokenHash);
    int64_t EndAllTokens(const std::string& player);

    // Creates the snapshot if it is new: Refused(409) when the player has kMaxSnapshotsPerPlayer.
    Engine::SavedGameMetadata Open(const std::string& player, const std::string& name,
                                   Engine::ConflictResolutionStrategy strategy);
    std::vector<uint8_t> Read(const std::string& player, const std::string& name, int64_t version);
    // With an idempotency key (CloudWire::ValidIdempotencyKey), a commit whose key the player
    // already used is answered the first commit's metadata and stores nothing (*replayed true).
    Engine::SavedGameMetadata Commit(const std::string& player, const std::string& name, int64_t base,
                                     const std::string& description, int64_t playedTicks, const std::vector<uint8_t>& content,
                                     const std::string& idempotencyKey = {}, bool* replayed = nullptr);
    std::vector<Engine::SavedGameMetadata> List(const std::string& player);
    // Up to `limit` kept versions older than `before` (0: from the newest), newest first.
    std::vector<CloudWire::VersionInfo> History(const std::string& player, const std::string& name, int64_t before, int limit);

private:
    std::string Hash(const std::string& password, const std::string& salt, int iterations) const;
    std::string IssueToken(Connection& c, const std::string& player, const std::string& device);
    struct StoredHash {
        std::string salt, hash;
        int iterations = 0;
    };
    StoredHash NewHash(const std::string& password) const;
    // The account's stored hash if the password is right; counts the attempt against the account.
    StoredHash CheckPassword(const std::string& player, const std::string& password);
    Engine::SavedGameMetadata Metadata(Connection& c, const std::string& player, const std::string& name, int64_t id);

    Database& _db;
    StoreOptions _o;
    int64_t _tokenLifetimeMs;
    int _maxTokens;
};

}  // namespace Velmora::CloudServer
