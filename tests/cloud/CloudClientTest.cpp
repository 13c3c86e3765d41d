// The game's client against services that misbehave: one that drips its answer a byte a second,
// one that answers without end, a plain http:// server elsewhere, a commit whose answer is lost
// although it was stored, and the account file when it is not a plain file. The misbehaving
// services are tiny loopback servers of this file; behind them, where a real answer is needed,
// the real service on its PostgreSQL.
#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>

#include "CloudTestSupport.h"
#include "game/cloud/CloudStorage.h"
#include "game/cloud/GPGSManager.h"
#include "platform/savedgames/SnapshotStore.h"

namespace CloudTest {
namespace {
using Velmora::Platform::CloudAccount;
using Velmora::Platform::CloudHttp;
using Velmora::Platform::CloudSavedGames;
using Velmora::Platform::SnapshotStore;
namespace W = Velmora::CloudWire;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A loopback server that relays each connection to a real service, or misbehaves as told.
class LoopbackServer {
public:
    enum class Mode {
        Relay,           // every byte both ways, to and from the upstream port
        Drip,            // an answer that never ends, one byte a second (for dripSeconds)
        EndlessLength,   // 200 with a declared length of 300 MB, then that many bytes as fast as they go
        EndlessUntilClose,  // 200 without a length, then bytes as fast as they go until the client leaves
    };
    std::atomic<Mode> mode{Mode::Relay};
    std::atomic<int> upstream{0};
    std::atomic<int> relayFirst{0};  // connections still relayed, whatever the mode
    std::atomic<size_t> bodyBytesSent{0};
    int dripSeconds = 30;
    static constexpr size_t kEndlessBytes = 300u * 1000 * 1000;

    LoopbackServer() {
        signal(SIGPIPE, SIG_IGN);
        _listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(_listen, 16) != 0)
            throw std::runtime_error("cannot listen on loopback");
        socklen_t len = sizeof a;
        ::getsockname(_listen, reinterpret_cast<sockaddr*>(&a), &len);
        _port = ntohs(a.sin_port);
        _acceptor = std::thread([this] { Accept(); });
    }
    ~LoopbackServer() {
        {
            std::lock_guard lock(_mutex);
            _stop = true;
        }
        _stopped.notify_all();
        ::shutdown(_listen, SHUT_RDWR);
        _acceptor.join();
        ::close(_listen);
        for (auto& t : _connections) t.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    static int PortOf(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

private:
    void Accept() {
        for (;;) {
            const int fd = ::accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            std::lock_guard lock(_mutex);
            if (_stop) {
                ::close(fd);
                return;
            }
            Mode m = mode.load();
            if (relayFirst > 0) {
                --relayFirst;
                m = Mode::Relay;
            }
            _connections.emplace_back([this, fd, m] {
                Serve(fd, m);
                ::close(fd);
            });
        }
    }
    // Waits up to `seconds`; false once the server stops.
    bool Sleep(double seconds) {
        std::unique_lock lock(_mutex);
        return !_stopped.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return _stop; });
    }
    bool Stopping() {
        std::lock_guard lock(_mutex);
        return _stop;
    }
    // The request's head (the body, if any, is left unread: these answers do not depend on it).
    static void ReadHead(int fd) {
        std::string head;
        char c;
        while (head.size() < 65536 && head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) head += c;
    }
    bool SendAll(int fd, const char* data, size_t n) {
        while (n > 0) {
            const ssize_t k = ::send(fd, data, n, MSG_NOSIGNAL);
            if (k <= 0) return false;
            data += k;
            n -= static_cast<size_t>(k);
        }
        return true;
    }
    void Serve(int fd, Mode m) {
        if (m == Mode::Relay) return Relay(fd);
        ReadHead(fd);
        if (m == Mode::Drip) {
            const std::string answer = "HTTP/1.1 200 OK\r\nX-Slow: " + std::string(1000, 'a');
            for (int i = 0; i < dripSeconds && Sleep(1.0); ++i)
                if (!SendAll(fd, &answer[static_cast<size_t>(i) % answer.size()], 1)) return;
            return;
        }
        const std::string head = m == Mode::EndlessLength
                                     ? "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                           std::to_string(kEndlessBytes) + "\r\n\r\n"
                                     : std::string("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
        if (!SendAll(fd, head.data(), head.size())) return;
        const std::string block(64 * 1024, '[');
        for (size_t sent = 0; sent < kEndlessBytes && !Stopping(); sent += block.size()) {
            if (!SendAll(fd, block.data(), block.size())) return;
            bodyBytesSent += block.size();
        }
    }
    void Relay(int client) {
        const int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(upstream.load()));
        if (::connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(up);
            return;
        }
        pollfd fds[2] = {{client, POLLIN, 0}, {up, POLLIN, 0}};
        char buf[65536];
        while (!Stopping()) {
            if (::poll(fds, 2, 100) < 0) break;
            bool done = false;
            for (int i = 0; i < 2 && !done; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
                done = n <= 0 || !SendAll(fds[1 - i].fd, buf, static_cast<size_t>(n));
            }
            if (done) break;
        }
        ::close(up);
    }

