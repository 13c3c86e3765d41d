// The service's counters in the Prometheus text format (served at /metrics with --metrics on):
// requests by route, method and status, a latency histogram by route, database errors by kind,
// and commits (stored, and answered again from an idempotency key). Per process: a scraper
// asks every process and sums.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace Velmora::CloudServer {

class Metrics {
public:
    // Upper bounds of the latency buckets, in seconds (then +Inf).
    static constexpr std::array<double, 12> kBuckets = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                       0.1,   0.25,   0.5,   1,    2.5,  5};

    // One answer. Routes outside the service's own are counted as "other", so a client cannot
    // make the list grow.
    void Request(const std::string& method, const std::string& route, int status, double seconds);
    void DatabaseError(const char* kind) { Count(_dbErrors, kind); }
    void Commit(bool replayed) { (replayed ? _replayed : _commits).fetch_add(1, std::memory_order_relaxed); }

    std::string Text() const;

private:
    struct Histogram {
        std::array<uint64_t, kBuckets.size()> counts{};  // per bucket, not cumulative
        uint64_t over = 0, total = 0;
        double sum = 0;
    };
    void Count(std::map<std::string, uint64_t>& m, const std::string& key);

    mutable std::mutex _mutex;
    std::map<std::tuple<std::string, std::string, int>, uint64_t> _requests;  // route, method, status
    std::map<std::string, Histogram> _latency;                                 // by route
    std::map<std::string, uint64_t> _dbErrors;
    std::atomic<uint64_t> _commits{0}, _replayed{0};
};

}  // namespace Velmora::CloudServer
