// The cloud saved-games service and the game's client against it: sharing a game between
// machines, conflicts, one player's saves closed to another, and the faults of a network service.
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/stat.h>

#include "CloudTestSupport.h"
#include "RawHttp.h"
#include "game/cloud/CloudStorage.h"
#include "game/cloud/GPGSManager.h"
#include "platform/savedgames/SnapshotStore.h"

namespace CloudTest {
namespace W = Velmora::CloudWire;
using Velmora::Platform::CloudSavedGames;

// Returns a reference to the pointer so that the environment below can set and clear it. It stays
// null when no PostgreSQL was found. The function is outside the unnamed namespace because the
// other test file uses it too.
LocalPostgres*& Cluster() {
    static LocalPostgres* cluster = nullptr;
    return cluster;
}

// The process id keeps names apart between test programs running at once, and the counter keeps
// them apart within one. The first name in process 4711 is "player4711-1". The counter is atomic,
// so calls from several threads also get different names.
std::string NewPlayer() {
    static std::atomic<int> n{0};
    return "player" + std::to_string(getpid()) + "-" + std::to_string(++n);
}

namespace {
// One PostgreSQL cluster for every test of the program.
class PostgresEnvironment : public ::testing::Environment {
public:
    // Starts the cluster once, before the first test, so the tests share its data. That is why
    // they use fresh player names instead of an empty database.
    void SetUp() override {
        if (Velmora::CloudTesting::PostgresBinDir().empty()) return;  // the tests skip
        Cluster() = new LocalPostgres();
    }
    // Deleting null is harmless, so this also holds when SetUp returned early. Clearing the
    // pointer leaves nothing dangling.
    void TearDown() override {
        delete Cluster();
        Cluster() = nullptr;
    }
};
// The variable exists for its initializer, which registers the environment before main runs.
// GoogleTest takes ownership and deletes the object, so nothing here may delete it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PostgresEnvironment);

// Repeatable filler in which the offsets run through 251 different values and then repeat. With
// seed 'a' (97), byte 1 is 97 + 31 = 128, already outside ASCII, so the content also tests that
// binary data survives. Different seeds give different strings of the same length.
std::string Bytes(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + static_cast<char>(i * 31 % 251));
    return s;
}

class CloudServiceTest : public CloudFixture {};

// Both machines open the same version and commit on top of it, A with 100 seconds played and B
// later with 50. Both commits succeed; the conflict is settled by the next Open, under the
// strategy it passes.
TEST_F(CloudServiceTest, TwoMachinesPlayingAtOnceResolveByTheStrategyAndKeepTheLoser) {
    struct Case {
        Engine::ConflictResolutionStrategy strategy;
        bool firstWins;  // the first commit played longer; the second came later
    };
    for (const Case c : {Case{Engine::ConflictResolutionStrategy::UseLongestPlaytime, true},
                         Case{Engine::ConflictResolutionStrategy::UseMostRecentlySaved, false}}) {
        SCOPED_TRACE(static_cast<int>(c.strategy));
        const std::string player = NewPlayer();
        // The player is new, so machine A's call makes the account and machine B's uses it.
        CloudSavedGames& a = Game(AccountIn(machineA.Path(), player, true));
        CloudSavedGames& b = Game(AccountIn(machineB.Path(), player, false));
        ASSERT_TRUE(SignIn(a));
        ASSERT_TRUE(SignIn(b));
        auto [sa, va] = Open(a);
        auto [sb, vb] = Open(b);
        ASSERT_EQ(sa, SavedGameRequestStatus::Success);
        ASSERT_EQ(sb, SavedGameRequestStatus::Success);
        // The common starting version is what turns the two commits into a conflict.
        EXPECT_EQ(va->Version, vb->Version);
        auto [ca, ma] = Commit(a, va, "game of machine A", 100);
        ASSERT_EQ(ca, SavedGameRequestStatus::Success);
        // Without the pause both commits could carry the same time, and the most recent one would
        // not be defined.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a later wall-clock time
        auto [cb, mb] = Commit(b, vb, "game of machine B", 50);
        ASSERT_EQ(cb, SavedGameRequestStatus::Success);

        auto [so, current] = Open(b, "save", c.strategy);
        ASSERT_EQ(so, SavedGameRequestStatus::Success);
        const auto winner = c.firstWins ? ma : mb, loser = c.firstWins ? mb : ma;
        EXPECT_EQ(current->Version, winner->Version);
        // Read through machine A although B resolved the conflict, so the outcome is seen to be
        // shared and not local to B.
        EXPECT_EQ(Read(a, current).second, c.firstWins ? "game of machine A" : "game of machine B");
        // The loser stays readable in the history, marked.
        EXPECT_EQ(Read(a, loser).second, c.firstWins ? "game of machine B" : "game of machine A");
        Api api(service->Url());
        // Stays false when the losing version is missing from the history, so a deleted loser
        // fails just as an unmarked one does.
        bool found = false;
        for (const auto& v : api.History(api.Login(player), "save"))
            if (v["version"] == loser->Version) found = v["note"] == "conflict loser" && !v["current"].get<bool>();
        EXPECT_TRUE(found);
    }
}

// Sets 300 seconds of play in the cloud against 600 on this machine. The first sign-in has to
// bring the local game in as a version of the cloud save without dropping the cloud's own.
TEST_F(CloudServiceTest, FirstSignInOnAMachineWithALocalGameKeepsBothGames) {
    const std::string player = NewPlayer();
    // The cloud has a game played 5 minutes.
    Api api(service->Url());
    const std::string token = api.Register(player);
    const int64_t cloudVersion = api.Open(token, "save")["version"];
    const int64_t cloudGame = api.Commit(token, "save", cloudVersion, 300, "cloud game")["version"];
    // This machine has its own game, played 10 minutes.
    const std::string store = machineB.File("savedgames.db");
    {
        // Lives in its own block so that the store is closed before the client is given the same
        // file.
        Velmora::Platform::SnapshotStore local(store);
        ASSERT_TRUE(local.EnsurePlayer("local", "Me").Ok());
        auto opened = local.Open("local", "save", Engine::ConflictResolutionStrategy::UseLongestPlaytime);
        const std::string text = "local game";
        ASSERT_TRUE(local.Commit("local", "save", opened.value.Version, "mine", Engine::TimeSpan::FromSeconds(600),
                                 std::vector<uint8_t>(text.begin(), text.end())).Ok());
    }
    // The account exists already, registered above through the API, so this does not create one.
    const std::string account = AccountIn(machineB.Path(), player, false);
    CloudSavedGames& b = Game(account, store);
    ASSERT_TRUE(SignIn(b));
    EXPECT_NE(LogText().find("both are kept: the one from this machine is current"), std::string::npos) << LogText();
    auto [s, current] = Open(b);
    ASSERT_EQ(s, SavedGameRequestStatus::Success);
    EXPECT_EQ(Read(b, current).second, "local game");
    EXPECT_EQ(current->TotalTimePlayed, Engine::TimeSpan::FromSeconds(600));
    const json history = api.History(token, "save");
    // The cloud's version must still be listed under its old number, now marked as the loser. A
    // history without it leaves this false.
    bool kept = false;
    for (const auto& v : history)
        if (v["version"] == cloudGame) kept = v["note"] == "conflict loser";
    EXPECT_TRUE(kept) << history.dump();

    // Only the first sign-in carries the local game over.
    std::string error;
    // The flag is kept in the account file, so it outlasts the client object. The second client
    // below is built on the same account and store and has to find it there.
    EXPECT_TRUE(Velmora::Platform::CloudAccount::Load(account, error)->merged);
    CloudSavedGames& again = Game(account, store);
    ASSERT_TRUE(SignIn(again));
    // A second import would add a version, so an unchanged count shows that none took place.
    EXPECT_EQ(api.History(token, "save").size(), history.size());
}

// Both players use the save name "save", so the token alone decides whose data a request reaches.
TEST_F(CloudServiceTest, AnotherPlayersTokenReachesNoneOfTheFirstPlayersSaves) {
    Api api(service->Url());
    const std::string first = NewPlayer(), second = NewPlayer();
    const std::string t1 = api.Register(first), t2 = api.Register(second);
    const std::string secret = "first player's secret game";
    const int64_t v1 = api.Open(t1, "save")["version"];
    const int64_t v2 = api.Commit(t1, "save", v1, 60, secret)["version"];
    const json historyBefore = api.History(t1, "save");

    // Every route with the second player's token: only the second player's own snapshots.
    int status = 0;
    // The name is new to the second player, so Open makes an empty save of their own. A length
    // other than 0 would be the first player's content.
    EXPECT_EQ(api.Open(t2, "save")["length"], 0);
    api.Call(W::Route::Read, {{"name", "save"}, {"version", v2}}, status, t2);
    // The answer is 404, the same as for a version that does not exist, so it does not reveal that
    // the number belongs to somebody.
    EXPECT_TRUE(status == 404) << status;
    // Bases the commit on the first player's version and claims 999 seconds against that player's
    // 60. If it landed in the first player's save, it would win by longest playtime, and the
    // checks below would notice.
    api.Commit(t2, "save", v2, 999, "overwrite attempt");
    EXPECT_EQ(api.Ok(W::Route::List, {}, t2)["snapshots"].size(), 1u);
    // The secret has 26 bytes, while the second player's own versions have 0 and 17, so length
    // alone is enough to tell them apart.
    for (const auto& v : api.History(t2, "save")) EXPECT_NE(v["length"], static_cast<int64_t>(secret.size()));
    EXPECT_EQ(api.Ok(W::Route::SignIn, json::object(), t2)["player"], second);

    // The first player's saves are as they were.
    EXPECT_EQ(api.History(t1, "save"), historyBefore);
    EXPECT_EQ(api.Read(t1, "save", v2), secret);
    EXPECT_EQ(api.Open(t1, "save")["version"], v2);

    // No token, a malformed one or an unknown one: refused on every route.
    std::string unknown = t1;
    // Changes one character to a different one and keeps the length and form of a real token, so
    // the refusal has to come from looking it up and not from its shape.
    unknown[0] = unknown[0] == 'a' ? 'b' : 'a';
    // One empty body, then one that fits Open, one for Read and one for Commit. Each token goes to
    // each route with all four, 72 requests in all. A 401 even where body and route do not match
    // means the token is checked before the body.
    const json bodies[] = {json::object(), {{"name", "save"}, {"strategy", "longestPlaytime"}}, {{"name", "save"}, {"version", v2}},
                           {{"name", "save"}, {"base", v2}, {"description", ""}, {"playedTicks", 1}, {"content", ""}}};
    for (const std::string& token : {std::string(), std::string("not-a-token"), unknown}) {
        for (const char* route : {W::Route::SignIn, W::Route::Open, W::Route::Read, W::Route::Commit, W::Route::List, W::Route::History}) {
            for (const json& body : bodies) {
                api.Call(route, body, status, token);
                // Prints four characters at most, since the unknown token differs from a real one
                // in a single place.
                EXPECT_EQ(status, 401) << route << " with token '" << token.substr(0, 4) << "'";
            }
        }
    }
    // Accounts: a taken name, a wrong password, a short password.
    api.Call(W::Route::Register, {{"player", first}, {"password", kPassword}}, status);
    EXPECT_EQ(status, 409);
    api.Call(W::Route::Login, {{"player", first}, {"password", "wrong password"}}, status);
    EXPECT_EQ(status, 401);
    api.Call(W::Route::Register, {{"player", NewPlayer()}, {"password", "short"}}, status);
    EXPECT_EQ(status, 400);

    // The service's log names routes and players, never a token, a password or content.
    const std::string log = service->Log();
    // Checked first to show that the log is really being captured; the searches for absent text
    // would pass on an empty log.
    EXPECT_NE(log.find("POST /v1/snapshots/commit 200"), std::string::npos) << log;
    // Secrets are looked for in the forms they could take: plain tokens, the hash of one, the
    // password, and the content both raw and in Base64.
    for (const std::string& hidden : {t1, t2, W::TokenHash(t1), std::string(kPassword), secret,
                                      W::Base64Encode(std::vector<uint8_t>(secret.begin(), secret.end()))})
        EXPECT_EQ(log.find(hidden), std::string::npos) << hidden;
}

// Many requests in a row: above the default rate limit.
class BusyPlayerTest : public CloudFixture {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--rate", "1000", "--burst", "1000", "--player-rate", "1000", "--player-burst", "1000"}; }
};

TEST_F(BusyPlayerTest, ContentLimitAndKeptHistory) {
    Api api(service->Url());
    const std::string token = api.Register(NewPlayer());
    int64_t head = api.Open(token, "save")["version"];
    int status = 0;
    // Reads head at the time of the call and leaves the status to the caller, because one of the
    // two sizes is meant to be refused.
    const auto commit = [&](size_t size) {
        const std::string content = Bytes(size, 'x');
        return api.Call(W::Route::Commit,
                        {{"name", "save"}, {"base", head}, {"description", ""}, {"playedTicks", 1},
                         {"content", W::Base64Encode(std::vector<uint8_t>(content.begin(), content.end()))}},
                        status, token);
    };
    head = commit(W::kMaxContentBytes)["version"];
    EXPECT_EQ(status, 200);
    // The result is dropped on purpose, so head still names the last accepted version for the
    // comparison below.
    commit(W::kMaxContentBytes + 1);
    EXPECT_EQ(status, 413);
    EXPECT_EQ(api.Open(token, "save")["version"], head);
    // 40 more commits: the newest 32 versions stay.
    for (int i = 0; i < 40; ++i) head = api.Commit(token, "save", head, i, "v" + std::to_string(i))["version"];
    const json history = api.History(token, "save");
    // There were 42 versions: the empty one, the one of maximum size and 40 small ones. Keeping 32
    // drops the oldest ten, which leaves "v8" to "v39".
    EXPECT_EQ(history.size(), 32u);
    // The history lists the newest version first.
    EXPECT_EQ(history[0]["version"], head);
    EXPECT_TRUE(history[0]["current"].get<bool>());
}

// The service is killed while a commit is inside its transaction, or just after it ended.
class KilledServiceTest : public CloudFixture {
protected:
    // Holds each commit inside its transaction for 600 ms, which gives the first case below a
    // window to hit.
    std::vector<std::string> ServiceArgs() override { return {"--fault-commit-delay-ms", "600"}; }
};

// Commits a megabyte, kills the service at a chosen moment, restarts it and compares what the
// database holds with the whole old and the whole new content.
TEST_F(KilledServiceTest, KilledMidCommitLeavesTheOldOrTheNewVersionNeverAMix) {
    Api api(service->Url());
    const std::string player = NewPlayer();
    const std::string token = api.Register(player);
    CloudSavedGames& game = Game(AccountIn(machineA.Path(), player, false));
    ASSERT_TRUE(SignIn(game));
    auto [s0, base] = Open(game);
    const std::string old = Bytes(1 << 20, 'o');
    ASSERT_EQ(Commit(game, base, old, 10).first, SavedGameRequestStatus::Success);

    // At 150 ms the commit is still within its 600 ms delay, so the old version must remain. At
    // 2500 ms it has long ended, so the new one must be there although the process died without
    // any cleanup.
    struct Case {
        int killAfterMs;
        bool newKept;
    };
    for (const Case c : {Case{150, false}, Case{2500, true}}) {
        SCOPED_TRACE(c.killAfterMs);
        auto [so, before] = Open(game);
        ASSERT_EQ(so, SavedGameRequestStatus::Success);
        const std::string previous = api.Read(token, "save", before->Version);
        // The seed follows from the delay: 150 % 7 is 3, giving 'd', and 2500 % 7 is 1, giving
        // 'b'. Neither is the 'o' of the starting content, so old and new differ in both rounds.
        const std::string fresh = Bytes(1 << 20, static_cast<char>('a' + c.killAfterMs % 7));
        std::optional<SavedGameRequestStatus> answer;
        const auto update = Engine::SavedGameMetadataUpdate::Builder().WithUpdatedPlayedTime(Engine::TimeSpan::FromSeconds(20)).Build();
        game.SavedGameClient()->CommitUpdate(before, update, std::vector<uint8_t>(fresh.begin(), fresh.end()),
                                             [&](SavedGameRequestStatus s, Engine::SavedGameMetadataPtr) { answer = s; });
        const auto killAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(c.killAfterMs);
        // The wait runs frames, as the client needs them to carry its request and deliver the
        // answer.
        while (std::chrono::steady_clock::now() < killAt) {
            rt->Frame(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        service->Kill(SIGKILL);
        // Gives the client the chance to finish its request while the service is gone; the
        // callback must have been called by then, whatever its status.
        Settle();
        ASSERT_TRUE(answer.has_value());
        // The status is fixed for the kill inside the transaction. For the late kill, the stored
        // version is what counts.
        if (!c.newKept) {
            EXPECT_EQ(*answer, SavedGameRequestStatus::TimeoutError);
        }
        service->Start();

        const json current = api.Open(token, "save");
        const std::string content = api.Read(token, "save", current["version"]);
        // The recorded length and the bytes read back must agree, which a partly written version
        // would break.
        EXPECT_EQ(current["length"], static_cast<int64_t>(content.size()));
        EXPECT_EQ(content, c.newKept ? fresh : previous);
        // The version number may move on just when the content does, so old content under a new
        // number fails too.
        EXPECT_EQ(current["version"].get<int64_t>() != before->Version, c.newKept);
    }
}

// Stops the database and leaves the service running, so the failure has to come back as an answer
// from the service.
TEST_F(CloudServiceTest, DatabaseRestartFailsRequestsClearlyThenTheyWork) {
    const std::string player = NewPlayer();
    CloudSavedGames& game = Game(AccountIn(machineA.Path(), player, true));
    ASSERT_TRUE(SignIn(game));
    auto [s0, meta] = Open(game);
    ASSERT_EQ(s0, SavedGameRequestStatus::Success);
    Cluster()->Stop();
    auto [s1, none] = Commit(game, meta, "while the database is away", 5);
    EXPECT_EQ(s1, SavedGameRequestStatus::TimeoutError);
    EXPECT_NE(LogText().find("503: the database is unavailable"), std::string::npos) << LogText();
    EXPECT_EQ(rt->InternetReachability(), Engine::NetworkReachability::ReachableViaLocalAreaNetwork)
        << "the service answered: the network is there";
    Cluster()->Start();
    // Reuses the metadata from before the outage: the failed commit has not used it up, and the
    // game need not open the save again.
    auto [s2, after] = Commit(game, meta, "after the restart", 5);
    ASSERT_EQ(s2, SavedGameRequestStatus::Success);
    EXPECT_EQ(Read(game, after).second, "after the restart");
}

// The service is killed here, not just its database, so no answer comes back and the runtime has
// to report the network as unreachable.
TEST_F(CloudServiceTest, AServiceThatCannotBeReachedTakesTheNoNetworkPath) {
    const std::string player = NewPlayer();
    const std::string account = AccountIn(machineA.Path(), player, true);
    CloudSavedGames& game = Game(account);
    game.InstallReachability();
    ASSERT_TRUE(SignIn(game));
    auto [s0, meta] = Open(game);
    ASSERT_EQ(s0, SavedGameRequestStatus::Success);

    service->Kill(SIGKILL);
    auto [s1, m1] = Open(game);
    EXPECT_EQ(s1, SavedGameRequestStatus::TimeoutError);
    EXPECT_EQ(rt->InternetReachability(), Engine::NetworkReachability::NotReachable);
    // A sign-in while the service is away is refused.
    CloudSavedGames& other = Game(account);
    EXPECT_FALSE(SignIn(other));

    service->Start();  // the same port
    auto [s2, m2] = Open(game);
    // The client object from before the outage recovers without a new sign-in.
    EXPECT_EQ(s2, SavedGameRequestStatus::Success);
    EXPECT_EQ(rt->InternetReachability(), Engine::NetworkReachability::ReachableViaLocalAreaNetwork);
    // The fault setting of the local store cuts the network here as well, without a request.
    Engine::ServiceSettings::Set("savedgames.network", "false");
    // The service is up at this point, so the failure comes from the setting alone.
    EXPECT_EQ(Open(game).first, SavedGameRequestStatus::TimeoutError);
    EXPECT_EQ(rt->InternetReachability(), Engine::NetworkReachability::NotReachable);
}

TEST_F(CloudServiceTest, ASilentServiceTimesOutWhileTheGameKeepsRunningFrames) {
    const std::string player = NewPlayer();
    // A time-out long enough that a frame which waited for the request stands out from any frame
    // a loaded machine makes slow.
    constexpr int kTimeoutMs = 3000;
    CloudSavedGames& game = Game(AccountIn(machineA.Path(), player, true), "", kTimeoutMs);
    ASSERT_TRUE(SignIn(game));
    // A stopped process keeps its listening socket, so the system still accepts connections while
    // nothing replies. The client has to run into its time-out instead of getting a quick refusal.
    service->Kill(SIGSTOP);
    std::optional<SavedGameRequestStatus> answer;
    game.SavedGameClient()->FetchAllSavedGames(Engine::DataSource::ReadNetworkOnly,
                                               [&](SavedGameRequestStatus s, auto) { answer = s; });
    const auto start = std::chrono::steady_clock::now();
    double longestFrameMs = 0;
    int frames = 0;
    // The 60 seconds are a limit for the test itself: a request that never ends fails the
    // assertion below instead of hanging the program.
    while (!answer && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        const auto f = std::chrono::steady_clock::now();
        rt->Frame(1.0 / 60);
        // Measures the call to Frame alone; the sleep of 2 ms between frames is not part of it.
        longestFrameMs = std::max(longestFrameMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - f).count());
        ++frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Resumed before the assertions, so an early exit does not leave the fixture a frozen process
    // to shut down.
    service->Kill(SIGCONT);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, SavedGameRequestStatus::TimeoutError);
    // The clock starts just after the request was made, so the wait may measure slightly under the
    // time-out. With 3000 ms the lower bound is 2.9 seconds.
    EXPECT_GE(waited, kTimeoutMs / 1000.0 - 0.1);
    EXPECT_LT(waited, 30.0);
    EXPECT_GT(frames, 20);
    // No frame waited for the request: a frame of about a millisecond; half the time-out is far above it.
    EXPECT_LT(longestFrameMs, kTimeoutMs / 2.0);
}

class RateLimitedTest : public CloudFixture {
protected:
    // An allowance of three requests at once, refilled at one per second.
    std::vector<std::string> ServiceArgs() override { return {"--rate", "1", "--burst", "3"}; }
};

TEST_F(RateLimitedTest, EachTokenHasItsOwnRateLimit) {
    Api api(service->Url());
    const std::string t1 = api.Register(NewPlayer()), t2 = api.Register(NewPlayer());
    int status = 0;
    for (int i = 0; i < 3; ++i) {
        api.Call(W::Route::List, {}, status, t1);
        EXPECT_EQ(status, 200);
    }
    // The fourth request in a row finds the allowance used up. This counts on the calls following
    // each other quickly, before the refill gives one back.
    api.Call(W::Route::List, {}, status, t1);
    EXPECT_EQ(status, 429);
    // The game has no status of its own for a rate limit and sees it as a time-out.
    EXPECT_EQ(W::StatusFromHttp(status), SavedGameRequestStatus::TimeoutError);
    // Answered right after the other token was refused, so the allowance is kept per token
    // although both come from the same address.
    api.Call(W::Route::List, {}, status, t2);
    EXPECT_EQ(status, 200);
}

}  // namespace
}  // namespace CloudTest

