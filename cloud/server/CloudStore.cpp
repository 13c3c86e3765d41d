// The service's state in PostgreSQL. Version numbers count per snapshot (no sequence: a
// distributed store would make one a hot spot), and every change of a snapshot first locks its
// row, so concurrent service processes take turns on one snapshot and never on two.
#include "cloud/server/CloudStore.h"

#include "cloud/server/Sessions.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "cloud/rules/ConflictRules.h"
#include "cloud/server/ServiceLog.h"

namespace Velmora::CloudServer {
namespace {
using Engine::SavedGameMetadata;

// Only types and statements that PostgreSQL-compatible distributed stores also take.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS accounts("
    " player TEXT PRIMARY KEY, salt TEXT NOT NULL, hash TEXT NOT NULL, iterations INTEGER NOT NULL,"
    " created_ms BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS tokens("
    " hash TEXT PRIMARY KEY, player TEXT NOT NULL, device TEXT NOT NULL, created_ms BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS snapshots("
    " player TEXT NOT NULL, name TEXT NOT NULL, head BIGINT NOT NULL, last_version BIGINT NOT NULL,"
    " PRIMARY KEY(player, name))",
    // Sessions: failed log-ins in a row and the wait they set; a token's last use (null on
    // tokens from before, which count from the start of the first process that added it).
    "ALTER TABLE accounts ADD COLUMN IF NOT EXISTS failed_logins INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE accounts ADD COLUMN IF NOT EXISTS locked_until_ms BIGINT NOT NULL DEFAULT 0",
    "ALTER TABLE tokens ADD COLUMN IF NOT EXISTS last_used_ms BIGINT",
    "CREATE INDEX IF NOT EXISTS tokens_by_player ON tokens(player)",
    "CREATE TABLE IF NOT EXISTS versions("
    " player TEXT NOT NULL, name TEXT NOT NULL, id BIGINT NOT NULL, parent BIGINT NOT NULL,"
    " pending BOOLEAN NOT NULL, note TEXT NOT NULL, description TEXT NOT NULL, played_ticks BIGINT NOT NULL,"
    " modified_ms BIGINT NOT NULL, size BIGINT NOT NULL, content BYTEA NOT NULL,"
    " PRIMARY KEY(player, name, id))",
    // A commit's idempotency key (sent by the client) and the answer it had: a commit sent
    // again with the same key (its first answer lost to a failover, say) is answered that
    // answer, without a second version.
    "CREATE TABLE IF NOT EXISTS commit_keys("
    " player TEXT NOT NULL, key TEXT NOT NULL, name TEXT NOT NULL, version BIGINT NOT NULL,"
    " description TEXT NOT NULL, played_ticks BIGINT NOT NULL, modified_ms BIGINT NOT NULL, size BIGINT NOT NULL,"
    " created_ms BIGINT NOT NULL, PRIMARY KEY(player, key))",
};

// How long a commit's key is kept: far longer than any client retries one commit.
constexpr int64_t kCommitKeyLifetimeMs = 24LL * 3600 * 1000;

// Wall-clock time rather than a steady clock, because the values are stored and compared later by
// other processes and after restarts.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Two lower-case digits a byte, the high half first: the byte 175 becomes "af", and 32 bytes
// become 64 characters.
std::string HexBytes(const unsigned char* p, size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) s += {digits[p[i] >> 4], digits[p[i] & 15]};
    return s;
}

// Locks the snapshot's row; nothing if the snapshot does not exist.
struct Head {
    // `head` is the current version, 0 while the snapshot has none yet. `last` is the highest
    // number given so far; it runs ahead of `head` when a commit goes pending.
    int64_t head = 0, last = 0;
};
// The lock lasts until the surrounding transaction ends, so this has to be called inside the
// transaction that then changes the snapshot. Numbers worked out from `last` stay unique only
// because no other process can read the row for update in the meantime.
std::optional<Head> LockSnapshot(Connection& c, const std::string& player, const std::string& name) {
    Result r = c.Exec("SELECT head, last_version FROM snapshots WHERE player = $1 AND name = $2 FOR UPDATE",
                      {P(player), P(name)});
    if (r.Rows() == 0) return std::nullopt;
    return Head{r.Int(0, 0), r.Int(0, 1)};
}

