// Accounts and device sessions on the real service: log-out and revoking, token expiry and its
// renewal, the cap on a player's tokens, limits per player, per account and per client address
// (behind a trusted proxy), password rules and changes, and the hashes of existing accounts.
#include <openssl/evp.h>

#include <fstream>
#include <future>

#include "CloudTestSupport.h"
#include "support/Process.h"

namespace CloudTest {
namespace {
namespace W = Velmora::CloudWire;

// Wall-clock milliseconds since the Unix epoch, the unit of the last_used_ms and created_ms
// columns, so its values go straight into SQL.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}
// The 64-bit type matters: 30 days are 2,592,000,000 ms, more than a 32-bit int holds.
constexpr int64_t kDayMs = 24 * 3600 * 1000;

// One SQL statement on the test cluster through psql (values here are the test's own: player
// names and hexadecimal hashes). The rows, unaligned, '|' between columns.
std::string Sql(const std::string& statement, const std::string& db = "postgres") {
    VelmoraTest::TempDir dir;
    const std::string out = dir.File("psql.out");
    // -X keeps a personal psqlrc out of the run, and -t drops the header and the row count, so a
    // count query prints just its number.
    const int rc = Velmora::CloudTesting::RunWait(
        {Velmora::CloudTesting::PostgresBinDir() + "/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p",
         std::to_string(Cluster()->Port()), "-U", "velmora", "-d", db, "-c", statement},
        out);
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    // A failed statement fails the test here but does not stop it: the caller still gets the text
    // psql left, error output or nothing.
    EXPECT_EQ(rc, 0) << statement << "\n" << text;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // With the line ends gone, a single value compares directly, such as "3" for a count, and goes
    // into std::stoll.
    return text;
}

// The stored form of a password: PBKDF2-HMAC-SHA256 of the password with the salt's text, hex.
std::string Pbkdf2Hex(const std::string& password, const std::string& salt, int iterations) {
    // 32 bytes is the size of one SHA-256 digest and gives 64 hexadecimal digits.
    unsigned char out[32];
    // The salt goes in as its characters, not decoded from hexadecimal: a salt written with 32
    // digits is 32 bytes of input here.
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                      static_cast<int>(salt.size()), iterations, EVP_sha256(), sizeof out, out);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    // High half first: the byte 0xA7 appends 'a', then '7'. The byte must be unsigned, or values
    // from 0x80 up would give a negative index.
    for (unsigned char b : out) hex += {digits[b >> 4], digits[b & 15]};
    return hex;
}

// What a raw call came back with. Status stays 0 when no response arrived, which matches no
// expected HTTP status. A body that isn't JSON becomes a discarded value rather than an exception.
struct Answer {
    int status = 0;
    json body;
    std::string retryAfter;
};

// Raw calls to the fixture's service that keep status, body and Retry-After for the tests to
// check. Derived fixtures override ServiceArgs to start the service with limits that suit their
// tests.
class SessionsTest : public CloudFixture {
protected:
    // An empty token sends no Authorization header at all, which is how the log-out test asks
    // without signing in.
    Answer Delete(const char* route, const std::string& token) {
        httplib::Headers h;
        if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
        auto r = Api(service->Url()).client.Delete(route, h);
        return r ? Answer{r->status, json::parse(r->body, nullptr, false), r->get_header_value("Retry-After")} : Answer{};
    }
    // A raw call with optional extra headers, to read Retry-After.
    static Answer Post(const std::string& url, const char* route, const json& body, const httplib::Headers& headers = {}) {
        httplib::Client c(url);
        // The upgrade test also posts through here to a service hashing at 600,000 iterations, so
        // an answer can take a while. A read that times out ends as status 0.
        c.set_read_timeout(std::chrono::seconds(20));
        auto r = c.Post(route, headers, body.dump(), "application/json");
        return r ? Answer{r->status, json::parse(r->body, nullptr, false), r->get_header_value("Retry-After")} : Answer{};
    }
    // The probe for whether a token still works: 200 if so, 401 if it has ended, 429 if limited.
    // Asking counts as a use, so it renews the token's last use and draws on the request limits;
    // the order of these probes matters in the tests below.
    int ListStatus(const std::string& token) {
        int status = 0;
        Api(service->Url()).Call(W::Route::List, {}, status, token);
        return status;
    }
    // Gives the whole answer instead of just a token, so refused log-ins (401) and delayed ones
    // (429) can be told apart.
    Answer Login(const std::string& player, const std::string& password, const httplib::Headers& headers = {}) {
        return Post(service->Url(), W::Route::Login, {{"player", player}, {"password", password}, {"device", "test"}}, headers);
    }
};

TEST(CloudWireCharactersTest, PasswordsCountCodePointsAndOnlyValidUtf8) {
    const std::pair<std::string, std::optional<size_t>> cases[] = {
        {"", 0},
        {"abc", 3},
        {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 3},  // three euro signs: 9 bytes
        {"a\xC3\xA9\xF0\x9F\x98\x80", 3},              // a, e acute, an emoji of 4 bytes
        {"\xC0\xAF", std::nullopt},                    // an overlong '/'
        {"\xED\xA0\x80", std::nullopt},                // a UTF-16 surrogate
        {"\xE2\x82", std::nullopt},                    // cut short
        {"\xF4\x90\x80\x80", std::nullopt},            // past U+10FFFF
        {"\x80", std::nullopt},                        // a lone continuation byte
    };
    // The comparison is between optionals, so the empty text must give a real 0 and not nullopt,
    // which stands for invalid UTF-8.
    for (const auto& [text, count] : cases) EXPECT_EQ(W::CodePoints(text), count) << text;
}

class PasswordRulesTest : public SessionsTest {
protected:
    // The cases below register one after another from a single address. The high limit keeps a 429
    // from taking the place of the 200 or 400 under test.
    std::vector<std::string> ServiceArgs() override { return {"--auth-rate", "1000", "--auth-burst", "1000"}; }
};

TEST_F(PasswordRulesTest, NewPasswordsNeedTwelveCharactersAndNoneOfTheCommonOnes) {
    // These two texts catch a count of bytes in place of characters: 11 euro signs are 33 bytes
    // and would pass a minimum of 12, while 1024 accented letters are 2048 bytes and would break a
    // maximum of 1024.
    std::string euro;
    for (int i = 0; i < 11; ++i) euro += "\xE2\x82\xAC";
    std::string accents;
    for (int i = 0; i < 1024; ++i) accents += "\xC3\xA9";
    struct Case {
        std::string password;
        int status;
        // A piece of the error text expected with a 400; it is not looked at when the status is
        // 200.
        const char* says;
    };
    const Case cases[] = {
        {euro, 400, "12 to 1024 characters"},            // 11 characters in 33 bytes
        {euro + "\xE2\x82\xAC", 200, ""},                 // 12 characters
        {"abcdefghijk", 400, "12 to 1024 characters"},    // 11
        {"Password1234", 400, "most common"},             // in the list, whatever the case
        {"QWERTYUIOP123", 400, "most common"},
        {"correct horse battery staple", 400, "most common"},
        {std::string(1025, 'x'), 400, "12 to 1024 characters"},
        {accents, 200, ""},                               // 1024 characters in 2048 bytes
        {kPassword, 200, ""},
    };
    for (const Case& c : cases) {
        // Cuts the long passwords down in failure messages. The cut is by bytes, so it can split a
        // character: 40 bytes are 13 euro signs and a third of the next.
        SCOPED_TRACE(c.password.substr(0, 40));
        // A new player for each case, so that a name already registered can't be the reason for a
        // refusal.
        const Answer a = Post(service->Url(), W::Route::Register, {{"player", NewPlayer()}, {"password", c.password}});
        EXPECT_EQ(a.status, c.status) << a.body.dump();
        if (c.status != 200) {
            EXPECT_NE(a.body.value("error", "").find(c.says), std::string::npos) << a.body.dump();
        }
    }
    // Without its list the service does not start (rather than take every password).
    try {
        // The constructor is expected to throw, since nothing in this test creates none.txt. The
        // next line runs only if the service came up after all.
        ServiceProcess without(VELMORA_CLOUD_BINARY, Cluster()->Conninfo(), {"--common-passwords", machineA.File("none.txt")});
        ADD_FAILURE() << "started without a list of common passwords";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot read the list of common passwords"), std::string::npos) << e.what();
    }
}

TEST_F(SessionsTest, LogOutEndsOneTokenAndRevokingEndsEveryTokenOfThePlayer) {
    Api api(service->Url());
    const std::string player = NewPlayer(), other = NewPlayer();
    // Registering signs in too, so this player starts with three separate tokens.
    const std::string t1 = api.Register(player), t2 = api.Login(player), t3 = api.Login(player);
    const std::string theirs = api.Register(other);

    Answer a = Delete(W::Route::Logout, t1);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body["revoked"], 1);
    EXPECT_EQ(ListStatus(t1), 401);
    EXPECT_EQ(ListStatus(t2), 200);
    EXPECT_EQ(Delete(W::Route::Logout, t1).status, 401) << "a token logged out is unknown";
    EXPECT_EQ(Delete(W::Route::Logout, "").status, 401);