namespace CloudTest {
namespace {
// The service on TLS with a certificate of its own authority.
class TlsServiceTest : public CloudFixture {
protected:
    // Makes a self-signed certificate for the service about to start. The clients connect by IP
    // address, so the address has to be in subjectAltName for the name check to pass. The key is
    // written without a passphrase, so nothing has to be typed in at the start.
    std::vector<std::string> ServiceArgs() override {
        const std::string cert = tls.File("cert.pem"), key = tls.File("key.pem");
        const int rc = Velmora::CloudTesting::RunWait({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                                       "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                                       "subjectAltName=IP:127.0.0.1"},
                                                      tls.File("openssl.log"));
        // EXPECT and not ASSERT, as a fatal assertion cannot be used in a function that returns a
        // value.
        EXPECT_EQ(rc, 0);
        return {"--cert", cert, "--key", key};
    }
    // The https address for clients; service->Url() is the plain HTTP one, which the next test
    // uses on purpose at its end.
    std::string Url() const { return "https://127.0.0.1:" + std::to_string(service->Port()); }
    // ServiceArgs writes into this directory, so it must be constructed before the service's
    // arguments are asked for.
    VelmoraTest::TempDir tls;
};

TEST_F(TlsServiceTest, HttpsWorksWithATrustedCertificateOnly) {
    const std::string player = NewPlayer();
    // No CA file is given, so the self-signed certificate has to be refused.
    auto untrusted = Velmora::Platform::CloudAccount::SignUp(Url(), player, kPassword, true, 5000);
    EXPECT_FALSE(untrusted.ok);
    EXPECT_NE(untrusted.message.find("not trusted"), std::string::npos) << untrusted.message;

    // The same player name works now, so the refused attempt did not get as far as creating the
    // account.
    auto o = Velmora::Platform::CloudAccount::SignUp(Url(), player, kPassword, true, 5000, tls.File("cert.pem"));
    ASSERT_TRUE(o.ok) << o.message;
    const std::string account = machineA.File("cloud-account.json");
    ASSERT_TRUE(Velmora::Platform::CloudAccount::Save(account, o.credentials));
    // Configured by hand to use the https address and the CA file.
    Velmora::Platform::CloudConfig c;
    c.server = Url();
    c.accountPath = account;
    c.caFile = tls.File("cert.pem");
    // The list shares ownership of the client, which keeps the reference below valid for the rest
    // of the test.
    games.push_back(std::make_shared<CloudSavedGames>(*rt, c));
    CloudSavedGames& game = *games.back();
    game.Initialize({true});
    game.Activate();
    ASSERT_TRUE(SignIn(game));
    auto [s, meta] = Open(game);
    ASSERT_EQ(s, SavedGameRequestStatus::Success);
    auto [sc, committed] = Commit(game, meta, "over TLS", 3);
    ASSERT_EQ(sc, SavedGameRequestStatus::Success);
    EXPECT_EQ(Read(game, committed).second, "over TLS");
    // Plain HTTP to the TLS port gets no answer the client can use.
    int status = 0;
    Api(service->Url()).Call(Velmora::CloudWire::Route::Health, {}, status);
    // The status starts at 0, so both no answer and an error answer satisfy this.
    EXPECT_NE(status, 200);
}

// A TLS handshake from a client that offers only these suites, up to this version.
bool Handshakes(int port, const char* ciphers, int maxVersion) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    // OpenSSL's default level could drop weak suites on the client's side. With level 0, a failed
    // handshake is the server's refusal and not the client's.
    SSL_CTX_set_security_level(ctx, 0);  // the client would take anything
    SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(ctx, maxVersion);
    // This list governs TLS 1.2 and below; the suites of TLS 1.3 are set separately and stay at
    // their defaults.
    SSL_CTX_set_cipher_list(ctx, ciphers);
    RawClient raw(port);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, raw.Fd());
    // A client context does not verify the peer unless told to, so the self-signed certificate has
    // no influence on the result.
    const bool ok = SSL_connect(ssl) == 1;
    // SSL_set_fd leaves the descriptor with its owner, so freeing the SSL object does not close
    // the socket; it still belongs to raw.
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    return ok;
}

TEST_F(TlsServiceTest, OnlyForwardSecretAeadSuitesOfTls12And13AreAccepted) {
    // The version limit matters for the single suites: with TLS 1.3 allowed, a handshake could
    // succeed on a 1.3 suite whatever the list says, and a refused suite would look accepted.
    struct Case {
        const char* ciphers;
        int maxVersion;
        bool accepted;
    };
    const Case cases[] = {
        {"AES128-SHA", TLS1_2_VERSION, false},               // static RSA key exchange, CBC, SHA-1
        {"AES256-GCM-SHA384", TLS1_2_VERSION, false},        // static RSA key exchange
        {"ECDHE-RSA-AES128-SHA", TLS1_2_VERSION, false},     // CBC with SHA-1
        {"ECDHE-RSA-AES256-SHA384", TLS1_2_VERSION, false},  // CBC
        {"ALL:@SECLEVEL=0", TLS1_1_VERSION, false},          // TLS 1.1
        {"ECDHE-RSA-AES128-GCM-SHA256", TLS1_2_VERSION, true},
        {"ECDHE-RSA-CHACHA20-POLY1305", TLS1_2_VERSION, true},
        {"DEFAULT", TLS1_3_VERSION, true},
    };
    for (const Case& c : cases) EXPECT_EQ(Handshakes(service->Port(), c.ciphers, c.maxVersion), c.accepted) << c.ciphers;
}

TEST_F(TlsServiceTest, UnfinishedHandshakesDoNotHoldOthersBack) {
    // Keeps the clients alive to the end of the test, so their connections stay open while the
    // others are timed.
    std::vector<std::unique_ptr<RawClient>> stuck;
    for (int i = 0; i < 40; ++i) {
        stuck.push_back(std::make_unique<RawClient>(service->Port(), "127.0.4." + std::to_string(i + 1)));
        stuck.back()->Send(std::string("\x16\x03\x01", 3));  // the first bytes of a ClientHello, and no more
    }
    for (int i = 0; i < 3; ++i) {
        // A new client in each round, so a full handshake is made each time and no open connection
        // is reused.
        httplib::Client client(Url());
        client.set_ca_cert_path(tls.File("cert.pem"));
        client.enable_server_certificate_verification(true);
        client.set_connection_timeout(5);
        client.set_read_timeout(5);
        const auto start = std::chrono::steady_clock::now();
        auto r = client.Get(Velmora::CloudWire::Route::Health);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r->status, 200);
        // Well below the 5 second time-outs: a handshake that had to wait behind the stuck ones
        // would show as a slow success, not just as a failure.
        EXPECT_LT(took, 1.0);
    }
}
}  // namespace
}  // namespace CloudTest