    int _listen = -1;
    int _port = 0;
    std::thread _acceptor;
    std::vector<std::thread> _connections;
    std::mutex _mutex;
    std::condition_variable _stopped;
    bool _stop = false;
};

// ------------------------------------------------------------------ one request, no service needed

TEST(CloudHttpTest, ARequestToAServiceThatDripsEndsAtItsBound) {
    LoopbackServer drip;
    drip.mode = LoopbackServer::Mode::Drip;
    CloudHttp http(drip.Url(), 1000);
    const auto start = Clock::now();
    const auto r = http.Get(W::Route::List, "");
    const double waited = SecondsSince(start);
    EXPECT_EQ(r.Status(), SavedGameRequestStatus::TimeoutError);
    EXPECT_TRUE(r.cutShort);
    EXPECT_FALSE(r.unreachable);
    EXPECT_EQ(r.error, "the service at " + drip.Url() + " did not answer within 1 s");
    EXPECT_GE(waited, 0.9);
    EXPECT_LT(waited, 15.0) << "the service drips for 30 s; each byte came well within the read time-out";
}

TEST(CloudHttpTest, AnAnswerAboveTheLimitIsRefusedWithoutReadingIt) {
    for (const auto mode : {LoopbackServer::Mode::EndlessLength, LoopbackServer::Mode::EndlessUntilClose}) {
        SCOPED_TRACE(mode == LoopbackServer::Mode::EndlessLength ? "a declared length" : "no length");
        LoopbackServer endless;
        endless.mode = mode;
        CloudHttp http(endless.Url(), 60000);
        const auto r = http.Post(W::Route::Read, {{"name", "save"}, {"version", 1}}, "");
        EXPECT_EQ(r.Status(), SavedGameRequestStatus::InternalError);
        EXPECT_EQ(r.error, "the answer of " + endless.Url() + " is larger than 8 MiB and was refused");
        // What left the server is the limit and what the sockets' buffers hold, nowhere near the
        // 300 MB offered: the client stopped reading (and holding) at the limit.
        EXPECT_LT(endless.bodyBytesSent.load(), 40u * 1024 * 1024);
    }
}

TEST(CloudHttpTest, PlainHttpGoesOnlyToThisMachine) {
    Engine::ServiceSettings::Reset();
    Engine::Log::Reset();
    struct Case {
        const char* url;
        bool sent;
    } cases[] = {
        {"http://127.0.0.1:8080", true},        {"http://127.3.4.5:8080", true},
        {"http://localhost:8080", true},        {"http://LOCALHOST", true},
        {"http://[::1]:8080", true},            {"https://192.0.2.1:8443", true},
        {"http://192.0.2.1:8080", false},       {"http://192.0.2.1", false},
        {"http://[2001:db8::1]:8080", false},   {"http://localhost.example.org:8080", false},
        {"http://127.0.0.1.example.org", false}, {"http://10.0.0.1:80/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        CloudHttp http(c.url, 1000);
        EXPECT_EQ(http.Valid(), c.sent);
        EXPECT_EQ(http.Refusal().empty(), c.sent);
        EXPECT_TRUE(http.Warning().empty());
    }
    // Refused before anything is sent: the check above stops the test before any traffic would
    // leave for the documentation address.
    const std::string elsewhere = "http://192.0.2.1:8080";
    ASSERT_FALSE(CloudHttp(elsewhere, 1000).Valid());
    const auto start = Clock::now();
    const auto signUp = CloudAccount::SignUp(elsewhere, "ada", kPassword, true, 60000);
    EXPECT_LT(SecondsSince(start), 5.0);
    EXPECT_FALSE(signUp.ok);
    EXPECT_EQ(signUp.message, elsewhere + " is not encrypted and not on this machine: the password and the token would "
                                          "cross the network in clear; use https:// (a test server elsewhere can be "
                                          "allowed with the setting cloud.allow_http)");

    // A test server elsewhere, allowed by the setting: with a warning (nothing is sent here).
    Engine::ServiceSettings::Set("cloud.allow_http", "on");
    CloudHttp allowed(elsewhere, 1000);
    EXPECT_TRUE(allowed.Valid());
    const std::string warning = elsewhere + " is not encrypted: the password and the token cross the network in clear "
                                            "(allowed by the setting cloud.allow_http)";
    EXPECT_EQ(allowed.Warning(), warning);
    EXPECT_TRUE(Engine::Log::Contains("Cloud saved games: " + warning));
    Engine::ServiceSettings::Reset();
}

// ------------------------------------------------------------------ the account file

TEST(CloudAccountFileTest, AFileThatIsNotAPlainSmallFileIsRefusedUnread) {
    VelmoraTest::TempDir dir;
    const std::string path = dir.File("cloud-account.json");
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string error;
    } cases[] = {
        {"a link to /dev/zero", [&] { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); },
         "the account file " + path + " is not a regular file"},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "the account file " + path + " is not a regular file"},
        {"a directory", [&] { std::filesystem::create_directory(path); }, "the account file " + path + " is a directory"},
        {"a file of 1 GiB", [&] { std::filesystem::resize_file((std::ofstream(path), path), 1ull << 30); },
         "the account file " + path + " is larger than 64 KiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(path);
        c.make();
        auto load = std::async(std::launch::async, [&] {
            std::string error;
            const bool loaded = CloudAccount::Load(path, error).has_value();
            return std::make_pair(loaded, error);
        });
        if (load.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Let a reader stuck on the pipe go, so the test can end.
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            ADD_FAILURE() << "the account file was waited on";
        }
        const auto [loaded, error] = load.get();
        EXPECT_FALSE(loaded);
        EXPECT_EQ(error, c.error);
    }
}