// The caller holds the snapshot's lock and passes a number not used before, since player, name and
// id form the primary key. The time of the commit is taken here from the service's clock, not from
// the client.
void InsertVersion(Connection& c, const std::string& player, const std::string& name, int64_t id, int64_t parent,
                   bool pending, const std::string& note, const std::string& description, int64_t played,
                   const std::vector<uint8_t>& content) {
    c.Exec("INSERT INTO versions(player, name, id, parent, pending, note, description, played_ticks, modified_ms,"
           " size, content) VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)",
           {P(player), P(name), P(id), P(parent), P(pending), P(note), P(description), P(played), P(NowMs()),
            P(static_cast<int64_t>(content.size())), Param::Bytes(content)});
}

// With 20 kept, versions 1 to 30, head 30 and version 5 a pending tip, 11 to 30 and 5 stay while 1
// to 4 and 6 to 10 go. `head` must be the head after the commit, or the version that has just
// become current would lack its protection.
void Prune(Connection& c, const std::string& player, const std::string& name, int64_t head, int kept) {
    // The newest versions stay, and so do the current one and the tip of every pending line
    // (the versions the next open will choose from).
    c.Exec("DELETE FROM versions WHERE player = $1 AND name = $2 AND id <> $3"
           " AND id NOT IN (SELECT id FROM versions WHERE player = $1 AND name = $2 ORDER BY id DESC LIMIT $4)"
           " AND NOT (pending AND NOT EXISTS (SELECT 1 FROM versions c WHERE c.player = $1 AND c.name = $2"
           " AND c.pending AND c.parent = versions.id))",
           {P(player), P(name), P(head), P(static_cast<int64_t>(kept))});
}
}  // namespace

// The lifetime is widened to 64 bits before it is multiplied: 30 days are 2,592,000,000 ms, more
// than a 32-bit int holds. At least one day and one token are enforced; IssueToken uses the cap
// less one as an OFFSET, which must not be negative.
CloudStore::CloudStore(Database& db, StoreOptions options, const SessionOptions& sessions)
    : _db(db),
      _o(options),
      _tokenLifetimeMs(int64_t{std::max(1, sessions.tokenLifetimeDays)} * 24 * 3600 * 1000),
      _maxTokens(std::max(1, sessions.maxTokensPerPlayer)) {
    // Settings below these floors are raised, not refused: 5 kept versions become 20.
    _o.keptVersions = std::max(_o.keptVersions, 20);
    _o.pbkdf2Iterations = std::max(_o.pbkdf2Iterations, 1000);
}

// Can run at every start of every process, since each statement does nothing when its object is
// there. The order of kSchema matters: a table comes before the statements that alter or index it.
void CloudStore::EnsureSchema() {
    // Two processes creating the same table at once: the loser sees a unique violation on the
    // catalogue and finds the table there when it tries again.
    // One statement a transaction: distributed stores take schema changes best alone.
    for (const char* sql : kSchema) {
        // Each statement gets up to three tries. Any other error, or a third collision, goes to
        // the caller and stops the schema work there.
        for (int attempt = 1;; ++attempt) {
            try {
                _db.Transaction([sql](Connection& c) { c.Run(sql); });
                break;
            } catch (const DatabaseError& e) {
                // 23505, 42701, 42P07, 42710: another process made the table, column, index or the
                // table's row type first.
                const bool madeByAnother = e.sqlState == "23505" || e.sqlState == "42701" || e.sqlState == "42P07" ||
                                           e.sqlState == "42710";
                if (!madeByAnother || attempt >= 3) throw;
            }
        }
    }
    // Tokens issued before they had a last use: a whole lifetime from now, so no device is
    // signed out by the upgrade.
    const int64_t now = NowMs();
    // Only tokens without a last use are touched, so a later start does not renew the others.
    _db.Transaction([now](Connection& c) { c.Exec("UPDATE tokens SET last_used_ms = $1 WHERE last_used_ms IS NULL", {P(now)}); });
}

// The salt goes in as its stored hex text, not as the bytes behind it, so a salt read from the
// database can be passed back unchanged. The same password, salt and count always give the same 64
// characters, which is what CheckPassword relies on.
std::string CloudStore::Hash(const std::string& password, const std::string& salt, int iterations) const {
    unsigned char out[32];
    // The lengths are passed explicitly, so a zero byte in the password does not cut it short.
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), iterations,
                          EVP_sha256(), sizeof out, out) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return HexBytes(out, sizeof out);
}

