// PostgreSQL through libpq: a pool of connections, statements with parameters only, and
// transactions retried when the database asks for it (serialisation failures on distributed
// stores, a connection lost to a restart).
#pragma once

#include <libpq-fe.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Velmora::CloudServer {

// The database cannot be reached, did not answer in time, or was lost mid-request: the request
// may be tried again later (503).
struct DatabaseUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Serialisation failures went on past the retry budget: the request may be tried again (503).
struct DatabaseBusy : DatabaseUnavailable {
    using DatabaseUnavailable::DatabaseUnavailable;
};

struct DatabaseOptions {
    int connectTimeoutSeconds = 5;  // libpq's connect_timeout, unless the connection string sets its own
    int statementTimeoutMs = 5000;  // the server's statement_timeout; the service waits one second more
    int retryBudgetMs = 3000;       // serialisation failures and deadlocks are run again within this time
};
// A statement failed. The text holds the SQLSTATE and the primary message only, never a
// parameter's value.
struct DatabaseError : std::runtime_error {
    DatabaseError(std::string state, const std::string& message) : std::runtime_error(state + " " + message), sqlState(std::move(state)) {}
    std::string sqlState;
};

// One parameter, sent as text, or as raw bytes for bytea.
struct Param {
    std::string value;
    bool binary = false;
    static Param Bytes(const std::vector<uint8_t>& b) { return {std::string(b.begin(), b.end()), true}; }
};
inline Param P(const std::string& s) { return {s, false}; }
inline Param P(int64_t v) { return {std::to_string(v), false}; }
inline Param P(bool b) { return {b ? "true" : "false", false}; }

class Result {
public:
    explicit Result(PGresult* r) : _r(r) {}
    ~Result() { PQclear(_r); }
    Result(Result&& o) noexcept : _r(o._r) { o._r = nullptr; }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    int Rows() const { return PQntuples(_r); }
    std::string Text(int row, int col) const { return std::string(PQgetvalue(_r, row, col), static_cast<size_t>(PQgetlength(_r, row, col))); }
    int64_t Int(int row, int col) const { return std::strtoll(PQgetvalue(_r, row, col), nullptr, 10); }
    bool Bool(int row, int col) const { return PQgetvalue(_r, row, col)[0] == 't'; }
    // A bytea column of a result asked for in binary.
    std::vector<uint8_t> Bytes(int row, int col) const {
        const auto* p = reinterpret_cast<const uint8_t*>(PQgetvalue(_r, row, col));
        return std::vector<uint8_t>(p, p + PQgetlength(_r, row, col));
    }
    int64_t Affected() const { return std::strtoll(PQcmdTuples(_r), nullptr, 10); }

private:
    PGresult* _r;
};

// One connection, used by one request at a time.
class Connection {
public:
    Connection(PGconn* c, int waitMs) : _c(c), _waitMs(waitMs) {}
    // Runs one statement; throws DatabaseError, or DatabaseUnavailable when the connection is
    // lost or the database does not answer within the wait.
    Result Exec(const char* sql, const std::vector<Param>& params = {}, bool binaryResult = false);
    void Run(const char* sql) { Exec(sql); }

private:
    PGconn* _c;
    int _waitMs;
};

class Database {
public:
    // Opens `size` connections lazily; throws DatabaseUnavailable if the first cannot be made.
    Database(std::string conninfo, int size, DatabaseOptions options = {});
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs fn in a transaction on a pooled connection. A serialisation failure or deadlock runs it
    // again after a growing, jittered pause, until the retry budget is spent (then DatabaseBusy).
    // A pooled connection found lost at BEGIN (the database was restarted) makes the pool drop
    // its idle connections, which were most likely lost with it, and the transaction runs once
    // more on a new one. A connection lost later fails the request: whether its COMMIT took
    // effect is unknown, so it is not run twice. fn must have no effects outside the database.
    void Transaction(const std::function<void(Connection&)>& fn);
    // A statement succeeds on a pooled connection.
    bool Healthy();
    // Whether the database reached takes writes (a primary, not a standby in recovery);
    // nothing when it cannot be reached.
    std::optional<bool> Writable();

private:
    PGconn* Acquire(bool fresh = false);
    PGconn* Connect();
    void Release(PGconn* c);
    void DropIdle();

    std::string _conninfo;
    DatabaseOptions _options;
    std::mutex _mutex;
    std::condition_variable _free;
    std::vector<PGconn*> _idle;
    int _size, _open = 0;
};

}  // namespace Velmora::CloudServer