    a = Delete(W::Route::RevokeAll, t2);
    EXPECT_EQ(a.status, 200);
    // Two, not three: t1 was already logged out, which leaves t2, the token making the call, and
    // t3.
    EXPECT_EQ(a.body["revoked"], 2);
    EXPECT_EQ(ListStatus(t2), 401);
    EXPECT_EQ(ListStatus(t3), 401);
    EXPECT_EQ(ListStatus(theirs), 200) << "another player's token stays";
    // The password still logs in.
    EXPECT_EQ(ListStatus(api.Login(player)), 200);
}

TEST_F(SessionsTest, TokensExpireAfterThirtyDaysUnusedAndEveryUseRenewsThem) {
    Api api(service->Url());
    const std::string player = NewPlayer();
    const std::string used = api.Register(player), unused = api.Login(player);
    const std::string usedHash = W::TokenHash(used), unusedHash = W::TokenHash(unused);
    // Both last used a minute short of 30 days ago.
    const int64_t nearlyExpired = NowMs() - 30 * kDayMs + 60 * 1000;
    // Ages the rows in the database instead of waiting. Each token now has about 60 seconds left
    // of its 30 days.
    Sql("UPDATE tokens SET last_used_ms = " + std::to_string(nearlyExpired) + " WHERE player = '" + player + "'");

    // Taken before the request, so a renewed time can't be lower than this, while the old one lies
    // almost 30 days below it.
    const int64_t before = NowMs();
    EXPECT_EQ(ListStatus(used), 200);
    EXPECT_GE(std::stoll(Sql("SELECT last_used_ms FROM tokens WHERE hash = '" + usedHash + "'")), before) << "renewed by its use";

    // Two minutes later (set back in the database), the unused one has expired; the used one lives.
    Sql("UPDATE tokens SET last_used_ms = last_used_ms - 120000 WHERE player = '" + player + "'");
    // The unused token had 60 seconds left and was set back 120, so it is a minute past its end.
    // The used one was renewed just before and is only two minutes old.
    EXPECT_EQ(ListStatus(unused), 401);
    EXPECT_EQ(Sql("SELECT count(*) FROM tokens WHERE hash = '" + unusedHash + "'"), "0") << "an expired token is removed";
    EXPECT_EQ(ListStatus(used), 200);
    // The game's client reads an expired token as a refused sign-in.
    const std::string account = machineA.File("cloud-account.json");
    // Writes an account file holding the expired token, as if this machine had signed in with it
    // earlier.
    ASSERT_TRUE(Velmora::Platform::CloudAccount::Save(account, {service->Url(), player, unused, true}));
    EXPECT_FALSE(SignIn(Game(account)));
}

