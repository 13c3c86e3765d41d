// The service's answers when PostgreSQL fails it: restarted under a full pool, frozen, and
// refusing transactions under SERIALIZABLE isolation. Always the truth: 503 with Retry-After,
// never a hang and never a 500.
#include <signal.h>

#include <mutex>

#include "CloudTestSupport.h"

namespace CloudTest {
namespace {
namespace W = Velmora::CloudWire;
using Clock = std::chrono::steady_clock;

// The whole cluster stopped as a hung machine would be, until the guard goes.
class Frozen {
public:
    // SIGSTOP can't be caught or ignored, so the processes keep their sockets open and answer
    // nothing: a client meets silence, not a refused or reset connection. The ids are taken once,
    // here, and a process started later is not in the list.
    explicit Frozen(LocalPostgres& pg) : _pids(pg.Processes()) {
        for (const pid_t p : _pids) kill(p, SIGSTOP);
    }
    // Thaws here too, because a failed ASSERT returns from the test early and would otherwise
    // leave the cluster stopped for the tests after it.
    ~Frozen() { Thaw(); }
    void Thaw() {
        for (const pid_t p : _pids) kill(p, SIGCONT);
        // With the list emptied, a second call sends nothing, so the destructor may follow a thaw
        // made by hand. Count() is 0 from here on.
        _pids.clear();
    }
    size_t Count() const { return _pids.size(); }

private:
    std::vector<pid_t> _pids;
};

class PoolTest : public CloudFixture {
protected:
    // Commits that hold their connection a while, so concurrent ones fill the pool.
    std::vector<std::string> ServiceArgs() override {
        // The rates and bursts are raised to 1000 so that eight players working from one address
        // are not turned away by the rate limits before they reach the database.
        return {"--fault-commit-delay-ms", "300", "--db-connections", "8", "--rate", "1000", "--burst", "1000",
                "--player-rate", "1000", "--player-burst", "1000"};
    }
};

TEST_F(PoolTest, AfterADatabaseRestartEveryRequestWorksOnceTheDatabaseIsUp) {
    // Equal to --db-connections above, so that one commit per player can occupy the whole pool;
    // change the two together.
    constexpr int kPlayers = 8;
    std::vector<std::string> tokens;
    std::vector<int64_t> heads;
    {
        Api api(service->Url());
        for (int i = 0; i < kPlayers; ++i) {
            tokens.push_back(api.Register(NewPlayer()));
            heads.push_back(api.Open(tokens.back(), "save")["version"]);
        }
    }
    // Eight commits at once: eight pooled connections.
    std::vector<std::thread> committers;
    // The index is captured by value because the loop changes it while the threads run. The tokens
    // and heads are shared by reference, which works because nothing writes to them until the
    // join.
    for (int i = 0; i < kPlayers; ++i)
        committers.emplace_back([&, i] { Api(service->Url()).Commit(tokens[static_cast<size_t>(i)], "save", heads[static_cast<size_t>(i)], 1, "x"); });
    // Joined before the restart, so the database goes down under connections at rest in the pool
    // and not under commits in flight.
    for (auto& t : committers) t.join();

    Cluster()->Stop();
    Cluster()->Start();
    Api api(service->Url());
    // One request per connection the pool may hold, with no second try. A pool that found out a
    // dead connection only by failing a request would show up here as a status other than 200.
    for (int i = 0; i < kPlayers; ++i) {
        int status = 0;
        const json j = api.Call(W::Route::List, {}, status, tokens[static_cast<size_t>(i)]);
        EXPECT_EQ(status, 200) << i << ": " << j.dump();
    }
}

class FrozenDatabaseTest : public CloudFixture {
protected:
    // Both time-outs lie far below the 20 s the test allows for an answer, so passing does not
    // hang on a fast machine.
    std::vector<std::string> ServiceArgs() override { return {"--db-timeout-ms", "1000", "--db-connect-timeout", "2"}; }
};

TEST_F(FrozenDatabaseTest, AFrozenDatabaseGivesA503WithinTheTimeOutAndThenServiceResumes) {
    Api api(service->Url());
    // Longer than the 30 s after which the database is thawed: a service that hangs then gives a
    // late answer that fails the time check, not a client error that hides the cause.
    api.client.set_read_timeout(std::chrono::seconds(60));
    // The account and snapshot are made before the freeze, since they need a working database.
    const std::string token = api.Register(NewPlayer());
    api.Open(token, "save");
    {
        Frozen frozen(*Cluster());
        // A running PostgreSQL is a parent process with several children. Fewer than two ids would
        // mean that the freeze missed part of it and the test proves little.
        ASSERT_GE(frozen.Count(), 2u);
        for (const char* route : {W::Route::List, W::Route::Health}) {
            SCOPED_TRACE(route);
            // Without time-outs this waits until the database thaws: the guard thaws it after 30 s.
            std::atomic<bool> answered{false};
            // Polls every 20 ms instead of sleeping the full 30 s, so the join below returns soon
            // after the answer.
            std::thread thaw([&] {
                const auto until = Clock::now() + std::chrono::seconds(30);
                while (!answered && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (!answered) frozen.Thaw();
            });
            const auto start = Clock::now();
            httplib::Headers h{{"Authorization", "Bearer " + token}};
            auto r = api.client.Get(route, h);
            answered = true;
            // Joined before the first ASSERT, which could return from the test: destroying a
            // thread that is still joinable ends the whole process. The join also keeps this
            // thread's Thaw() from running beside the guard's destructor.
            thaw.join();
            const double took = std::chrono::duration<double>(Clock::now() - start).count();
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, 503) << r->body;
            EXPECT_TRUE(r->has_header("Retry-After"));
            // Below the 30 s of the thaw, so an answer that came only because the database woke up
            // fails.
            EXPECT_LT(took, 20.0);
        }
    }
    // Thawed: the next requests work.
    const auto until = Clock::now() + std::chrono::seconds(30);
    int status = 0;
    // The service may need a moment to get working connections back, so failures are passed over
    // for up to 30 s; only the last status is checked.
    while (Clock::now() < until) {
        api.Call(W::Route::List, {}, status, token);
        if (status == 200) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(status, 200);
}

// A database whose transactions default to SERIALIZABLE, as distributed stores run them.
class SerializableTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Cluster()) GTEST_SKIP() << "PostgreSQL is not installed";
        static std::once_flag made;
        // SetUp runs for each test, but the database can be created only once. The ALTER fails if
        // the database does not exist, so its checked result covers the CREATE too. The default
        // applies to new sessions, hence it is set before a service connects.
        std::call_once(made, [] {
            Cluster()->Sql("CREATE DATABASE velmora_serializable");
            ASSERT_EQ(Cluster()->Sql("ALTER DATABASE velmora_serializable SET default_transaction_isolation = 'serializable'"), 0);
        });
    }
    std::unique_ptr<ServiceProcess> Service(const std::string& budgetMs) {
        return std::make_unique<ServiceProcess>(VELMORA_CLOUD_BINARY, Cluster()->Conninfo("velmora_serializable"),
                                                std::vector<std::string>{"--rate", "1000", "--burst", "1000", "--player-rate", "1000",
                                                                         "--player-burst", "1000", "--db-retry-budget-ms", budgetMs});
    }
    // 16 clients committing 8 times each on one snapshot at once: the statuses seen, and
    // whether every 503 said when to come back.
    std::map<int, int> CommitTogether(const ServiceProcess& s, bool& retryAfterOn503) {
        Api setup(s.Url());
        const std::string token = setup.Register(NewPlayer());
        const int64_t base = setup.Open(token, "save")["version"];
        std::mutex m;
        std::map<int, int> statuses;
        // Only ever lowered, so it stays true when no 503 was seen at all; a test that needs one
        // must count them itself.
        retryAfterOn503 = true;
        std::vector<std::thread> clients;
        for (int t = 0; t < 16; ++t)
            clients.emplace_back([&] {
                httplib::Client c("127.0.0.1", s.Port());
                c.set_read_timeout(std::chrono::seconds(30));
                const httplib::Headers h{{"Authorization", "Bearer " + token}};
                for (int i = 0; i < 8; ++i) {
                    const json body = {{"name", "save"}, {"base", base}, {"description", "d"}, {"playedTicks", i}, {"content", "eA=="}};
                    auto r = c.Post(W::Route::Commit, h, body.dump(), "application/json");
                    // Taken after the answer has arrived, so the commits still overlap; it guards
                    // the map and the flag, which all 16 threads share.
                    std::lock_guard lock(m);
                    // A request that got no HTTP answer is counted under 0, so dropped connections
                    // show in the totals.
                    ++statuses[r ? r->status : 0];
                    if (r && r->status == 503 && !r->has_header("Retry-After")) retryAfterOn503 = false;
                }
            });
        for (auto& t : clients) t.join();
        return statuses;
    }
    static std::string Dump(const std::map<int, int>& statuses) {
        std::string s;
        for (const auto& [status, n] : statuses) s += std::to_string(status) + ": " + std::to_string(n) + "  ";
        return s;
    }
};