TEST(CloudAccountFileTest, ALinkIsNeitherWrittenThroughNorNarrowedThrough) {
    VelmoraTest::TempDir dir;
    const std::string path = dir.File("cloud-account.json"), target = dir.File("shared.json");
    Velmora::Platform::CloudCredentials c{"https://saves.example.org", "ada", std::string(64, 'a'), false};
    ASSERT_TRUE(CloudAccount::Save(target, c));
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    std::string error;
    ASSERT_TRUE(CloudAccount::Load(path, error).has_value()) << error;
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "the file the link points to is not the account file's to change";

    c.player = "bob";
    ASSERT_TRUE(CloudAccount::Save(path, c));
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(CloudAccount::Load(target, error)->player, "ada");
    EXPECT_EQ(CloudAccount::Load(path, error)->player, "bob");
}

// ------------------------------------------------------------------ against the real service

// The game's client through a loopback server in front of the test's service.
class CloudClientTest : public CloudFixture {
protected:
    void SetUp() override {
        CloudFixture::SetUp();
        if (IsSkipped()) return;
        front.upstream = LoopbackServer::PortOf(service->Url());
    }
    CloudSavedGames& Client(const std::string& accountPath, int timeoutMs, int quitWaitMs) {
        Velmora::Platform::CloudConfig c;
        c.server = front.Url();
        c.accountPath = accountPath;
        c.cachePath = cachePath;
        c.timeoutMs = timeoutMs;
        c.quitWaitMs = quitWaitMs;
        games.push_back(std::make_shared<CloudSavedGames>(*rt, c));
        games.back()->Initialize({true});
        games.back()->Activate();
        return *games.back();
    }
    // An account file for the loopback server in front of the service.
    std::string Account(const std::string& player) {
        const std::string path = AccountIn(machineA.Path(), player, true);
        std::string error;
        auto c = CloudAccount::Load(path, error);
        c->server = front.Url();
        EXPECT_TRUE(CloudAccount::Save(path, *c));
        return path;
    }
    // The current version of this machine's copy of the player's "save", from the local store.
    Velmora::Platform::StoredVersion KeptHere(const std::string& player) {
        SnapshotStore store(cachePath);
        for (const auto& v : store.History(CloudSavedGames::CacheOwner(player, front.Url()), "save").value)
            if (v.Current) return v;
        return {};
    }
    std::string KeptContent(const std::string& player) {
        SnapshotStore store(cachePath);
        const auto bytes = store.Read(CloudSavedGames::CacheOwner(player, front.Url()), "save", KeptHere(player).Id).value;
        return {bytes.begin(), bytes.end()};
    }