class TokenCapTest : public SessionsTest {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--max-tokens", "3", "--auth-rate", "1000", "--auth-burst", "1000"}; }
};

TEST_F(TokenCapTest, APlayerKeepsAtMostTheCapAndTheTokenUsedLongestAgoGoes) {
    Api api(service->Url());
    const std::string player = NewPlayer();
    // Three tokens fill the cap exactly, so the next log-in has to push one out.
    const std::string t0 = api.Register(player), t1 = api.Login(player), t2 = api.Login(player);
    // Last used 3, 2 and 1.5 hours ago; then t0 is used (and renewed).
    const int64_t now = NowMs();
    // Ages in milliseconds: 3 * 1800000 is 5,400,000, or 1.5 hours. The wide gaps leave no doubt
    // about the order, which tokens made moments apart would not.
    const std::pair<const std::string*, int64_t> ages[] = {{&t0, 3 * 3600000}, {&t1, 2 * 3600000}, {&t2, 3 * 1800000}};
    for (const auto& [t, age] : ages)
        Sql("UPDATE tokens SET last_used_ms = " + std::to_string(now - age) + " WHERE hash = '" + W::TokenHash(*t) + "'");
    // Makes t1 the one used longest ago, though t0 was created first. Without this use t0 would
    // go, and the test couldn't tell order of use from order of creation.
    EXPECT_EQ(ListStatus(t0), 200);

    const std::string t3 = api.Login(player);
    EXPECT_EQ(ListStatus(t1), 401) << "used longest ago";
    for (const std::string* t : {&t0, &t2, &t3}) EXPECT_EQ(ListStatus(*t), 200);
    // Many more log-ins: never more than the cap.
    std::string last;
    for (int i = 0; i < 12; ++i) last = api.Login(player);
    EXPECT_EQ(Sql("SELECT count(*) FROM tokens WHERE player = '" + player + "'"), "3");
    // The newest token must survive its own log-in: the cap takes an older one, not the one just
    // handed out.
    EXPECT_EQ(ListStatus(last), 200);
}