TEST_F(SerializableTest, SerialisationFailuresAreRetriedAndNeverAnswer500) {
    auto s = Service("5000");
    bool retryAfter = false;
    const auto statuses = CommitTogether(*s, retryAfter);
    EXPECT_EQ(statuses.count(500), 0u) << Dump(statuses);
    EXPECT_EQ(statuses.count(0), 0u) << Dump(statuses);
    // 16 clients with 8 commits each make 128 answers, so at most 8 may be something other than
    // 200. The count() test comes first because at() throws on a missing key.
    EXPECT_GE(statuses.count(200) ? statuses.at(200) : 0, 120) << Dump(statuses);
    EXPECT_TRUE(retryAfter);
}

TEST_F(SerializableTest, ASpentRetryBudgetAnswers503WithRetryAfter) {
    // A budget of 1 ms leaves next to no time for retries, so the clash of 16 clients has to
    // surface as at least one 503.
    auto s = Service("1");
    bool retryAfter = false;
    const auto statuses = CommitTogether(*s, retryAfter);
    EXPECT_EQ(statuses.count(500), 0u) << Dump(statuses);
    EXPECT_GT(statuses.count(503) ? statuses.at(503) : 0, 0) << Dump(statuses);
    EXPECT_TRUE(retryAfter);
}

}  // namespace
}  // namespace CloudTest