// A new salt each time means that even the same password gets a different hash. The count is
// stored with the hash, so hashes made under an earlier setting can still be checked.
CloudStore::StoredHash CloudStore::NewHash(const std::string& password) const {
    unsigned char saltBytes[16];
    // Without random bytes no hash is made at all, rather than one with a predictable salt.
    if (RAND_bytes(saltBytes, sizeof saltBytes) != 1) throw std::runtime_error("the random source failed");
    StoredHash h;
    h.salt = HexBytes(saltBytes, sizeof saltBytes);
    h.iterations = _o.pbkdf2Iterations;
    h.hash = Hash(password, h.salt, h.iterations);
    return h;
}

// Runs inside the caller's transaction, so the token appears together with the account change that
// earned it. With a cap of 10, the nine other tokens used most recently are skipped by the OFFSET
// and the rest deleted, which leaves ten with the new one. Of tokens with equal last use, the one
// created later stays.
std::string CloudStore::IssueToken(Connection& c, const std::string& player, const std::string& device) {
    // The account's row is locked, so a player's log-ins take turns at the count of tokens.
    c.Exec("SELECT 1 FROM accounts WHERE player = $1 FOR UPDATE", {P(player)});
    // Only the hash is stored; the token itself goes back to the caller and cannot be read from
    // the database later.
    const std::string token = CloudWire::NewToken();
    const std::string hash = CloudWire::TokenHash(token);
    const int64_t now = NowMs();
    c.Exec("INSERT INTO tokens(hash, player, device, created_ms, last_used_ms) VALUES($1, $2, $3, $4, $4)",
           {P(hash), P(player), P(device), P(now)});
    // Expired tokens go, and beyond the cap the ones used longest ago; never the new one.
    c.Exec("DELETE FROM tokens WHERE player = $1 AND hash <> $2 AND (COALESCE(last_used_ms, created_ms) < $3"
           " OR hash IN (SELECT hash FROM tokens WHERE player = $1 AND hash <> $2"
           " ORDER BY COALESCE(last_used_ms, created_ms) DESC, created_ms DESC, hash OFFSET $4))",
           {P(player), P(hash), P(now - _tokenLifetimeMs), P(static_cast<int64_t>(_maxTokens - 1))});
    return token;
}

std::string CloudStore::Register(const std::string& player, const std::string& password, const std::string& device) {
    // Hashing is slow on purpose, so it is done before the transaction and holds no connection or
    // lock meanwhile.
    const StoredHash h = NewHash(password);
    std::string token;
    _db.Transaction([&](Connection& c) {
        // The insert is also the test for a taken name. Looking first and inserting afterwards
        // would let two registrations of one name both find it free.
        Result r = c.Exec("INSERT INTO accounts(player, salt, hash, iterations, created_ms) VALUES($1, $2, $3, $4, $5)"
                          " ON CONFLICT (player) DO NOTHING",
                          {P(player), P(h.salt), P(h.hash), P(static_cast<int64_t>(h.iterations)), P(NowMs())});
        if (r.Affected() == 0) throw Refused(409, "the player name is taken");
        // The account and its first token are committed together, so a failure here does not leave
        // a name taken without a token handed out.
        token = IssueToken(c, player, device);
    });
    return token;
}