    LoopbackServer front;
    std::string cachePath = machineA.File("savedgames.db");
};

TEST_F(CloudClientTest, AQuitAgainstADrippingServiceEndsInTimeKeepsTheRecordAndTheNextStartSendsIt) {
    const std::string player = NewPlayer();
    const std::string account = Account(player);
    // The request's own bound is a minute: only the quit's wait can end the quit in time.
    CloudSavedGames& game = Client(account, 60000, 1000);
    ASSERT_TRUE(SignIn(game));
    auto [opened, first] = Open(game);
    ASSERT_EQ(opened, SavedGameRequestStatus::Success);
    auto [committed, sent] = Commit(game, first, "played a while", 10);
    ASSERT_EQ(committed, SavedGameRequestStatus::Success);
    EXPECT_EQ(KeptHere(player).Note, "sent as cloud version " + std::to_string(sent->Version));

    // The quit: the service now drips its answers a byte a second.
    front.mode = LoopbackServer::Mode::Drip;
    std::optional<SavedGameRequestStatus> answer;
    const auto update = Engine::SavedGameMetadataUpdate::Builder()
                            .WithUpdatedDescription("at the quit")
                            .WithUpdatedPlayedTime(Engine::TimeSpan::FromSeconds(25))
                            .Build();
    game.SavedGameClient()->CommitUpdate(sent, update, {'q', 'u', 'i', 't'},
                                         [&](SavedGameRequestStatus s, Engine::SavedGameMetadataPtr) { answer = s; });
    const auto start = Clock::now();
    game.Shutdown();
    const double waited = SecondsSince(start);
    EXPECT_GE(waited, 0.9);
    EXPECT_LT(waited, 15.0) << "the quit waits 1 s for the service, which drips for 30 s";
    EXPECT_EQ(answer, SavedGameRequestStatus::TimeoutError);
    EXPECT_TRUE(Engine::Log::Contains("Cloud saved games requests still waiting at quit were given up"));
    // The record is on this machine, marked unsent, on the version it followed.
    const auto kept = KeptHere(player);
    EXPECT_EQ(kept.Note, "unsent, on cloud version " + std::to_string(sent->Version));
    EXPECT_EQ(kept.Description, "at the quit");
    EXPECT_EQ(kept.PlayedTime, Engine::TimeSpan::FromSeconds(25));
    EXPECT_EQ(KeptContent(player), "quit");

    // The next start: the service answers again; the sign-in sends the record before any load.
    front.mode = LoopbackServer::Mode::Relay;
    CloudSavedGames& next = Client(account, 5000, 1000);
    ASSERT_TRUE(SignIn(next));
    EXPECT_TRUE(Engine::Log::Contains("Cloud saved games: the game \"save\" kept on this machine (played 0:00:25), which "
                                      "had not reached the service, was sent before loading"));
    auto [reopened, current] = Open(next);
    ASSERT_EQ(reopened, SavedGameRequestStatus::Success);
    EXPECT_EQ(current->TotalTimePlayed, Engine::TimeSpan::FromSeconds(25));
    EXPECT_EQ(Read(next, current).second, "quit");
    EXPECT_EQ(KeptHere(player).Note, "sent as cloud version " + std::to_string(current->Version));
    // It followed the version it was made on: no conflict, nothing lost.
    Api api(service->Url());
    for (const json& v : api.History(api.Login(player), "save")) EXPECT_NE(v.value("note", ""), "conflict loser") << v.dump();

    // A third start has nothing more to send.
    Engine::Log::Reset();
    ASSERT_TRUE(SignIn(Client(account, 5000, 1000)));
    EXPECT_FALSE(Engine::Log::Contains("Cloud saved games: the game \"save\" kept on this machine (played 0:00:25), which "
                                       "had not reached the service, was sent before loading"));
}

