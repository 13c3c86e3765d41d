// PostgreSQL connections, statements and transactions.
#include "cloud/server/Database.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>
#include <thread>

#include "cloud/server/ServiceLog.h"

namespace Velmora::CloudServer {
namespace {
using Clock = std::chrono::steady_clock;

bool Retryable(const std::string& state) { return state == "40001" || state == "40P01"; }

// libpq's notices (warnings of the server) go to the service's log, one line each.
void Notice(void*, const char* message) {
    std::string m = message ? message : "";
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    LogLine("database notice: " + m);
}

// A connection whose ROLLBACK fails is left busy or broken, and the pool closes it on release.
void Rollback(PGconn* c, int waitMs) {
    if (PQstatus(c) != CONNECTION_OK) return;
    try {
        Connection(c, waitMs).Run("ROLLBACK");
    } catch (const std::exception&) {
    }
}

std::string PrimaryMessage(const PGresult* r, PGconn* c) {
    const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (primary) return primary;
    // Connection-level messages name the server, never a statement's values.
    std::string m = PQerrorMessage(c);
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    return m;
}
}  // namespace

Result Connection::Exec(const char* sql, const std::vector<Param>& params, bool binaryResult) {
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const Param& p : params) {
        values.push_back(p.value.data());
        lengths.push_back(static_cast<int>(p.value.size()));
        formats.push_back(p.binary ? 1 : 0);
    }
    // Sent and awaited without blocking, so a database that stops answering (frozen, or a
    // network that drops packets) costs the wait and no more.
    const auto deadline = Clock::now() + std::chrono::milliseconds(_waitMs);
    auto await = [&](short events) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) throw DatabaseUnavailable("the database did not answer within " + std::to_string(_waitMs) + " ms");
        pollfd p{PQsocket(_c), events, 0};
        const int n = poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (n < 0 && errno != EINTR) throw DatabaseUnavailable("the database connection was lost: poll failed");
        if (n > 0 && (p.revents & (POLLIN | POLLERR | POLLHUP)) && !PQconsumeInput(_c))
            throw DatabaseUnavailable("the database connection was lost: " + PrimaryMessage(nullptr, _c));
    };
    if (PQstatus(_c) != CONNECTION_OK ||
        !PQsendQueryParams(_c, sql, static_cast<int>(params.size()), nullptr, values.data(), lengths.data(), formats.data(),
                           binaryResult ? 1 : 0))
        throw DatabaseUnavailable("the database connection was lost: " + PrimaryMessage(nullptr, _c));
    for (int f; (f = PQflush(_c)) != 0;) {
        if (f < 0) throw DatabaseUnavailable("the database connection was lost: " + PrimaryMessage(nullptr, _c));
        await(POLLIN | POLLOUT);
    }
    while (PQisBusy(_c)) await(POLLIN);
    PGresult* r = nullptr;
    for (PGresult* next; (next = PQgetResult(_c)) != nullptr;) {
        if (r) PQclear(r);
        r = next;
        while (PQisBusy(_c)) await(POLLIN);
    }
    const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return Result(r);
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const std::string message = PrimaryMessage(r, _c);
    const std::string code = state ? state : "";
    PQclear(r);
    // Class 08 is a connection exception; 57P0x is the server shutting down; 57014 a statement
    // cancelled by its time-out; class 53 the server out of resources (connections, memory).
    if (PQstatus(_c) != CONNECTION_OK || code.rfind("08", 0) == 0 || code.rfind("57P", 0) == 0)
        throw DatabaseUnavailable("the database connection was lost: " + message);
    if (code == "57014" || code.rfind("53", 0) == 0) throw DatabaseUnavailable("the database could not run a statement: " + code + " " + message);
    throw DatabaseError(code, message);
}

Database::Database(std::string conninfo, int size, DatabaseOptions options)
    : _conninfo(std::move(conninfo)), _options(options), _size(std::max(1, size)) {
    Release(Acquire());
}

Database::~Database() {
    for (PGconn* c : _idle) PQfinish(c);
}

PGconn* Database::Acquire(bool fresh) {
    {
        std::unique_lock lock(_mutex);
        _free.wait(lock, [&] { return (!fresh && !_idle.empty()) || _open < _size || (fresh && !_idle.empty()); });
        if (fresh && !_idle.empty() && _open >= _size) {
            // A new connection is wanted and the pool is full: an idle one makes room.
            PQfinish(_idle.back());
            _idle.pop_back();
            --_open;
        }
        if (!fresh && !_idle.empty()) {
            PGconn* c = _idle.back();
            _idle.pop_back();
            return c;
        }
        ++_open;
    }
    try {
        return Connect();
    } catch (...) {
        {
            std::lock_guard lock(_mutex);
            --_open;
        }
        _free.notify_one();
        throw;
    }
}