// Works in two steps: a short transaction books the attempt as a failure under the account's lock,
// then the slow hash is computed with no lock held. A right password does not clear the booked
// failure here; the caller does that, in an update that also requires the returned hash to be
// still in place.
CloudStore::StoredHash CloudStore::CheckPassword(const std::string& player, const std::string& password) {
    StoredHash stored;
    // An unknown name leaves this count in place, so its hash below runs the full current number
    // of iterations.
    stored.iterations = _o.pbkdf2Iterations;
    int64_t waitMs = 0;
    _db.Transaction([&](Connection& c) {
        // Cleared at the top, so a body that is run again does not keep a wait from an earlier
        // try.
        waitMs = 0;
        Result r = c.Exec("SELECT salt, hash, iterations, failed_logins, locked_until_ms FROM accounts WHERE player = $1 FOR UPDATE",
                          {P(player)});
        // The unknown name is not refused yet: `stored` keeps its empty hash, and the refusal
        // comes after the hash has been computed.
        if (r.Rows() != 1) return;
        const int64_t now = NowMs(), lockedUntil = r.Int(0, 4);
        // During the wait the password is not looked at and the failure is not counted, so trying
        // again neither succeeds nor prolongs the wait.
        if (lockedUntil > now) {
            waitMs = lockedUntil - now;
            return;
        }
        stored.salt = r.Text(0, 0);
        stored.hash = r.Text(0, 1);
        stored.iterations = static_cast<int>(r.Int(0, 2));
        // The attempt counts as failed until it is found right, so guesses sent at once
        // cannot all slip in before the first failure is written.
        const int failures = static_cast<int>(std::min<int64_t>(r.Int(0, 3), 1000)) + 1;
        // With 3 failures stored, this attempt writes 4 and the wait that belongs to 4. The stored
        // number is cut to 1000 before one is added, so it does not grow past 1001.
        c.Exec("UPDATE accounts SET failed_logins = $2, locked_until_ms = $3 WHERE player = $1",
               {P(player), P(static_cast<int64_t>(failures)), P(now + LoginWaitMs(failures))});
    });
    // Rounded up to whole seconds: 1 ms is reported as 1 s and 1500 ms as 2 s, so a client that
    // waits as told does not come back too early.
    if (waitMs > 0)
        throw TooManyAttempts(static_cast<int>((waitMs + 999) / 1000), "too many failed log-ins at this account; try again later");
    // An unknown name costs as much as a wrong password, so names cannot be told apart by time.
    const std::string computed = Hash(password, stored.salt.empty() ? std::string(32, '0') : stored.salt, stored.iterations);
    // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both.
    // Its time does not depend on where the hashes differ, which an ordinary comparison would
    // reveal. Unknown name and wrong password get the same answer.
    if (stored.hash.empty() || stored.hash.size() != computed.size() ||
        CRYPTO_memcmp(stored.hash.data(), computed.data(), stored.hash.size()) != 0)
        throw Refused(401, "wrong player name or password");
    return stored;
}

// The password is checked first, then one transaction clears the failures and issues the token. A
// hash with a lower count can be renewed only here or at a password change, since the plain
// password is at hand only then.
std::string CloudStore::Login(const std::string& player, const std::string& password, const std::string& device) {
    const StoredHash old = CheckPassword(player, password);
    // A hash of an older, lower count is made again at the current one.
    const std::optional<StoredHash> upgrade =
        old.iterations < _o.pbkdf2Iterations ? std::optional<StoredHash>(NewHash(password)) : std::nullopt;
    std::string token;
    _db.Transaction([&](Connection& c) {
        // Only if the password was not changed meanwhile.
        Result r = upgrade ? c.Exec("UPDATE accounts SET failed_logins = 0, locked_until_ms = 0, salt = $3, hash = $4,"
                                    " iterations = $5 WHERE player = $1 AND hash = $2",
                                    {P(player), P(old.hash), P(upgrade->salt), P(upgrade->hash),
                                     P(static_cast<int64_t>(upgrade->iterations))})
                           : c.Exec("UPDATE accounts SET failed_logins = 0, locked_until_ms = 0 WHERE player = $1 AND hash = $2",
                                    {P(player), P(old.hash)});
        // No row matches when the stored hash was replaced after the check. The old password has
        // then proved nothing about the account as it is now, so no token is issued.
        if (r.Affected() != 1) throw Refused(401, "wrong player name or password");
        // In the same transaction as the update, so the failures are not cleared without the token
        // being stored.
        token = IssueToken(c, player, device);
    });
    return token;
}

// Asks for the old password even though the player is named, and through CheckPassword, so wrong
// guesses made here count towards the same wait as failed log-ins.
std::string CloudStore::ChangePassword(const std::string& player, const std::string& password, const std::string& newPassword,
                                       const std::string& device) {
    const StoredHash old = CheckPassword(player, password);
    // Made before the transaction, so the account's row is not locked while the hash is computed.
    const StoredHash fresh = NewHash(newPassword);
    std::string token;
    _db.Transaction([&](Connection& c) {
        Result r = c.Exec("UPDATE accounts SET failed_logins = 0, locked_until_ms = 0, salt = $3, hash = $4, iterations = $5"
                          " WHERE player = $1 AND hash = $2",
                          {P(player), P(old.hash), P(fresh.salt), P(fresh.hash), P(static_cast<int64_t>(fresh.iterations))});
        // Of two changes made at once from the same old password, the second finds another hash
        // and is refused, so it does not overwrite the first.
        if (r.Affected() != 1) throw Refused(401, "wrong player name or password");
        // Whoever knew the old password may hold tokens: they all end.
        c.Exec("DELETE FROM tokens WHERE player = $1", {P(player)});
        // Issued after the deletion, or it would be deleted with the others. The device that made
        // the change goes on with this token.
        token = IssueToken(c, player, device);
    });
    return token;
}

