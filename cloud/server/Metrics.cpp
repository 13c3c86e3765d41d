/*
 * Folds each answer into a bounded set of labels and later prints the totals as Prometheus text.
 * Request() and Count() update the maps under one mutex, and Text() holds that mutex while it
 * walks them, so a scrape never sees a request counted but missing from its histogram. The commit
 * totals are atomics changed without the lock, so they can move while a scrape is being built.
 * Buckets are stored separately and summed up only when printed.
 */
#include "cloud/server/Metrics.h"

#include <cstdio>

#include "cloud/wire/CloudWire.h"

namespace Velmora::CloudServer {
namespace {
// Compares the whole text, so a path with a query would not match. A route missing from this list
// is counted as "other".
bool KnownRoute(const std::string& r) {
    namespace R = CloudWire::Route;
    for (const char* known : {R::Register, R::Login, R::Logout, R::RevokeAll, R::Password, R::SignIn, R::Open, R::Read,
                              R::Commit, R::List, R::History, R::Health, R::Ready, R::Metrics})
        if (r == known) return true;
    return false;
}
std::string Number(double v) {
    char buf[32];
    // Drops trailing zeros, so the bounds print as 0.0025 or 1; a sum keeps nine significant
    // digits.
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}
}  // namespace

// Takes the mutex itself, which is not recursive, so a caller must not hold it already.
void Metrics::Count(std::map<std::string, uint64_t>& m, const std::string& key) {
    std::lock_guard lock(_mutex);
    ++m[key];
}

void Metrics::Request(const std::string& method, const std::string& path, int status, double seconds) {
    const bool known = KnownRoute(path);
    const std::string route = known ? path : "other";
    // Methods are the four the routes take; anything else is one label.
    const std::string m = method == "GET" || method == "POST" || method == "PUT" || method == "DELETE" ? method : "other";
    std::lock_guard lock(_mutex);
    ++_requests[{route, m, status}];
    Histogram& h = _latency[route];
    // Bounds are inclusive, as the le label requires: 0.005 s stops at index 2, 0.006 s goes on to
    // index 3 (0.01), and 7 s passes them all into `over`.
    size_t i = 0;
    while (i < kBuckets.size() && seconds > kBuckets[i]) ++i;
    if (i < kBuckets.size()) ++h.counts[i];
    else ++h.over;
    ++h.total;
    h.sum += seconds;
}

std::string Metrics::Text() const {
    std::string out;
    std::lock_guard lock(_mutex);
    out += "# HELP velmora_requests_total Answers by route, method and HTTP status.\n"
           "# TYPE velmora_requests_total counter\n";
    for (const auto& [k, n] : _requests)
        out += "velmora_requests_total{route=\"" + std::get<0>(k) + "\",method=\"" + std::get<1>(k) + "\",status=\"" +
               std::to_string(std::get<2>(k)) + "\"} " + std::to_string(n) + "\n";
    out += "# HELP velmora_request_duration_seconds Time from a request's last byte to its answer.\n"
           "# TYPE velmora_request_duration_seconds histogram\n";
    for (const auto& [route, h] : _latency) {
        uint64_t cumulative = 0;
        for (size_t i = 0; i < kBuckets.size(); ++i) {
            // Each printed bucket includes the smaller ones: counts of 2, 0, 1 print as 2, 2, 3.
            cumulative += h.counts[i];
            out += "velmora_request_duration_seconds_bucket{route=\"" + route + "\",le=\"" + Number(kBuckets[i]) + "\"} " +
                   std::to_string(cumulative) + "\n";
        }
        // `total` already includes `over`, so +Inf equals the _count line below.
        out += "velmora_request_duration_seconds_bucket{route=\"" + route + "\",le=\"+Inf\"} " + std::to_string(h.total) + "\n";
        out += "velmora_request_duration_seconds_sum{route=\"" + route + "\"} " + Number(h.sum) + "\n";
        out += "velmora_request_duration_seconds_count{route=\"" + route + "\"} " + std::to_string(h.total) + "\n";
    }
    out += "# HELP velmora_database_errors_total Requests the database failed: unavailable (lost, timed out) or busy"
           " (serialisation failures past the retry budget).\n"
           "# TYPE velmora_database_errors_total counter\n";
    // Both kinds are printed even at zero, so the series exist before the first error. Another
    // kind would have to be added here to show up.
    for (const char* kind : {"unavailable", "busy"}) {
        const auto it = _dbErrors.find(kind);
        out += std::string("velmora_database_errors_total{kind=\"") + kind + "\"} " +
               std::to_string(it == _dbErrors.end() ? 0 : it->second) + "\n";
    }
    out += "# HELP velmora_commits_total Commits stored.\n# TYPE velmora_commits_total counter\n"
           "velmora_commits_total " + std::to_string(_commits.load()) + "\n";
    out += "# HELP velmora_commits_replayed_total Commits sent again with a known idempotency key, answered without a"
           " new version.\n# TYPE velmora_commits_replayed_total counter\n"
           "velmora_commits_replayed_total " + std::to_string(_replayed.load()) + "\n";
    return out;
}

}  // namespace Velmora::CloudServer