TEST_F(CloudClientTest, ARecordThatCannotBeSentAtTheNextStartKeepsTheSignInBack) {
    const std::string player = NewPlayer();
    const std::string account = Account(player);
    CloudSavedGames& game = Client(account, 5000, 1000);
    ASSERT_TRUE(SignIn(game));
    auto [opened, first] = Open(game);
    ASSERT_EQ(opened, SavedGameRequestStatus::Success);
    // No network at the save: kept here, unsent.
    Engine::ServiceSettings::Set("savedgames.network", "off");
    EXPECT_EQ(Commit(game, first, "offline", 30).first, SavedGameRequestStatus::TimeoutError);
    Engine::ServiceSettings::Reset();
    EXPECT_EQ(KeptHere(player).Note, "unsent, on cloud version " + std::to_string(first->Version));
    game.Shutdown();

    // The service signs in but drips at the commit: the sign-in fails rather than let the load
    // find the older game, and the record stays unsent.
    front.relayFirst = 1;  // the sign-in's own request; then the open of the record drips
    front.mode = LoopbackServer::Mode::Drip;
    EXPECT_FALSE(SignIn(Client(account, 1000, 1000)));
    // The whole-request bound or the read time-out, whichever a loaded machine lets fire first.
    const std::string cut = "Cloud saved games: /v1/snapshots/open: the service at " + front.Url();
    const std::vector<std::string> lines = Engine::Log::Recent();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(cut, 0) == 0; }));
    EXPECT_TRUE(Engine::Log::Contains("Cloud saved games: the game \"save\" kept on this machine (played 0:00:30), which "
                                      "had not reached the service, cannot be sent now; it stays here and is sent at the next sign-in"));
    EXPECT_EQ(KeptHere(player).Note, "unsent, on cloud version " + std::to_string(first->Version));

    front.mode = LoopbackServer::Mode::Relay;
    CloudSavedGames& later = Client(account, 5000, 1000);
    ASSERT_TRUE(SignIn(later));
    auto [reopened, current] = Open(later);
    EXPECT_EQ(Read(later, current).second, "offline");
}

// The game's own sync: a commit whose answer never came although the service stored it.
class LostAnswerTest : public CloudClientTest {
protected:
    void TearDown() override {
        Velmora::Cloud::GPGSManager::Reset();
        Velmora::Cloud::CloudStorage::Reset();
        CloudClientTest::TearDown();
    }
};

TEST_F(LostAnswerTest, PlayedTimeOfACommitThatTimedOutButWasStoredCountsOnce) {
    using Velmora::Cloud::CloudRequestStatus;
    using Velmora::Cloud::CloudStorage;
    using Velmora::Cloud::GPGSManager;
    // A second service on the same database, whose commits take 3 s inside their transaction.
    ServiceProcess slow(VELMORA_CLOUD_BINARY, Cluster()->Conninfo(), {"--fault-commit-delay-ms", "3000"});
    const std::string player = NewPlayer();
    Client(Account(player), 1000, 1000);
    rt->SetService<Engine::SavedGames>(games.back());
    GPGSManager::Reset();
    CloudStorage::Reset();
    GPGSManager::Initialize(false);
    std::optional<bool> signedIn;
    GPGSManager::Auth([&](bool ok) { signedIn = ok; });
    Settle();
    ASSERT_EQ(signedIn, true);
    std::optional<CloudRequestStatus> loaded;
    CloudStorage::Load([&](CloudRequestStatus s) { loaded = s; });
    Settle();
    ASSERT_EQ(loaded, CloudRequestStatus::Success);

    // 5 s of play; the commit's answer is lost (the client gives up after 1 s), but it is stored.
    Api api(service->Url());
    const std::string token = api.Login(player);
    rt->Clock().Advance(5);
    front.upstream = LoopbackServer::PortOf(slow.Url());
    CloudStorage::Variables().Money = 1;
    CloudStorage::Save();
    Settle();
    EXPECT_EQ(GPGSManager::CommitsSucceeded(), 0u);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    auto stored = [&] {
        for (const json& v : api.History(token, "save"))
            if (v["playedTicks"] == 5 * Engine::TimeSpan::TicksPerSecond) return true;
        return false;
    };
    while (!stored() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(stored()) << "the slow service stored the commit";

    // 5 s more, and a save that goes through.
    front.upstream = LoopbackServer::PortOf(service->Url());
    rt->Clock().Advance(5);
    CloudStorage::Variables().Money = 2;
    CloudStorage::Save();
    Settle();
    EXPECT_EQ(GPGSManager::CommitsSucceeded(), 1u);

    // The next start's open: 10 s played, the last record.
    const json current = api.Open(token, "save");
    EXPECT_EQ(current["playedTicks"], 10 * Engine::TimeSpan::TicksPerSecond) << current.dump();
    EXPECT_EQ(json::parse(api.Read(token, "save", current["version"]))["money"], 2);
}

}  // namespace
}  // namespace CloudTest