namespace CloudTest {
namespace {
using Velmora::Cloud::CloudRequestStatus;
using Velmora::Cloud::CloudStorage;
using Velmora::Cloud::GPGSManager;

// The game's own sync on the cloud service when the network goes away under it.
class GameSyncTest : public CloudFixture {
protected:
    // The two classes keep static state that would carry over into the next test. They are reset
    // first, while what the fixture set up still exists.
    void TearDown() override {
        GPGSManager::Reset();
        CloudStorage::Reset();
        CloudFixture::TearDown();
    }
    // Turns the callback into a return value. A callback that was never called comes back as
    // InternalError, which matches none of the statuses expected below.
    CloudRequestStatus Load() {
        std::optional<CloudRequestStatus> status;
        CloudStorage::Load([&](CloudRequestStatus s) { status = s; });
        Settle();
        return status.value_or(CloudRequestStatus::InternalError);
    }
};

TEST_F(GameSyncTest, ACutNetworkFailsTheLoadHoldsSavesBackAndLeavesTheCloudGameAlone) {
    const std::string player = NewPlayer();
    CloudSavedGames& game = Game(AccountIn(machineA.Path(), player, true));
    game.InstallReachability();
    // Makes this client the saved-games service of the runtime, so the game's own code works
    // against it; this has to happen before GPGSManager is initialized.
    rt->SetService<Engine::SavedGames>(games.back());
    GPGSManager::Reset();
    CloudStorage::Reset();
    GPGSManager::Initialize(false);
    std::optional<bool> signedIn;
    GPGSManager::Auth([&](bool ok) { signedIn = ok; });
    Settle();
    // Comparing the optional itself also fails when the callback was never called.
    ASSERT_EQ(signedIn, true);
    ASSERT_EQ(Load(), CloudRequestStatus::Success);
    CloudStorage::Variables().Money = 77;
    CloudStorage::Save();
    Settle();

    service->Kill(SIGKILL);
    CloudStorage::Variables().Money = 0;  // what a fresh record would hold
    EXPECT_EQ(Load(), CloudRequestStatus::TimeoutError);
    EXPECT_TRUE(CloudStorage::LoadFailed());
    EXPECT_EQ(rt->InternetReachability(), Engine::NetworkReachability::NotReachable);
    // The service is back before the Save, so a save that was not held back would really arrive
    // and replace the 77 with 0.
    service->Start();
    CloudStorage::Save();  // held back: the record was not loaded
    Settle();

    Api api(service->Url());
    const std::string token = api.Login(player);
    const json current = api.Open(token, "save");
    const json record = json::parse(api.Read(token, "save", current["version"]));
    // Read through the API and not through the game, so it shows what the service holds and not
    // what the game remembers.
    EXPECT_EQ(record["money"], 77);
    EXPECT_EQ(Load(), CloudRequestStatus::Success);
    // The local value was 0 until now, so 77 can only have come from the cloud record.
    EXPECT_EQ(CloudStorage::Variables().Money, 77);
}
}  // namespace
}  // namespace CloudTest
