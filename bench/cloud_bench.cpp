// Load on one velmora-cloud process: N simulated players, each committing its saved game at its
// pause rate, against a private PostgreSQL (or a service given with --url). Prints commits per
// second and the latency percentiles, measured from each commit's scheduled time so that a
// service falling behind shows in the figures.
//
//   cloud_bench [--players N] [--pause-seconds S] [--seconds D] [--content-bytes B]
//               [--clients T] [--service-threads T] [--url URL] [--service PATH]
// --pause-seconds 0 commits back to back (the most one process takes).
// The private service is started with the per-player request rate the load needs (twice the
// fastest a player commits: gaps are 0.5 to 1.5 pauses; back to back, no per-player limit), so
// its rate limit refuses nothing the load asks for honestly; any refused or failed request
// (a 429 included) fails the benchmark.
#include <httplib.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/Rows.h"
#include "cloud/testing/LocalPostgres.h"
#include "cloud/wire/CloudWire.h"

namespace {
using namespace Velmora;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

struct Options {
    int players = 200, seconds = 20, contentBytes = 4096, clients = 64, serviceThreads = 16;
    double pauseSeconds = 5;
    std::string url, service;
};

std::string SiblingService() {
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "velmora-cloud";
    std::string dir(self, static_cast<size_t>(n));
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/../velmora-cloud";
}

struct Player {
    std::string token;
    int64_t version = 0;
    int64_t playedTicks = 0;
    Clock::time_point due;
};
}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--players") o.players = std::stoi(v);
        else if (a == "--pause-seconds") o.pauseSeconds = std::stod(v);
        else if (a == "--seconds") o.seconds = std::stoi(v);
        else if (a == "--content-bytes") o.contentBytes = std::stoi(v);
        else if (a == "--clients") o.clients = std::stoi(v);
        else if (a == "--service-threads") o.serviceThreads = std::stoi(v);
        else if (a == "--url") o.url = v;
        else if (a == "--service") o.service = v;
        else {
            std::cerr << "cloud_bench: unknown option " << a << "\n";
            return 2;
        }
    }
    std::unique_ptr<CloudTesting::LocalPostgres> pg;
    std::unique_ptr<CloudTesting::ServiceProcess> service;
    try {
        if (o.url.empty()) {
            pg = std::make_unique<CloudTesting::LocalPostgres>();
            const std::string threads = std::to_string(o.serviceThreads);
            // A player commits at most every half pause (2 / pause a second); twice that, and
            // a burst for the first commits, per token and per player. Back to back a player has no rate
            // to keep to.
            const int rate = o.pauseSeconds > 0 ? std::max(10, static_cast<int>(std::ceil(4.0 / o.pauseSeconds))) : 1000000;
            const int burst = o.pauseSeconds > 0 ? 30 : 1000000;
            std::printf("service rate limit per player: %d requests a second, burst %d\n", rate, burst);
            service = std::make_unique<CloudTesting::ServiceProcess>(
                o.service.empty() ? SiblingService() : o.service, pg->Conninfo(),
                std::vector<std::string>{"--threads", threads, "--db-connections", threads, "--pbkdf2-iterations", "1000",
                                         "--auth-rate", "100000", "--auth-burst", "100000", "--rate", std::to_string(rate),
                                         "--burst", std::to_string(burst), "--player-rate", std::to_string(rate),
                                         "--player-burst", std::to_string(burst), "--connections-per-address", "0"});
            o.url = service->Url();
        }
    } catch (const std::exception& e) {
        std::cerr << "cloud_bench: " << e.what() << "\n";
        return 1;
    }
    o.clients = std::max(1, std::min(o.clients, o.players));

    // Accounts and a first open for every player.
    std::vector<Player> players(static_cast<size_t>(o.players));
    const std::string prefix = "bench" + std::to_string(getpid()) + "-";
    std::atomic<int> setupErrors{0};
    {
        std::vector<std::thread> ts;
        for (int k = 0; k < o.clients; ++k)
            ts.emplace_back([&, k] {
                httplib::Client c(o.url);
                c.set_read_timeout(std::chrono::seconds(30));
                for (size_t i = static_cast<size_t>(k); i < players.size(); i += static_cast<size_t>(o.clients)) {
                    auto r = c.Post(CloudWire::Route::Register,
                                    json{{"player", prefix + std::to_string(i)}, {"password", "benchmark password"}}.dump(),
                                    "application/json");
                    if (!r || r->status != 200) {
                        if (setupErrors++ == 0)
                            std::cerr << "cloud_bench: register: " << (r ? std::to_string(r->status) + " " + r->body : httplib::to_string(r.error())) << "\n";
                        continue;
                    }
                    players[i].token = json::parse(r->body)["token"];
                    httplib::Headers h{{"Authorization", "Bearer " + players[i].token}};
                    auto open = c.Post(CloudWire::Route::Open, h, json{{"name", "save"}, {"strategy", "longestPlaytime"}}.dump(),
                                       "application/json");
                    if (!open || open->status != 200) {
                        ++setupErrors;
                        continue;
                    }
                    players[i].version = json::parse(open->body)["version"];
                }
            });
        for (auto& t : ts) t.join();
    }
    if (setupErrors > 0) {
        std::cerr << "cloud_bench: " << setupErrors << " players could not be set up\n";
        return 1;
    }

    // The players pause at random moments around their pause rate.
    std::vector<uint8_t> content(static_cast<size_t>(o.contentBytes));
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>("{\"money\":12345.5,\"games\":[]}"[i % 28]);
    const std::string encoded = CloudWire::Base64Encode(content);
    const auto start = Clock::now(), end = start + std::chrono::seconds(o.seconds);
    std::mt19937 seeds(12345);
    for (auto& p : players)
        p.due = start + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(std::uniform_real_distribution<double>(0, o.pauseSeconds)(seeds)));

    std::mutex mutex;
    std::vector<double> latencies;
    std::atomic<int> errors{0}, refused{0};
    std::vector<std::thread> ts;
    for (int k = 0; k < o.clients; ++k)
        ts.emplace_back([&, k] {
            httplib::Client c(o.url);
            c.set_keep_alive(false);  // as the game: one connection a request
            c.set_read_timeout(std::chrono::seconds(30));
            std::mt19937 rng(static_cast<unsigned>(k));
            std::vector<double> mine;
            std::vector<Player*> own;
            for (size_t i = static_cast<size_t>(k); i < players.size(); i += static_cast<size_t>(o.clients)) own.push_back(&players[i]);
            for (;;) {
                Player* next = *std::min_element(own.begin(), own.end(), [](auto* a, auto* b) { return a->due < b->due; });
                if (next->due >= end) break;
                std::this_thread::sleep_until(next->due);
                next->playedTicks += static_cast<int64_t>(o.pauseSeconds * 1e7) + 1;
                httplib::Headers h{{"Authorization", "Bearer " + next->token}};
                const json body = {{"name", "save"}, {"base", next->version}, {"description", "bench"},
                                   {"playedTicks", next->playedTicks}, {"content", encoded}};
                // Back to back, a commit's time starts when it is sent.
                const auto from = o.pauseSeconds > 0 ? next->due : Clock::now();
                auto r = c.Post(CloudWire::Route::Commit, h, body.dump(), "application/json");
                const auto done = Clock::now();
                if (r && r->status == 200) {
                    next->version = json::parse(r->body)["version"];
                    mine.push_back(std::chrono::duration<double, std::milli>(done - from).count());
                } else {
                    if (r && r->status == 429) ++refused;
                    if (errors++ == 0)
                        std::cerr << "cloud_bench: commit: " << (r ? std::to_string(r->status) + " " + r->body : httplib::to_string(r.error())) << "\n";
                }
                const double gap = o.pauseSeconds * std::uniform_real_distribution<double>(0.5, 1.5)(rng);
                next->due = o.pauseSeconds > 0 ? next->due + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(gap))
                                               : done;
            }
            std::lock_guard lock(mutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    for (auto& t : ts) t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

    std::sort(latencies.begin(), latencies.end());
    auto pct = [&](double q) {
        return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, static_cast<size_t>(q * static_cast<double>(latencies.size())))];
    };
    std::printf("players %d, pause every %.1f s, %d-byte saves, %d client threads, %.1f s\n", o.players, o.pauseSeconds,
                o.contentBytes, o.clients, elapsed);
    std::printf("commits %zu, errors %d (refused with 429: %d), commits/s %.1f\n", latencies.size(), errors.load(), refused.load(),
                static_cast<double>(latencies.size()) / elapsed);
    std::printf("latency ms: p50 %.1f, p99 %.1f, max %.1f\n", pct(0.50), pct(0.99), latencies.empty() ? 0.0 : latencies.back());
    const std::string load = std::to_string(o.players) + " players, " +
                             (o.pauseSeconds > 0 ? "a pause every " + std::to_string(o.pauseSeconds).substr(0, 4) + " s" : std::string("back to back"));
    Velmora::Bench::Row("cloud, " + load + ": commits per second", {static_cast<double>(latencies.size()) / elapsed}, -1, true, "%.0f");
    Velmora::Bench::Row("cloud, " + load + ": requests refused or failed", {static_cast<double>(errors.load())}, 0, true, "%.0f");
    if (errors > 0) std::fprintf(stderr, "cloud_bench: %d requests refused or failed\n", errors.load());
    return errors > 0 ? 1 : 0;
}