class PlayerRateTest : public SessionsTest {
protected:
    // No refill, so the counts below are exact whatever the machine's speed.
    std::vector<std::string> ServiceArgs() override {
        // A burst of 3 for each token and 4 for the player, neither refilled. The log-in limits
        // are raised so that getting the tokens isn't limited itself.
        return {"--rate", "0", "--burst", "3", "--player-rate", "0", "--player-burst", "4", "--auth-rate", "1000", "--auth-burst", "1000"};
    }
};

TEST_F(PlayerRateTest, MoreTokensDoNotMakeMoreRequests) {
    Api api(service->Url());
    const std::string player = NewPlayer();
    const std::string tokens[] = {api.Register(player), api.Login(player), api.Login(player)};
    int allowed = 0, limited = 0;
    // Nine requests in all. The first round takes 3 of the player's 4, the first token of the
    // second round takes the last, and the other 5 get 429. With limits per token alone, all nine
    // would pass.
    for (int round = 0; round < 3; ++round)
        for (const std::string& t : tokens) {
            const int s = ListStatus(t);
            // Each comparison adds 0 or 1. Another status adds to neither sum, so the totals of 4
            // and 5 would no longer come out.
            allowed += s == 200;
            limited += s == 429;
        }
    EXPECT_EQ(allowed, 4) << "three tokens of 3 each, one player of 4";
    EXPECT_EQ(limited, 5);
    EXPECT_EQ(ListStatus(api.Register(NewPlayer())), 200) << "another player has a limit of its own";
}

class LoginGuessTest : public SessionsTest {
protected:
    // With the address limit this high, a 429 in this test comes from the account's own wait.
    std::vector<std::string> ServiceArgs() override { return {"--auth-rate", "1000", "--auth-burst", "1000"}; }
};

