// The service on the replicated cluster of tools/cloud-cluster.sh (three etcd, three PostgreSQL
// under Patroni with synchronous replication, HAProxy, two service processes), under faults:
// two players play through the balancer while the leader's postmaster is killed, then an etcd
// member, then a service process, then the leader is frozen (SIGSTOP, as a network cut). Every
// commit whose answer reached the game must be in the store exactly once, whole.
#include <gtest/gtest.h>
#include <httplib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CloudTestSupport.h"

namespace CloudTest {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Velmora::CloudTesting::RunWait;

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream ss(path ? path : "");
    for (std::string d; std::getline(ss, d, ':');)
        if (!d.empty() && access((d + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

bool PortFree(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The children of a process (from /proc).
std::vector<pid_t> Children(pid_t parent) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string line = ReadText(e.path() / "stat");
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        pid_t ppid = 0;
        if (rest >> state >> ppid && ppid == parent) out.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return out;
}

class CloudClusterTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* p : {"patroni", "etcd", "haproxy", "curl", "setpriv"})
            if (!OnPath(p)) GTEST_SKIP() << "the cluster test needs Patroni, etcd and HAProxy: " << p << " is not installed (bash tools/cluster-deps.sh)";
        if (!fs::exists("/usr/lib/postgresql/15/bin/postgres")) GTEST_SKIP() << "the cluster test needs PostgreSQL 15";
        // Ports of our own, base+0 .. base+42, all free now and below the ephemeral range (32768 on),
        // so no other program's outgoing connection takes one while the cluster starts.
        std::mt19937 pick(std::random_device{}());
        for (int tries = 0; tries < 50 && base == 0; ++tries) {
            const int b = 20000 + static_cast<int>(pick() % 120) * 100;
            bool free = true;
            for (int p = b; p <= b + 42 && free; ++p) free = PortFree(p);
            if (free) base = b;
        }
        ASSERT_NE(base, 0) << "no free range of loopback ports";
        char pattern[] = "/tmp/velmora-cluster-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        setenv("PGPASSFILE", (dir + "/pgpass").c_str(), 1);
        const std::string build = fs::path(VELMORA_CLOUD_BINARY).parent_path().string();
        // Should this process die without its tear-down (a crash, a time-out's kill), a watcher
        // of its own session stops the cluster all the same.
        {
            const std::string watch = "while kill -0 " + std::to_string(getpid()) + " 2>/dev/null; do sleep 1; done; bash '" +
                                      std::string(VELMORA_SOURCE_DIR) + "/tools/cloud-cluster.sh' down --dir '" + dir +
                                      "' >/dev/null 2>&1; rm -rf '" + dir + "'";
            std::vector<std::string> args = {"setsid", "bash", "-c", watch};
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t fa;
            posix_spawn_file_actions_init(&fa);
            posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
            pid_t watcher = 0;
            ASSERT_EQ(posix_spawnp(&watcher, "setsid", &fa, nullptr, argv.data(), environ), 0);
            posix_spawn_file_actions_destroy(&fa);
            watchers.push_back(watcher);
        }
        const int rc = RunWait({"bash", std::string(VELMORA_SOURCE_DIR) + "/tools/cloud-cluster.sh", "up", "--dir", dir, "--build", build,
                                "--base-port", std::to_string(base), "--services", "2", "--", "--pbkdf2-iterations", "1000",
                                "--drain-ms", "1000", "--keep-versions", "1000", "--rate", "1000", "--burst", "1000",
                                "--player-rate", "1000", "--player-burst", "1000", "--auth-rate", "100", "--auth-burst", "100"},
                               dir + "/up.log");
        up = true;
        ASSERT_EQ(rc, 0) << ReadText(dir + "/up.log") << Logs();
        Engine::ServiceSettings::Reset();
        Engine::Log::Reset();
        Engine::UserDirs::SetRoot(home.Path());
        rt = std::make_unique<Engine::Runtime>(std::make_unique<Engine::ManualClock>());
    }
    void TearDown() override {
        for (auto& g : games) g->Shutdown(5);
        games.clear();
        rt.reset();
        if (up) RunWait({"bash", std::string(VELMORA_SOURCE_DIR) + "/tools/cloud-cluster.sh", "down", "--dir", dir}, dir + "/down.log");
        if (!dir.empty()) {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
        unsetenv("PGPASSFILE");
        // The watcher ends on its own once this process is gone; reap it if it already has.
        for (pid_t w : watchers) waitpid(w, nullptr, WNOHANG);
        Engine::ServiceSettings::Reset();
        Engine::UserDirs::Reset();
    }

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(base + 31); }
    int RestPort(int member) const { return base + 20 + member - 1; }
    std::string Logs() const {
        std::string all;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir + "/log", ec)) {
            const std::string t = ReadText(e.path().string());
            all += "---- " + e.path().filename().string() + "\n" + (t.size() > 3000 ? t.substr(t.size() - 3000) : t);
        }
        return all;
    }
    // GET on a member's Patroni REST API: the status (0: no answer within a second).
    int Rest(int member, const std::string& path, std::string* body = nullptr) const {
        httplib::Client c("127.0.0.1", RestPort(member));
        c.set_connection_timeout(1);
        c.set_read_timeout(1);
        auto r = c.Get(path.c_str());
        if (r && body) *body = r->body;
        return r ? r->status : 0;
    }
    // The member Patroni names the leader (its /primary answers 200), or 0.
    int Leader() const {
        int leader = 0, count = 0;
        for (int m = 1; m <= 3; ++m)
            if (Rest(m, "/primary") == 200) leader = m, ++count;
        EXPECT_LE(count, 1) << "two members answer as the primary at once";
        return count == 1 ? leader : 0;
    }
    pid_t RecordedPid(const std::string& name) const {
        std::ifstream in(dir + "/run/" + name + ".pid");
        pid_t pid = 0;
        in >> pid;
        return pid;
    }
    pid_t Postmaster(int member) const {
        std::ifstream in(dir + "/pg" + std::to_string(member) + "/data/postmaster.pid");
        pid_t pid = 0;
        in >> pid;
        return pid;
    }
    // psql through HAProxy's front to the leader: unaligned rows, fields split by '|'.
    std::vector<std::string> Sql(const std::string& sql) {
        const std::string out = dir + "/sql-" + std::to_string(++sqlRuns) + ".out";
        const int rc = RunWait({"/usr/lib/postgresql/15/bin/psql", "-X", "-At", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p",
                                std::to_string(base + 30), "-U", "velmora", "-d", "postgres", "-c", sql},
                               out);
        EXPECT_EQ(rc, 0) << ReadText(out);
        std::vector<std::string> rows;
        std::stringstream ss(ReadText(out));
        for (std::string l; std::getline(ss, l);) rows.push_back(l);
        return rows;
    }

    // One player of the game: its own data directory, account and client, committing one save
    // after another through the balancer.
    struct Player {
        std::string name;
        Velmora::Platform::CloudSavedGames* game = nullptr;
        Engine::SavedGameMetadataPtr head;
        int sent = 0;
        bool busy = false;
        std::map<std::string, int64_t> acknowledged;  // content -> the version the answer named
        std::set<std::string> attempted;
        int errors = 0;
    };
    void Join(Player& p, const VelmoraTest::TempDir& machine) {
        p.name = NewPlayer();
        auto o = Velmora::Platform::CloudAccount::SignUp(Url(), p.name, kPassword, true);
        ASSERT_TRUE(o.ok) << o.message;
        const std::string account = machine.Path() + "/cloud-account.json";
        ASSERT_TRUE(Velmora::Platform::CloudAccount::Save(account, o.credentials));
        Velmora::Platform::CloudConfig c;
        c.server = Url();
        c.accountPath = account;
        c.cachePath = machine.Path() + "/savedgames.db";
        c.timeoutMs = 5000;
        c.commitRetryMs = 60000;
        games.push_back(std::make_shared<Velmora::Platform::CloudSavedGames>(*rt, c));
        p.game = games.back().get();
        p.game->Initialize({true});
        p.game->Activate();
        std::optional<bool> signedIn;
        p.game->Authenticate([&](bool ok) { signedIn = ok; });
        RunUntil([&] { return signedIn.has_value(); }, 30);
        ASSERT_TRUE(signedIn.value_or(false));
        OpenHead(p);
        ASSERT_TRUE(p.head);
    }
    void OpenHead(Player& p) {
        auto done = std::make_shared<bool>(false);
        Player* player = &p;
        p.game->SavedGameClient()->OpenWithAutomaticConflictResolution(
            "save", Engine::DataSource::ReadNetworkOnly, Engine::ConflictResolutionStrategy::UseLongestPlaytime,
            [player, done](SavedGameRequestStatus s, Engine::SavedGameMetadataPtr m) {
                if (s == SavedGameRequestStatus::Success) player->head = m;
                *done = true;
            });
        RunUntil([&] { return *done; }, 60);
    }
    // Settled after a fault: one leader and a synchronous standby streaming from it (the next
    // fault then meets a cluster that can take it).
    bool Settled() {
        if (Leader() == 0) return false;
        for (int m = 1; m <= 3; ++m)
            if (Rest(m, "/sync") == 200) return true;
        return false;
    }
    void AwaitSettled(std::vector<Player*>& players, const std::string& after) {
        ASSERT_TRUE(RunUntil([&] { return Settled(); }, 120, &players)) << "the cluster did not settle after " << after << "\n" << Logs();
    }
    // The game's frames: each idle player commits its next save.
    void Frame(std::vector<Player*>& players) {
        for (Player* p : players) {
            if (p->busy) continue;
            p->busy = true;
            const int n = ++p->sent;
            const std::string content = p->name + " save " + std::to_string(n);
            p->attempted.insert(content);
            const auto update = Engine::SavedGameMetadataUpdate::Builder()
                                    .WithUpdatedDescription("save " + std::to_string(n))
                                    .WithUpdatedPlayedTime(Engine::TimeSpan::FromSeconds(10.0 * n))
                                    .Build();
            p->game->SavedGameClient()->CommitUpdate(p->head, update, std::vector<uint8_t>(content.begin(), content.end()),
                                                     [p, content](SavedGameRequestStatus s, Engine::SavedGameMetadataPtr m) {
                                                         p->busy = false;
                                                         if (s == SavedGameRequestStatus::Success && m) {
                                                             EXPECT_EQ(p->acknowledged.count(content), 0u);
                                                             p->acknowledged[content] = m->Version;
                                                             p->head = m;
                                                         } else {
                                                             ++p->errors;
                                                         }
                                                     });
        }
        rt->Frame(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    template <class Done>
    bool RunUntil(Done done, int seconds, std::vector<Player*>* players = nullptr) {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (Clock::now() > deadline) return false;
            if (players) Frame(*players);
            else {
                rt->Frame(0);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return true;
    }
    // Plays on until each player has `more` further answered commits.
    void PlayOn(std::vector<Player*>& players, size_t more, const std::string& after) {
        std::vector<size_t> target;
        for (Player* p : players) target.push_back(p->acknowledged.size() + more);
        const bool ok = RunUntil(
            [&] {
                for (size_t i = 0; i < players.size(); ++i)
                    if (players[i]->acknowledged.size() < target[i]) return false;
                return true;
            },
            120, &players);
        ASSERT_TRUE(ok) << "the players' commits did not go through after " << after << "\n" << Logs();
    }

    std::vector<pid_t> watchers;
    Player ada_, bob_;  // outlive the test's body: a shut-down client may still answer them
    int base = 0;
    std::string dir;
    bool up = false;
    int sqlRuns = 0;
    VelmoraTest::TempDir home, machineA, machineB;
    std::unique_ptr<Engine::Runtime> rt;
    std::vector<std::shared_ptr<Velmora::Platform::CloudSavedGames>> games;
};

TEST_F(CloudClusterTest, AcknowledgedCommitsOutliveTheLeaderAnEtcdMemberAServiceProcessAndACut) {
    {
        httplib::Client c(Url());
        auto h = c.Get(Velmora::CloudWire::Route::Health);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->status, 200);
        EXPECT_EQ(json::parse(h->body), json({{"database", true}, {"leader", true}}));
    }
    Player& ada = ada_;
    Player& bob = bob_;
    Join(ada, machineA);
    Join(bob, machineB);
    std::vector<Player*> players = {&ada, &bob};
    PlayOn(players, 3, "the start");
    AwaitSettled(players, "the start");

    // 1. The leader's postmaster dies (kill -9): Patroni starts it again or hands the lock on.
    const int first = Leader();
    ASSERT_NE(first, 0);
    const pid_t postmaster = Postmaster(first);
    ASSERT_GT(postmaster, 0);
    ASSERT_EQ(kill(postmaster, SIGKILL), 0);
    PlayOn(players, 3, "the leader's postmaster was killed");
    AwaitSettled(players, "the leader's postmaster was killed");

    // 2. An etcd member dies: two of three keep the quorum.
    ASSERT_EQ(kill(RecordedPid("etcd1"), SIGKILL), 0);
    PlayOn(players, 3, "an etcd member was killed");
    AwaitSettled(players, "an etcd member was killed");

    // 3. A service process dies, perhaps in the middle of a commit: HAProxy answers 502 for it
    // and sends the rest to the other.
    ASSERT_EQ(kill(RecordedPid("service1"), SIGKILL), 0);
    PlayOn(players, 3, "a service process was killed");
    AwaitSettled(players, "a service process was killed");

    // 4. The leader is cut off: its Patroni and its PostgreSQL stop (SIGSTOP). Another member
    // takes the lock once the leader's key runs out; the frozen one can acknowledge nothing.
    int leader = 0;
    ASSERT_TRUE(RunUntil([&] { return (leader = Leader()) != 0; }, 60, &players));
    std::vector<pid_t> frozen = {RecordedPid("patroni" + std::to_string(leader)), Postmaster(leader)};
    for (pid_t c : Children(Postmaster(leader))) frozen.push_back(c);
    for (pid_t p : frozen) kill(p, SIGSTOP);
    int next = 0;
    const bool moved = RunUntil(
        [&] {
            next = Leader();
            return next != 0 && next != leader;
        },
        90, &players);
    for (pid_t p : frozen) kill(p, SIGCONT);
    ASSERT_TRUE(moved) << "no other member became the leader while the leader was cut off\n" << Logs();
    PlayOn(players, 3, "the leader was cut off");
    // Back from the cut, the old leader finds the lock taken and demotes (or, should the new one
    // lose the lock first, takes it back): never two primaries at a sample (Leader checks), and
    // the cluster settles with every member running. (No fault follows, so a synchronous
    // standby Patroni has yet to name is not waited for: its leader may take a while to write
    // that key after a cut, while replication itself is synchronous already.)
    std::string state;
    ASSERT_TRUE(RunUntil(
        [&] {
            return Leader() != 0 && Rest(leader, "/patroni", &state) == 200 &&
                   json::parse(state, nullptr, false).value("state", "") == "running";
        },
        120, &players))
        << state << Logs();
    PlayOn(players, 2, "the old leader came back");
    RunUntil([&] { return !ada.busy && !bob.busy; }, 90);

    // Every answered commit is stored exactly once, whole, and the history keeps every version.
    for (Player* p : players) {
        SCOPED_TRACE(p->name);
        const auto rows = Sql("SELECT id, encode(content, 'escape'), size, octet_length(content) FROM versions WHERE player = '" +
                              p->name + "' AND name = 'save' ORDER BY id");
        std::map<std::string, int> copies;
        std::set<int64_t> ids;
        for (const std::string& row : rows) {
            std::vector<std::string> f;
            std::stringstream ss(row);
            for (std::string x; std::getline(ss, x, '|');) f.push_back(x);
            ASSERT_EQ(f.size(), 4u) << row;
            ids.insert(std::stoll(f[0]));
            EXPECT_EQ(f[2], f[3]) << "version " << f[0] << " is not whole";
            if (f[1].empty()) continue;  // the empty version the first open made
            EXPECT_TRUE(p->attempted.count(f[1])) << "a version nobody sent: " << f[1];
            ++copies[f[1]];
        }
        for (const auto& [content, version] : p->acknowledged) {
            EXPECT_EQ(copies[content], 1) << content << " (answered as version " << version << ")";
            EXPECT_TRUE(ids.count(version)) << content << " answered as version " << version << ", which is not stored";
        }
        for (const auto& [content, n] : copies) EXPECT_EQ(n, 1) << content << " is stored " << n << " times";
        const std::string last = p->name + " save " + std::to_string(p->sent);
        ASSERT_TRUE(p->acknowledged.count(last)) << "the last commit, on a settled cluster, was not answered";
        const auto head = Sql("SELECT head, last_version FROM snapshots WHERE player = '" + p->name + "' AND name = 'save'");
        ASSERT_EQ(head.size(), 1u);
        EXPECT_EQ(head[0], std::to_string(p->acknowledged[last]) + "|" + std::to_string(*ids.rbegin()))
            << "the current version is the last answered one";
        // The game opens where it left off.
        OpenHead(*p);
        EXPECT_EQ(p->head->Description, "save " + std::to_string(p->sent));
    }
    EXPECT_GE(ada.acknowledged.size() + bob.acknowledged.size(), 34u);
}

}  // namespace
}  // namespace CloudTest
