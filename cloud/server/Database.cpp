// PostgreSQL connections, statements and transactions.
#include "cloud/server/Database.h"

#include <chrono>
#include <thread>

namespace Velmora::CloudServer {
namespace {
bool Retryable(const std::string& state) { return state == "40001" || state == "40P01"; }

void Rollback(PGconn* c) {
    if (PQstatus(c) == CONNECTION_OK) PQclear(PQexecParams(c, "ROLLBACK", 0, nullptr, nullptr, nullptr, nullptr, 0));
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
    PGresult* r = PQexecParams(_c, sql, static_cast<int>(params.size()), nullptr, values.data(), lengths.data(),
                               formats.data(), binaryResult ? 1 : 0);
    const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return Result(r);
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const std::string message = PrimaryMessage(r, _c);
    const std::string code = state ? state : "";
    PQclear(r);
    // Class 08 is a connection exception; 57P0x is the server shutting down.
    if (PQstatus(_c) != CONNECTION_OK || code.rfind("08", 0) == 0 || code.rfind("57P", 0) == 0)
        throw DatabaseUnavailable("the database connection was lost: " + message);
    throw DatabaseError(code, message);
}

Database::Database(std::string conninfo, int size) : _conninfo(std::move(conninfo)), _size(std::max(1, size)) {
    Release(Acquire());
}

Database::~Database() {
    for (PGconn* c : _idle) PQfinish(c);
}

PGconn* Database::Acquire() {
    {
        std::unique_lock lock(_mutex);
        _free.wait(lock, [&] { return !_idle.empty() || _open < _size; });
        if (!_idle.empty()) {
            PGconn* c = _idle.back();
            _idle.pop_back();
            return c;
        }
        ++_open;
    }
    PGconn* c = PQconnectdb(_conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        const std::string message = PrimaryMessage(nullptr, c);
        PQfinish(c);
        {
            std::lock_guard lock(_mutex);
            --_open;
        }
        _free.notify_one();
        throw DatabaseUnavailable("cannot connect to the database: " + message);
    }
    return c;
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
    constexpr int kAttempts = 5;
    bool reopened = false;
    for (int attempt = 1;; ++attempt) {
        PGconn* c = Acquire();
        Connection conn(c);
        bool begun = false;
        try {
            conn.Run("BEGIN");
            begun = true;
            fn(conn);
            conn.Run("COMMIT");
            Release(c);
            return;
        } catch (const DatabaseError& e) {
            Rollback(c);
            Release(c);
            if (!Retryable(e.sqlState) || attempt >= kAttempts) throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(2 * attempt));
        } catch (const DatabaseUnavailable&) {
            // The pooled connection may be one the database dropped at a restart: a new one
            // is tried once before the request fails.
            PQfinish(c);
            Release(nullptr);
            if (reopened || begun) throw;
            reopened = true;
        } catch (...) {
            Rollback(c);
            Release(c);
            throw;
        }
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