TEST_F(LoginGuessTest, WrongGuessesAtOneAccountWaitLongerEachTimeAndNobodyElseWaits) {
    Api api(service->Url());
    const std::string player = NewPlayer(), neighbour = NewPlayer();
    api.Register(player);
    api.Register(neighbour);
    // All five wrong guesses are still answered with 401; the fifth failure starts the first wait.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Login(player, "wrong password " + std::to_string(i)).status, 401) << i;
    // Now even the right password waits, told for how long.
    Answer a = Login(player, kPassword);
    EXPECT_EQ(a.status, 429);
    EXPECT_EQ(a.retryAfter, "1");
    EXPECT_EQ(Login(neighbour, kPassword).status, 200) << "the same address, another account";

    // Just past the one-second wait, so the next guess is judged again instead of being put off.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // The sixth failure, which starts a wait of 2 seconds. The attempt answered with 429 did not
    // count as a failure, or the wait would have doubled once more, to 4.
    EXPECT_EQ(Login(player, "wrong again").status, 401);
    a = Login(player, kPassword);
    EXPECT_EQ(a.status, 429);
    EXPECT_EQ(a.retryAfter, "2") << "each failure doubles the wait";

    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_EQ(Login(player, kPassword).status, 200);
    // A log-in clears the count: four wrong guesses, and the right password goes straight in.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Login(player, "wrong").status, 401);
    EXPECT_EQ(Login(player, kPassword).status, 200);
}

class ProxiedTest : public SessionsTest {
protected:
    std::vector<std::string> ServiceArgs() override {
        return {"--trusted-proxy", "127.0.0.0/8", "--auth-rate", "0", "--auth-burst", "3"};
    }
};

TEST_F(ProxiedTest, AddressLimitsCountTheClientATrustedProxyForwardsAndNoClientsOwnHeader) {
    // Four log-ins with one header value. Each names a different unregistered player, so no
    // account gathers failures and a 429 can only come from the address limit.
    const auto attempts = [&](const std::string& url, const std::string& forwardedFor) {
        std::vector<int> statuses;
        for (int i = 0; i < 4; ++i) {
            httplib::Headers h;
            if (!forwardedFor.empty()) h.emplace("X-Forwarded-For", forwardedFor);
            statuses.push_back(Post(url, W::Route::Login, {{"player", NewPlayer()}, {"password", "not the password"}}, h).status);
        }
        return statuses;
    };
    const std::vector<int> threeThenLimited = {401, 401, 401, 429}, unlimited = {401, 401, 401, 401};
    // Behind the proxy (loopback is trusted here), each forwarded client has its own limit.
    EXPECT_EQ(attempts(service->Url(), "203.0.113.5"), threeThenLimited);
    EXPECT_EQ(attempts(service->Url(), "203.0.113.6"), threeThenLimited);
    // A client's own X-Forwarded-For passed on by the proxy does not change who it is.
    const std::vector<int> one = attempts(service->Url(), "198.51.100.1, 203.0.113.5");
    EXPECT_EQ(one, std::vector<int>(4, 429));
    // The proxy's chain: a second trusted hop is skipped, the client before it counts.
    EXPECT_EQ(attempts(service->Url(), "203.0.113.7, 127.0.0.9"), threeThenLimited);
    // The attempts through the longer chain were charged to this same client, so none are left.
    EXPECT_EQ(attempts(service->Url(), "203.0.113.7"), std::vector<int>(4, 429));
    const Answer limited = Post(service->Url(), W::Route::Login, {{"player", NewPlayer()}, {"password", "x"}},
                                {{"X-Forwarded-For", "203.0.113.5"}});
    EXPECT_FALSE(limited.retryAfter.empty());

    // Without a trusted proxy the header is nobody's word: every value is the peer's address.
    ServiceProcess direct(VELMORA_CLOUD_BINARY, Cluster()->Conninfo(),
                          {"--pbkdf2-iterations", "1000", "--auth-rate", "0", "--auth-burst", "3"});
    std::vector<int> statuses;
    for (int i = 0; i < 4; ++i)
        statuses.push_back(Post(direct.Url(), W::Route::Login, {{"player", NewPlayer()}, {"password", "x"}},
                                {{"X-Forwarded-For", "192.0.2." + std::to_string(i + 1)}})
                               .status);
    EXPECT_EQ(statuses, threeThenLimited);
}