// Takes the token's hash, as stored. An unknown and an expired token both give nothing, so the
// caller cannot tell them apart.
std::optional<std::string> CloudStore::PlayerOfToken(const std::string& tokenHash) {
    // A use renews the token; written at most once in a while, not at every request.
    const int64_t renewAfterMs = std::min<int64_t>(3600 * 1000, _tokenLifetimeMs / 10);
    std::optional<std::string> player;
    _db.Transaction([&](Connection& c) {
        // Emptied first, so the early returns below leave no player from an earlier run of the
        // body.
        player.reset();
        Result r = c.Exec("SELECT player, COALESCE(last_used_ms, created_ms) FROM tokens WHERE hash = $1", {P(tokenHash)});
        if (r.Rows() != 1) return;
        const int64_t now = NowMs(), lastUsed = r.Int(0, 1);
        // An expired token is deleted when it is presented. One whose last use lies exactly a
        // lifetime back still counts.
        if (lastUsed < now - _tokenLifetimeMs) {
            c.Exec("DELETE FROM tokens WHERE hash = $1", {P(tokenHash)});
            return;
        }
        // With a lifetime of 30 days the limit is one hour: a token last used 20 minutes ago is
        // only read, one last used 2 hours ago is written. The stored last use may therefore lag
        // by up to that limit.
        if (lastUsed < now - renewAfterMs)
            c.Exec("UPDATE tokens SET last_used_ms = $2 WHERE hash = $1", {P(tokenHash), P(now)});
        player = r.Text(0, 0);
    });
    return player;
}

// Gives 1 if the token was there and 0 if not, since the hash is the primary key. Ending a token
// twice is no error.
int64_t CloudStore::EndToken(const std::string& tokenHash) {
    int64_t n = 0;
    _db.Transaction([&](Connection& c) { n = c.Exec("DELETE FROM tokens WHERE hash = $1", {P(tokenHash)}).Affected(); });
    return n;
}

// Gives the number of tokens ended, 0 for a player who has none.
int64_t CloudStore::EndAllTokens(const std::string& player) {
    int64_t n = 0;
    _db.Transaction([&](Connection& c) { n = c.Exec("DELETE FROM tokens WHERE player = $1", {P(player)}).Affected(); });
    return n;
}

// Reads through the caller's connection, so it sees rows that the same transaction has just
// written.
SavedGameMetadata CloudStore::Metadata(Connection& c, const std::string& player, const std::string& name, int64_t id) {
    Result r = c.Exec("SELECT description, played_ticks, modified_ms, size FROM versions"
                      " WHERE player = $1 AND name = $2 AND id = $3",
                      {P(player), P(name), P(id)});
    // Not a Refused: the head and the versions disagree, which no request of a client explains.
    if (r.Rows() != 1) throw std::runtime_error("a snapshot's current version is missing");
    SavedGameMetadata m;
    m.Filename = name;
    m.Description = r.Text(0, 0);
    m.TotalTimePlayed = Engine::TimeSpan(r.Int(0, 1));
    m.Version = id;
    m.LastModifiedUnixMs = r.Int(0, 2);
    m.Length = r.Int(0, 3);
    return m;
}