namespace CloudTest {
namespace {
namespace W = Velmora::CloudWire;
// Several processes starting at once on a new database (a cluster's services after `up`) make
// the schema together: each finds what another made first and comes up.
TEST(SchemaTest, ServicesStartingTogetherOnANewDatabaseAllComeUp) {
    if (!Cluster()) GTEST_SKIP() << "PostgreSQL is not installed";
    constexpr int kProcesses = 6;
    // Each round needs a new database, since only the first start on an empty one has a schema to
    // make.
    for (int round = 0; round < 3; ++round) {
        const std::string db = "velmora_schema_" + std::to_string(round);
        ASSERT_EQ(Cluster()->Sql("CREATE DATABASE " + db), 0);
        // Sized before the threads start: each thread writes only its own element, so no lock is
        // needed and nothing is moved under them.
        std::vector<std::unique_ptr<ServiceProcess>> services(kProcesses);
        std::vector<std::string> failures(kProcesses);
        std::vector<std::thread> starting;
        for (int i = 0; i < kProcesses; ++i)
            starting.emplace_back([&, i] {
                // An exception leaving a thread's function would end the test process, so it is
                // kept as text and reported after the join.
                try {
                    services[static_cast<size_t>(i)] =
                        std::make_unique<ServiceProcess>(VELMORA_CLOUD_BINARY, Cluster()->Conninfo(db), std::vector<std::string>{});
                } catch (const std::exception& e) {
                    failures[static_cast<size_t>(i)] = e.what();
                }
            });
        for (auto& t : starting) t.join();
        for (int i = 0; i < kProcesses; ++i) {
            EXPECT_EQ(failures[static_cast<size_t>(i)], "") << "round " << round << ", process " << i;
            // A process that did not come up has a null pointer here and was already reported by
            // the line above.
            if (!services[static_cast<size_t>(i)]) continue;
            int status = 0;
            Api(services[static_cast<size_t>(i)]->Url()).Call(W::Route::Health, {}, status);
            EXPECT_EQ(status, 200) << "round " << round << ", process " << i;
        }
    }
}
}  // namespace
}  // namespace CloudTest