class PasswordChangeTest : public SessionsTest {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--auth-rate", "1000", "--auth-burst", "1000"}; }
    // Runs the game's own program with the given arguments and feeds input, such as password
    // lines, to it. SDL's dummy audio driver means no sound device is needed.
    VelmoraTest::ProcessResult Velmora(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), VELMORA_BINARY);
        return VelmoraTest::RunProcess(args, input, {"SDL_AUDIODRIVER=dummy"});
    }
};

TEST_F(PasswordChangeTest, AChangeNeedsTheOldPasswordTakesTheRulesAndEndsEveryOtherToken) {
    Api api(service->Url());
    const std::string player = NewPlayer();
    const std::string t1 = api.Register(player), t2 = api.Login(player);
    const std::string fresh = "a new password of mine";
    // Asks without a token: the old password alone proves who is asking, and the answer carries a
    // new token for the device.
    const auto change = [&](const std::string& old, const std::string& next) {
        return Post(service->Url(), W::Route::Password, {{"player", player}, {"password", old}, {"newPassword", next}, {"device", "cli"}});
    };
    EXPECT_EQ(change("not the password", fresh).status, 401);
    EXPECT_EQ(change(kPassword, "too short").status, 400);
    EXPECT_EQ(change(kPassword, "password1234").status, 400);
    EXPECT_EQ(ListStatus(t1), 200) << "refused changes leave the tokens";

    const Answer a = change(kPassword, fresh);
    ASSERT_EQ(a.status, 200) << a.body.dump();
    EXPECT_EQ(a.body["player"], player);
    EXPECT_EQ(ListStatus(t1), 401);
    EXPECT_EQ(ListStatus(t2), 401);
    // The change ends both earlier tokens, so the one in this answer is the only one still good.
    EXPECT_EQ(ListStatus(a.body["token"].get<std::string>()), 200);
    EXPECT_EQ(Login(player, kPassword).status, 401);
    EXPECT_EQ(Login(player, fresh).status, 200);
}