// Everything happens under the snapshot's row lock: a missing snapshot is created, one without a
// version gets an empty first one, and otherwise competing versions are resolved. The answer
// describes the version that is current afterwards, which the client then passes to Commit as its
// base.
SavedGameMetadata CloudStore::Open(const std::string& player, const std::string& name,
                                   Engine::ConflictResolutionStrategy strategy) {
    SavedGameMetadata result;
    std::string resolved;  // the log line of a conflict this open resolved
    _db.Transaction([&](Connection& c) {
        // Cleared so that a repeated run does not log a conflict that only the earlier run saw.
        resolved.clear();
        std::optional<Head> h = LockSnapshot(c, player, name);
        if (!h) {
            // The account's row is locked first, so two opens of new names take turns on the count.
            c.Exec("SELECT 1 FROM accounts WHERE player = $1 FOR UPDATE", {P(player)});
            Result n = c.Exec("SELECT count(*) FROM snapshots WHERE player = $1", {P(player)});
            // Tested only when the name is new, so a player at the limit can still open the
            // snapshots that exist.
            if (n.Int(0, 0) >= CloudWire::kMaxSnapshotsPerPlayer)
                throw Refused(409, "a player keeps at most " + std::to_string(CloudWire::kMaxSnapshotsPerPlayer) + " snapshots");
            c.Exec("INSERT INTO snapshots(player, name, head, last_version) VALUES($1, $2, 0, 0)"
                   " ON CONFLICT (player, name) DO NOTHING",
                   {P(player), P(name)});
            // Locked again because the insert does nothing when another process made the row
            // first. The row read here may then already have a head, which is why the head is
            // tested afresh below.
            h = LockSnapshot(c, player, name);
            if (!h) throw std::runtime_error("a new snapshot is missing");
        }
        int64_t head = h->head;
        // A snapshot without a version gets an empty one with parent 0; in a new row `last` is 0,
        // so it becomes number 1. It gives the client's first commit a base to build on.
        if (head == 0) {
            head = h->last + 1;
            InsertVersion(c, player, name, head, 0, false, "", "", 0, {});
            c.Exec("UPDATE snapshots SET head = $3, last_version = $3 WHERE player = $1 AND name = $2",
                   {P(player), P(name), P(head)});
        } else {
            // The current version and every pending one: the rules pick the versions that compete.
            std::vector<SavedGamesRules::Version> versions;
            Result r = c.Exec("SELECT id, parent, pending, played_ticks, modified_ms FROM versions"
                              " WHERE player = $1 AND name = $2 AND (id = $3 OR pending)",
                              {P(player), P(name), P(head)});
            for (int i = 0; i < r.Rows(); ++i)
                versions.push_back({r.Int(i, 0), r.Int(i, 1), r.Bool(i, 2), r.Int(i, 3), r.Int(i, 4)});
            // No value means that only the current version competes: the marks and the head stay
            // untouched.
            if (const auto resolution = SavedGamesRules::ResolveAtOpen(versions, head, strategy)) {
                const SavedGamesRules::Version& winner = resolution->current;
                resolved = "conflict resolved at open: player=" + player + " snapshot=\"" + name + "\" strategy=" +
                           CloudWire::StrategyName(strategy) + " current=" + std::to_string(winner.id) + " (played " +
                           std::to_string(winner.playedTicks / Engine::TimeSpan::TicksPerSecond) + " s) losers=";
                bool first = true;
                for (const SavedGamesRules::Version& k : resolution->losers) {
                    resolved += (first ? "" : ",") + std::to_string(k.id) + " (played " +
                                std::to_string(k.playedTicks / Engine::TimeSpan::TicksPerSecond) + " s)";
                    first = false;
                }
                // Losers are only noted. Their content stays readable by version number until
                // Prune removes it.
                for (const SavedGamesRules::Version& k : resolution->losers)
                    c.Exec("UPDATE versions SET note = 'conflict loser' WHERE player = $1 AND name = $2 AND id = $3",
                           {P(player), P(name), P(k.id)});
                // Clears every pending version, including those in the middle of a line, which are
                // neither winner nor loser. Left pending, they would compete again at the next
                // open.
                c.Exec("UPDATE versions SET pending = false WHERE player = $1 AND name = $2 AND pending",
                       {P(player), P(name)});
                // `last_version` stays as it is, whichever version wins, so the next commit still
                // gets an unused number.
                c.Exec("UPDATE snapshots SET head = $3 WHERE player = $1 AND name = $2", {P(player), P(name), P(winner.id)});
                head = winner.id;
            }
        }
        result = Metadata(c, player, name, head);
    });
    // Logged only after the transaction has gone through, so a resolution that was rolled back is
    // not reported.
    if (!resolved.empty()) LogLine(resolved);
    return result;
}