PGconn* Database::Connect() {
    // The connection string comes last, so its own connect_timeout wins over the default.
    const std::string timeout = std::to_string(std::max(2, _options.connectTimeoutSeconds));
    const char* keys[] = {"connect_timeout", "dbname", nullptr};
    const char* values[] = {timeout.c_str(), _conninfo.c_str(), nullptr};
    PGconn* c = PQconnectdbParams(keys, values, 1);
    if (PQstatus(c) != CONNECTION_OK) {
        const std::string message = PrimaryMessage(nullptr, c);
        PQfinish(c);
        throw DatabaseUnavailable("cannot connect to the database: " + message);
    }
    PQsetNoticeProcessor(c, Notice, nullptr);
    if (PQsetnonblocking(c, 1) != 0) {
        PQfinish(c);
        throw DatabaseUnavailable("cannot make the database connection non-blocking");
    }
    try {
        // The server's own time-out ends a statement that waits on a lock or runs long, and
        // leaves the connection usable; the service's wait is one second longer.
        const std::string set = "SET statement_timeout = " + std::to_string(std::max(1, _options.statementTimeoutMs));
        Connection(c, _options.statementTimeoutMs + 1000).Run(set.c_str());
    } catch (const std::exception&) {
        PQfinish(c);
        throw;
    }
    return c;
}

void Database::DropIdle() {
    std::vector<PGconn*> dropped;
    {
        std::lock_guard lock(_mutex);
        dropped.swap(_idle);
        _open -= static_cast<int>(dropped.size());
    }
    for (PGconn* c : dropped) PQfinish(c);
    _free.notify_all();
}

void Database::Release(PGconn* c) {
    {
        std::lock_guard lock(_mutex);
        if (c && PQstatus(c) == CONNECTION_OK && PQtransactionStatus(c) == PQTRANS_IDLE) {
            _idle.push_back(c);
        } else {
            if (c) PQfinish(c);
            --_open;
        }
    }
    _free.notify_one();
}

void Database::Transaction(const std::function<void(Connection&)>& fn) {
    thread_local std::minstd_rand jitter{std::random_device{}()};
    const auto budgetEnd = Clock::now() + std::chrono::milliseconds(_options.retryBudgetMs);
    const int conn_wait = _options.statementTimeoutMs + 1000;
    bool reopened = false, freshNext = false;
    for (int attempt = 1;; ++attempt) {
        PGconn* c = Acquire(freshNext);
        freshNext = false;
        Connection conn(c, conn_wait);
        bool begun = false;
        try {
            conn.Run("BEGIN");
            begun = true;
            fn(conn);
            conn.Run("COMMIT");
            Release(c);
            return;
        } catch (const DatabaseError& e) {
            Rollback(c, conn_wait);
            Release(c);
            if (!Retryable(e.sqlState)) throw;
            // Full jitter on a doubling ceiling (4 ms, 8 ms, ... 256 ms): concurrent losers of
            // the same conflict spread out instead of meeting again.
            const int ceiling = 4 << std::min(attempt - 1, 6);
            const auto pause = std::chrono::milliseconds(1 + static_cast<int>(jitter() % static_cast<unsigned>(ceiling)));
            if (Clock::now() + pause >= budgetEnd)
                throw DatabaseBusy("the database kept refusing a transaction (" + e.sqlState + ") for " +
                                   std::to_string(_options.retryBudgetMs) + " ms");
            std::this_thread::sleep_for(pause);
        } catch (const DatabaseUnavailable&) {
            // The pooled connection may be one the database dropped at a restart, and then
            // so are the other idle ones: they go, and a new connection is tried once.
            PQfinish(c);
            Release(nullptr);
            if (reopened || begun) {
                DropIdle();
                throw;
            }
            DropIdle();
            reopened = freshNext = true;
        } catch (...) {
            Rollback(c, conn_wait);
            Release(c);
            throw;
        }
    }
}


std::optional<bool> Database::Writable() {
    try {
        bool writable = false;
        Transaction([&](Connection& c) { writable = !c.Exec("SELECT pg_is_in_recovery()").Bool(0, 0); });
        return writable;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool Database::Healthy() {
    try {
        Transaction([](Connection& c) { c.Run("SELECT 1"); });
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace Velmora::CloudServer