TEST_F(PasswordChangeTest, TheCommandLineChangesThePasswordAndLogsOut) {
    const std::string player = NewPlayer(), dir = machineA.Path() + "/home";
    auto r = Velmora({"cloud", "register", "--server", service->Url(), "--player", player, "--data-dir", dir}, std::string(kPassword) + "\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string accountFile;
    // Looks for the account file by name, so the test doesn't depend on where below the data
    // directory it is kept.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.path().filename() == "cloud-account.json") accountFile = e.path().string();
    ASSERT_FALSE(accountFile.empty());
    std::string error;
    // Load's result is used without a check, which relies on the assertion above that the file was
    // found.
    const std::string before = Velmora::Platform::CloudAccount::Load(accountFile, error)->token;

    // Server and player come from the machine's account; the current password, then the new one.
    const std::string fresh = "another long password";
    r = Velmora({"cloud", "password", "--data-dir", dir}, "wrong password\n" + fresh + "\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("wrong player name or password"), std::string::npos) << r.err;
    r = Velmora({"cloud", "password", "--data-dir", dir}, std::string(kPassword) + "\n" + fresh + "\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string after = Velmora::Platform::CloudAccount::Load(accountFile, error)->token;
    EXPECT_NE(after, before);
    // The command must do both halves: have the service end the old token and write the new one to
    // the account file.
    EXPECT_EQ(ListStatus(before), 401);
    EXPECT_EQ(ListStatus(after), 200) << "the machine keeps playing on its new token";
    EXPECT_EQ(Login(player, fresh).status, 200);

    r = Velmora({"cloud", "logout", "--data-dir", dir});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ListStatus(after), 401);
    EXPECT_FALSE(std::filesystem::exists(accountFile));
    EXPECT_EQ(Velmora({"cloud", "logout", "--data-dir", dir}).exitCode, 1) << "not signed in any more";
    // Exit code 2 for this combination of options, unlike the 1 for a wrong password or a second
    // log-out above.
    EXPECT_EQ(Velmora({"cloud", "login", "--everywhere", "--server", service->Url(), "--data-dir", dir}).exitCode, 2);
}

// A database of the service as it was before sessions ended: old tables, an account hashed at
// 1,000 iterations with an 8-character password, a token made 400 days ago.
TEST_F(SessionsTest, AnOlderDatabaseIsUpgradedAtStartAndItsAccountsHashedAtTheDefaultCountAtLogIn) {
    // The process id in the name keeps runs that share a cluster from creating the same database.
    const std::string db = "upgrade" + std::to_string(getpid());
    Sql("CREATE DATABASE " + db);
    const std::string player = NewPlayer(), password = "8letters", salt = "00112233445566778899aabbccddeeff";
    const std::string token = W::NewToken();
    Sql("CREATE TABLE accounts(player TEXT PRIMARY KEY, salt TEXT NOT NULL, hash TEXT NOT NULL, iterations INTEGER NOT NULL,"
        " created_ms BIGINT NOT NULL)",
        db);
    // The old layout has no last_used_ms column, so the service has to add a last use for tokens
    // it finds.
    Sql("CREATE TABLE tokens(hash TEXT PRIMARY KEY, player TEXT NOT NULL, device TEXT NOT NULL, created_ms BIGINT NOT NULL)", db);
    Sql("INSERT INTO accounts VALUES('" + player + "', '" + salt + "', '" + Pbkdf2Hex(password, salt, 1000) + "', 1000, 0)", db);
    // At 400 days the token is far past the 30-day limit. If the upgrade took created_ms as its
    // last use, the device would be signed out at once.
    Sql("INSERT INTO tokens VALUES('" + W::TokenHash(token) + "', '" + player + "', 'old', " +
            std::to_string(NowMs() - 400 * kDayMs) + ")",
        db);

    // The service at its default count.
    std::string conninfo = Cluster()->Conninfo();
    // The connection text must contain dbname=postgres; otherwise find gives npos and replace
    // throws std::out_of_range.
    conninfo.replace(conninfo.find("dbname=postgres"), std::string("dbname=postgres").size(), "dbname=" + db);
    // No arguments for the iteration count, unlike the 1,000 given to the directly reached service
    // above, so the default applies.
    ServiceProcess upgraded(VELMORA_CLOUD_BINARY, conninfo, {});
    Api api(upgraded.Url());
    int status = 0;
    api.Call(W::Route::List, {}, status, token);
    EXPECT_EQ(status, 200) << "a device signed in before the upgrade stays signed in";

    const Answer login = Post(upgraded.Url(), W::Route::Login, {{"player", player}, {"password", password}});
    ASSERT_EQ(login.status, 200) << "an account made under the older rules keeps its password";
    // The two comparisons are made in SQL, and psql prints a true value as t. A new salt and hash
    // together with the new count show that the row was really hashed again and not just
    // relabelled.
    const std::string row = Sql("SELECT iterations, salt <> '" + salt + "', hash <> '" + Pbkdf2Hex(password, salt, 1000) +
                                    "' FROM accounts WHERE player = '" + player + "'",
                                db);
    EXPECT_EQ(row, "600000|t|t") << "hashed again at 600,000 iterations with a new salt";
    // This log-in is checked against the new hash, so it shows that the rewritten row still fits
    // the same password; the next one, off by a letter, shows that it doesn't accept others.
    EXPECT_EQ(Post(upgraded.Url(), W::Route::Login, {{"player", player}, {"password", password}}).status, 200);
    EXPECT_EQ(Post(upgraded.Url(), W::Route::Login, {{"player", player}, {"password", "8letterz"}}).status, 401);

    const std::string fresh = NewPlayer();
    ASSERT_EQ(Post(upgraded.Url(), W::Route::Register, {{"player", fresh}, {"password", kPassword}}).status, 200);
    EXPECT_EQ(Sql("SELECT iterations FROM accounts WHERE player = '" + fresh + "'", db), "600000");
}

}  // namespace
}  // namespace CloudTest