// Takes no lock: the statements here that update a version change its note and pending mark, not
// its content.
std::vector<uint8_t> CloudStore::Read(const std::string& player, const std::string& name, int64_t version) {
    std::vector<uint8_t> content;
    bool found = false;
    _db.Transaction([&](Connection& c) {
        Result r = c.Exec("SELECT content FROM versions WHERE player = $1 AND name = $2 AND id = $3",
                          {P(player), P(name), P(version)}, true);
        // A flag of its own, because empty content is a valid answer: the first version of a
        // snapshot has none.
        found = r.Rows() == 1;
        if (found) content = r.Bytes(0, 0);
    });
    if (!found) throw Refused(404, "no such version");
    return content;
}

// The version is stored even when `base` is no longer current; it then goes pending, and the
// caller learns of it only through a later Open or History. `base` is not checked against the
// stored versions. With a key, a repeated call gets the first answer and `replayedOut` tells so.
SavedGameMetadata CloudStore::Commit(const std::string& player, const std::string& name, int64_t base,
                                     const std::string& description, int64_t playedTicks,
                                     const std::vector<uint8_t>& content, const std::string& key, bool* replayedOut) {
    bool replayed = false;
    // An empty key means that the client sent none: the commit works, but sending it again makes a
    // second version. These checks come before the transaction, so refused input takes no lock.
    if (!key.empty() && !CloudWire::ValidIdempotencyKey(key)) throw Refused(400, "the idempotency key is not 16 to 64 letters, digits, '-' or '_'");
    if (static_cast<int64_t>(content.size()) > CloudWire::kMaxContentBytes)
        throw Refused(413, "the content is above the limit of 3 MiB");
    if (playedTicks < 0 || playedTicks > CloudWire::kMaxPlayedTicks) throw Refused(400, "the played time is out of range");
    if (description.size() > CloudWire::kMaxDescriptionBytes)
        throw Refused(400, "a description has at most " + std::to_string(CloudWire::kMaxDescriptionBytes) + " bytes");
    SavedGameMetadata result;
    _db.Transaction([&](Connection& c) {
        const std::optional<Head> h = LockSnapshot(c, player, name);
        // Head 0 means that the row exists without a version; Open has to give it one first.
        if (!h || h->head == 0) throw Refused(400, "the snapshot has not been opened");
        // Set back here, so the flag speaks for the run of the body that counts.
        replayed = false;
        if (!key.empty()) {
            // The snapshot's row is locked, so two tries of one commit take turns here and the
            // second finds the first's key.
            Result k = c.Exec("SELECT name, version, description, played_ticks, modified_ms, size FROM commit_keys"
                              " WHERE player = $1 AND key = $2",
                              {P(player), P(key)});
            if (k.Rows() == 1) {
                // Keys are unique per player, not per snapshot, so a key reused under another name
                // is refused rather than answered with the wrong snapshot's data.
                if (k.Text(0, 0) != name) throw Refused(409, "the idempotency key belongs to a commit of another snapshot");
                result.Filename = name;
                // The answer comes from the key's own row and not from the versions table, because
                // Prune may have deleted that version since.
                result.Version = k.Int(0, 1);
                result.Description = k.Text(0, 2);
                result.TotalTimePlayed = Engine::TimeSpan(k.Int(0, 3));
                result.LastModifiedUnixMs = k.Int(0, 4);
                result.Length = k.Int(0, 5);
                replayed = true;
                return;
            }
        }
        // Counted from `last`, not from the head: with head 5 and a pending version 7 the next
        // number is 8, while head plus one could meet a version that exists.
        const int64_t id = h->last + 1;
        const bool pending = SavedGamesRules::CommitGoesPending(base, h->head);
        InsertVersion(c, player, name, id, base, pending, "", description, playedTicks, content);
        // With head 5, a commit on 5 becomes the head and a commit on 4 leaves 5 in place.
        // `last_version` moves on in both cases.
        const int64_t head = pending ? h->head : id;
        c.Exec("UPDATE snapshots SET head = $3, last_version = $4 WHERE player = $1 AND name = $2",
               {P(player), P(name), P(head), P(id)});
        // Comes after the insert, so the new version counts among the newest. At least 20 of those
        // are kept, so it survives and Metadata finds it on the next line.
        Prune(c, player, name, head, _o.keptVersions);
        result = Metadata(c, player, name, id);
        // Stored in the same transaction as the version, so a key exists only with its commit.
        // After a rollback neither is there, and a new try commits as if it were the first.
        if (!key.empty()) {
            const int64_t now = NowMs();
            // Old keys are removed only here, for this player, when a commit with a key is made. A
            // commit repeated after its key has gone makes a new version.
            c.Exec("DELETE FROM commit_keys WHERE player = $1 AND created_ms < $2", {P(player), P(now - kCommitKeyLifetimeMs)});
            // The same key on another snapshot's commit at the same moment: the loser is refused.
            Result ins = c.Exec("INSERT INTO commit_keys(player, key, name, version, description, played_ticks, modified_ms, size,"
                                " created_ms) VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9) ON CONFLICT (player, key) DO NOTHING",
                                {P(player), P(key), P(name), P(id), P(result.Description), P(result.TotalTimePlayed.Ticks()),
                                 P(result.LastModifiedUnixMs), P(result.Length), P(now)});
            // The exception leaves the transaction, so the version inserted above is given up
            // together with the key.
            if (ins.Affected() == 0) throw Refused(409, "the idempotency key belongs to a commit of another snapshot");
        }
        // Sleeps inside the transaction, so the snapshot's lock is held during the delay and other
        // commits and opens of it wait. At 0 there is no delay.
        if (_o.commitDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(_o.commitDelayMs));
    });
    // The caller may pass null if it does not need to know.
    if (replayedOut) *replayedOut = replayed;
    return result;
}

