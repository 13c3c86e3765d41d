// What running several service processes behind a balancer needs of each: idempotent commits,
// a readiness answer that turns off at a shutdown's start while requests under way finish,
// metrics in the Prometheus text format, and the game's commit carried over a database lost
// under it.
#include <sys/wait.h>

#include <regex>

#include "CloudTestSupport.h"

namespace CloudTest {
namespace {
using Velmora::Platform::CloudSavedGames;
namespace Route = Velmora::CloudWire::Route;

// Content is sent as Base64 because the body is JSON and the bytes need not be text. An empty key
// leaves the field out altogether, which makes it a commit without a key, not one with an empty
// key. The played time is fixed at five seconds, in ticks.
json CommitBody(const std::string& name, int64_t base, const std::string& content, const std::string& key) {
    json b = {{"name", name},
              {"base", base},
              {"description", "d"},
              {"playedTicks", 5 * Engine::TimeSpan::TicksPerSecond},
              {"content", Velmora::CloudWire::Base64Encode(std::vector<uint8_t>(content.begin(), content.end()))}};
    if (!key.empty()) b["idempotencyKey"] = key;
    return b;
}

class CloudOperationsTest : public CloudFixture {};

// The replays use the same base after the first commit has already moved the save on, so a service
// that ignored the key would store them as further versions. The history count shows that it did
// not.
TEST_F(CloudOperationsTest, ACommitSentAgainWithItsKeyIsAnsweredItsFirstResultWithoutASecondVersion) {
    Api api(service->Url());
    const std::string token = api.Register(NewPlayer());
    const int64_t base = api.Open(token, "save")["version"];
    // Opened so that the 409 case below aims the used key at a save that exists.
    api.Open(token, "other");
    const std::string key = Velmora::CloudWire::NewIdempotencyKey();
    const json first = api.Ok(Route::Commit, CommitBody("save", base, "first", key), token);
    const json again = api.Ok(Route::Commit, CommitBody("save", base, "first", key), token);
    EXPECT_EQ(again, first);
    // Even a body that differs (a client bug) gets the first answer: the key names the commit.
    EXPECT_EQ(api.Ok(Route::Commit, CommitBody("save", base, "changed", key), token), first);
    const json history = api.History(token, "save");
    ASSERT_EQ(history.size(), 2u) << history.dump();  // the open's empty version and one commit
    EXPECT_EQ(api.Read(token, "save", first["version"]), "first");

    // The 409 is a key already spent on "save" and sent for "other". The 400 cases are malformed
    // keys: too short, 65 characters, a trailing newline, and spaces. The newline follows sixteen
    // acceptable characters, so a pattern check that stops at the end of the line would let it
    // through.
    struct Case {
        std::string name, key;
        int status;
    };
    for (const Case& c : {Case{"other", key, 409}, Case{"save", "short", 400}, Case{"save", std::string(65, 'a'), 400},
                          Case{"save", "sixteen-chars-ok\n", 400}, Case{"save", "with space in it!", 400}}) {
        SCOPED_TRACE(c.name + " " + c.key);
        int status = 0;
        api.Call(Route::Commit, CommitBody(c.name, base, "x", c.key), status, token);
        EXPECT_EQ(status, c.status);
    }
    // Another player's key of the same spelling is another commit.
    const std::string other = api.Register(NewPlayer());
    const int64_t otherBase = api.Open(other, "save")["version"];
    // "theirs" has six bytes and "first" has five, so equal lengths would mean this player was
    // handed the first player's stored answer.
    EXPECT_NE(api.Ok(Route::Commit, CommitBody("save", otherBase, "theirs", key), other)["length"], first["length"]);
    // Without a key every commit is a version of its own, as before.
    api.Ok(Route::Commit, CommitBody("save", first["version"], "a", ""), token);
    // The same body and base as the commit before it. The total of 4 is the empty version, "first"
    // and these two, which also shows that the refused cases above stored nothing.
    api.Ok(Route::Commit, CommitBody("save", first["version"], "a", ""), token);
    EXPECT_EQ(api.History(token, "save").size(), 4u);
}

class DrainingServiceTest : public CloudFixture {
protected:
    // The two times work together: a commit held for 1000 ms ends well inside the 3000 ms for
    // which the listener stays open after the shutdown starts.
    std::vector<std::string> ServiceArgs() override { return {"--drain-ms", "3000", "--fault-commit-delay-ms", "1000"}; }
};

TEST_F(DrainingServiceTest, ShutdownTurnsReadinessOffFinishesTheCommitUnderWayAndThenRefuses) {
    Api api(service->Url());
    const std::string token = api.Register(NewPlayer());
    const int64_t base = api.Open(token, "save")["version"];
    {
        auto r = api.client.Get(Route::Ready);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(json::parse(r->body), json({{"ready", true}}));
    }
    // Read before the stop thread starts to use the service object, and needed again once the
    // process is gone.
    const int port = service->Port();
    // A commit inside its transaction (a second) when the shutdown starts.
    std::optional<json> committed;
    int commitStatus = 0;
    // The thread writes committed and commitStatus by reference, so they may be read only after
    // the join.
    std::thread commit([&] {
        Api own(service->Url());
        committed = own.Call(Route::Commit, CommitBody("save", base, "under way", ""), commitStatus, token);
    });
    // Gives the request time to reach its transaction. With the 1000 ms delay, the signal then
    // arrives roughly 800 ms before the commit can end.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Runs in its own thread so that the probing below can go on while Kill is busy with the
    // process. The refused connection further down counts on the join.
    std::thread stop([&] { service->Kill(SIGTERM); });
    // Readiness goes off at once; the process still answers meanwhile.
    httplib::Client probe("127.0.0.1", port);
    probe.set_connection_timeout(1);
    int ready = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        auto r = probe.Get(Route::Ready);
        // No answer becomes 0, which ends the loop but fails the 503 check. A listener that closed
        // at once is thus told apart from one that reports not ready.
        ready = r ? r->status : 0;
        if (ready != 200) {
            if (r) {
                EXPECT_EQ(json::parse(r->body), json({{"ready", false}, {"reason", "shutting down"}}));
                auto h = probe.Get(Route::Health);
                EXPECT_TRUE(h && h->status == 200) << "the process answers other requests while it drains";
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ready, 503);
    commit.join();
    stop.join();
    EXPECT_EQ(commitStatus, 200) << (committed ? committed->dump() : "");
    // Gone now: a new connection is refused.
    httplib::Client after("127.0.0.1", port);
    after.set_connection_timeout(1);
    // The result is false when no response came at all, so even a 503 would fail here.
    EXPECT_FALSE(after.Get(Route::Ready));
    // The figure in this text is the --drain-ms value from ServiceArgs; change both together.
    EXPECT_NE(service->Log().find("shutting down: not ready; the listener closes in 3000 ms"), std::string::npos) << service->Log();
    EXPECT_NE(service->Log().find("stopped"), std::string::npos);
    // A fresh process on the same database: reading the commit back shows that its 200 stood for
    // stored data, and the old token still works.
    service->Start();
    Api api2(service->Url());
    const json current = api2.Open(token, "save");
    EXPECT_EQ(api2.Read(token, "save", current["version"]), "under way");
}

class MetricsServiceTest : public CloudFixture {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--metrics", "on"}; }
};

// The value of one sample line of the text format; -1 when absent.
double Sample(const std::string& text, const std::string& series) {
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);)
        if (line.rfind(series + " ", 0) == 0) return std::stod(line.substr(series.size() + 1));
    // Minus one keeps a missing series apart from one that stands at 0, which the database error
    // check below relies on.
    return -1;
}

TEST_F(MetricsServiceTest, RequestsByRouteAndStatusLatencyDatabaseErrorsAndCommitsInTheTextFormat) {
    Api api(service->Url());
    const std::string token = api.Register(NewPlayer());
    const int64_t base = api.Open(token, "save")["version"];
    const std::string key = Velmora::CloudWire::NewIdempotencyKey();
    api.Ok(Route::Commit, CommitBody("save", base, "one", key), token);
    // A replay is still a request: the route counts 2 answers with 200, while the commit counter
    // and the replay counter stand at 1 each.
    api.Ok(Route::Commit, CommitBody("save", base, "one", key), token);
    int status = 0;
    api.Call(Route::SignIn, {}, status, "0000");
    EXPECT_EQ(status, 401);
    // Two different unknown paths must share the one label "other", so that arbitrary paths do not
    // each add a series.
    api.client.Get("/no/such/route");
    api.client.Get("/another/unknown/one");

    auto r = api.client.Get(Route::Metrics);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; version=0.0.4");
    const std::string& m = r->body;
    EXPECT_EQ(Sample(m, "velmora_requests_total{route=\"/v1/snapshots/commit\",method=\"POST\",status=\"200\"}"), 2) << m;
    EXPECT_EQ(Sample(m, "velmora_requests_total{route=\"/v1/signin\",method=\"POST\",status=\"401\"}"), 1) << m;
    EXPECT_EQ(Sample(m, "velmora_requests_total{route=\"other\",method=\"GET\",status=\"404\"}"), 2) << m;
    EXPECT_EQ(Sample(m, "velmora_commits_total"), 1);
    EXPECT_EQ(Sample(m, "velmora_commits_replayed_total"), 1);
    EXPECT_EQ(Sample(m, "velmora_database_errors_total{kind=\"unavailable\"}"), 0);
    // The histogram: cumulative buckets ending in +Inf, which equals the count.
    const std::string h = "velmora_request_duration_seconds";
    EXPECT_EQ(Sample(m, h + "_bucket{route=\"/v1/snapshots/commit\",le=\"+Inf\"}"), 2);
    EXPECT_EQ(Sample(m, h + "_count{route=\"/v1/snapshots/commit\"}"), 2);
    EXPECT_GT(Sample(m, h + "_sum{route=\"/v1/snapshots/commit\"}"), 0);
    EXPECT_LE(Sample(m, h + "_bucket{route=\"/v1/snapshots/commit\",le=\"0.001\"}"),
              Sample(m, h + "_bucket{route=\"/v1/snapshots/commit\",le=\"5\"}"));
    EXPECT_NE(m.find("# TYPE velmora_request_duration_seconds histogram"), std::string::npos);
    // Every sample line is NAME{LABELS} VALUE or NAME VALUE.
    const std::regex sample(R"(^[a-z_]+(\{[a-z]+="[^"]*"(,[a-z]+="[^"]*")*\})? [0-9.e+-]+$)");
    std::stringstream ss(m);
    for (std::string line; std::getline(ss, line);)
        if (!line.empty() && line[0] != '#') {
            EXPECT_TRUE(std::regex_match(line, sample)) << line;
        }

    // The database away is counted.
    Cluster()->Stop();
    api.Call(Route::Open, {{"name", "save"}, {"strategy", "longestPlaytime"}}, status, token);
    // The cluster is shared by the whole program, so it is brought back before an assertion can
    // leave the test.
    Cluster()->Start();
    EXPECT_EQ(status, 503);
    auto later = api.client.Get(Route::Metrics);
    ASSERT_TRUE(later);
    // At least one, as the number of errors behind a single failed request is not fixed here.
    EXPECT_GE(Sample(later->body, "velmora_database_errors_total{kind=\"unavailable\"}"), 1) << later->body;
}

TEST_F(CloudOperationsTest, MetricsAreOffUnlessAskedForAndHealthSaysTheLeaderTakesWrites) {
    Api api(service->Url());
    auto r = api.client.Get(Route::Metrics);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    int status = 0;
    EXPECT_EQ(api.Call(Route::Health, {}, status), json({{"database", true}, {"leader", true}}));
    EXPECT_EQ(status, 200);
}

// The database goes away under a commit (in its transaction) and comes back: the game's client
// sends the commit again with its key and it is stored once, while the frames go on.
class CommitUnderRestartTest : public CloudFixture {
protected:
    // Long enough for the database to be stopped at 400 ms with the commit still inside its
    // transaction.
    std::vector<std::string> ServiceArgs() override { return {"--fault-commit-delay-ms", "1500"}; }
};

TEST_F(CommitUnderRestartTest, TheGamesCommitLostToADatabaseRestartGoesThroughOnceItIsBack) {
    const std::string player = NewPlayer();
    CloudSavedGames& game = Game(AccountIn(machineA.Path(), player, true), "", 5000, 30000);
    ASSERT_TRUE(SignIn(game));
    auto [s0, meta] = Open(game);
    ASSERT_EQ(s0, SavedGameRequestStatus::Success);
    std::optional<SavedGameRequestStatus> answer;
    Engine::SavedGameMetadataPtr stored;
    const auto update = Engine::SavedGameMetadataUpdate::Builder().WithUpdatedPlayedTime(Engine::TimeSpan::FromSeconds(7)).Build();
    const std::string content = "carried over the restart";
    // The callback writes to locals by reference, so they have to outlive the pending commit.
    game.SavedGameClient()->CommitUpdate(meta, update, std::vector<uint8_t>(content.begin(), content.end()),
                                         [&](SavedGameRequestStatus s, Engine::SavedGameMetadataPtr m) { answer = s, stored = m; });
    // Frames are run during the wait, so the client can move its request along before the database
    // stops.
    const auto inside = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    while (std::chrono::steady_clock::now() < inside) {
        rt->Frame(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Cluster()->Stop();
    // Frames go on while the client waits to try again.
    for (int i = 0; i < 50; ++i) {
        rt->Frame(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The game is told nothing of the loss while the client can still succeed.
    EXPECT_FALSE(answer.has_value());
    Cluster()->Start();
    Settle();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, SavedGameRequestStatus::Success) << LogText();
    ASSERT_TRUE(stored);
    Api api(service->Url());
    const std::string token = api.Login(player);
    const json history = api.History(token, "save");
    // Counts versions by content: if the interrupted attempt and the repeated one had both been
    // stored, this would be 2.
    int copies = 0;
    for (const json& v : history)
        if (api.Read(token, "save", v["version"]) == content) ++copies;
    EXPECT_EQ(copies, 1) << history.dump();
    // The version reported to the game has to be the one that holds the content, not merely some
    // version.
    EXPECT_EQ(api.Read(token, "save", stored->Version), content);
}

}  // namespace
}  // namespace CloudTest