// Describes the current version of each snapshot, ordered by name, without reading any content. A
// row whose head is still 0 matches no version in the join and is left out.
std::vector<SavedGameMetadata> CloudStore::List(const std::string& player) {
    std::vector<SavedGameMetadata> list;
    _db.Transaction([&](Connection& c) {
        // A repeated run would otherwise add the same snapshots twice.
        list.clear();
        Result r = c.Exec("SELECT s.name, v.id, v.description, v.played_ticks, v.modified_ms, v.size FROM snapshots s"
                          " JOIN versions v ON v.player = s.player AND v.name = s.name AND v.id = s.head"
                          " WHERE s.player = $1 ORDER BY s.name",
                          {P(player)});
        for (int i = 0; i < r.Rows(); ++i) {
            SavedGameMetadata m;
            m.Filename = r.Text(i, 0);
            m.Version = r.Int(i, 1);
            m.Description = r.Text(i, 2);
            m.TotalTimePlayed = Engine::TimeSpan(r.Int(i, 3));
            m.LastModifiedUnixMs = r.Int(i, 4);
            m.Length = r.Int(i, 5);
            list.push_back(std::move(m));
        }
    });
    return list;
}

// Pages backwards from the newest version: `before` 0 starts at the top, then the caller passes
// the lowest number it got. With versions 9 to 1 and a limit of 4, the first page is 9 to 6, and
// `before` 6 gives 5 to 2. Numbers may have gaps where Prune removed versions. An unknown snapshot
// gives an empty list.
std::vector<CloudWire::VersionInfo> CloudStore::History(const std::string& player, const std::string& name, int64_t before,
                                                       int limit) {
    std::vector<CloudWire::VersionInfo> list;
    _db.Transaction([&](Connection& c) {
        list.clear();
        // Read without a lock, since nothing is changed here. Without a row the head counts as 0,
        // a number no version has.
        Result h = c.Exec("SELECT head FROM snapshots WHERE player = $1 AND name = $2", {P(player), P(name)});
        const int64_t head = h.Rows() == 1 ? h.Int(0, 0) : 0;
        Result r = c.Exec("SELECT id, parent, description, played_ticks, modified_ms, size, pending, note FROM versions"
                          " WHERE player = $1 AND name = $2 AND ($3::BIGINT = 0 OR id < $3::BIGINT) ORDER BY id DESC LIMIT $4",
                          {P(player), P(name), P(before), P(static_cast<int64_t>(limit))});
        for (int i = 0; i < r.Rows(); ++i) {
            CloudWire::VersionInfo v;
            v.Id = r.Int(i, 0);
            v.Parent = r.Int(i, 1);
            v.Description = r.Text(i, 2);
            v.PlayedTicks = r.Int(i, 3);
            v.ModifiedUnixMs = r.Int(i, 4);
            v.Size = r.Int(i, 5);
            v.Pending = r.Bool(i, 6);
            v.Note = r.Text(i, 7);
            // Worked out from the head rather than stored, so a commit or an open that moves the
            // head has no flag to update on the versions.
            v.Current = v.Id == head;
            list.push_back(std::move(v));
        }
    });
    return list;
}

}  // namespace Velmora::CloudServer
