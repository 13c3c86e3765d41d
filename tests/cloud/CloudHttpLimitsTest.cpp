// The service's HTTP layer under requests that try to take it down: slow and idle clients,
// bodies past the limit in every framing, deep JSON, crowds from one address, forged log lines.
#include <openssl/ssl.h>

#include <fstream>
#include <sstream>

#include "CloudTestSupport.h"
#include "RawHttp.h"

namespace CloudTest {
namespace {
namespace W = Velmora::CloudWire;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// A health check on a connection of its own, as the game makes its requests; its time.
double TimedHealth(int port, int& status) {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(5);
    c.set_read_timeout(5);
    const auto start = Clock::now();
    auto r = c.Get(W::Route::Health);
    // No answer within the time-outs counts as status 0, which fails a caller's check for 200.
    status = r ? r->status : 0;
    return Seconds(start);
}

class SlowClientTest : public CloudFixture {
protected:
    // A request has 3 s in all, while an idle connection has 30 s: the slow clients can be cut
    // while the idle ones are still entitled to stay.
    std::vector<std::string> ServiceArgs() override { return {"--request-timeout-ms", "3000", "--idle-timeout-ms", "30000"}; }
};

TEST_F(SlowClientTest, SixtyFourSlowAndSixtyFourIdleClientsLeaveHealthChecksFastAndSlowOnesAreCut) {
    constexpr int kSlow = 64, kIdle = 64;
    std::vector<std::unique_ptr<RawClient>> slow, idle;
    // Each from an address of its own, so no per-address cap is what saves the service.
    for (int i = 0; i < kSlow; ++i) {
        slow.push_back(std::make_unique<RawClient>(service->Port(), "127.0.1." + std::to_string(i + 1)));
        ASSERT_TRUE(slow.back()->Connected());
        // Half stall in the headers, half in a body.
        ASSERT_TRUE(slow.back()->Send(i % 2 ? "POST /v1/accounts HTTP/1.1\r\nHost: t\r\nX-Slow: "
                                            : "POST /v1/accounts HTTP/1.1\r\nHost: t\r\nContent-Length: 1000\r\n\r\n{\"player\": \""));
    }
    for (int i = 0; i < kIdle; ++i) {
        idle.push_back(std::make_unique<RawClient>(service->Port(), "127.0.2." + std::to_string(i + 1)));
        ASSERT_TRUE(idle.back()->Send("GET /v1/health HTTP/1.1\r\nHost: t\r\n\r\n"));
        ASSERT_EQ(idle.back()->Read(10000).status, 200) << i;  // then it stays open, kept alive
    }
    std::atomic<bool> dripping{true};
    std::thread dripper([&] {
        while (dripping) {
            // One byte per connection every 100 ms defeats a time-out that starts again with each
            // read; only a limit on the whole request ends it. The byte extends a header value or
            // a body, and the 1000-byte body would take about 100 s to fill. Send's result is
            // ignored because connections are cut while this runs.
            for (auto& c : slow) c->Send("a");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // Asked while all 128 connections are open, 64 of them dripping: a service that gave each
    // connection a worker from a small pool would have none left for these.
    for (int i = 0; i < 5; ++i) {
        int status = 0;
        const double took = TimedHealth(service->Port(), status);
        EXPECT_EQ(status, 200) << i;
        EXPECT_LT(took, 1.0) << i;
    }
    // The slow ones are cut when their whole request has taken its time, dripping or not.
    const auto cutFrom = Clock::now();
    int cut = 0;
    // The reads run one after another, but the requests all began at about the same time, so once
    // the first is cut the others follow closely and the loop does not add up 64 time-outs.
    for (auto& c : slow) {
        const RawClient::Answer a = c->Read(15000);
        cut += a.status == 408;
    }
    dripping = false;
    // Since the thread started only EXPECTs have been used, because an ASSERT would return with it
    // still joinable and end the process. It must also stop before the clients it writes to are
    // destroyed.
    dripper.join();
    EXPECT_EQ(cut, kSlow);
    EXPECT_LT(Seconds(cutFrom), 15.0);
    // The idle ones still work: their connections cost a socket, not a thread.
    ASSERT_TRUE(idle.front()->Send("GET /v1/health HTTP/1.1\r\nHost: t\r\n\r\n"));
    EXPECT_EQ(idle.front()->Read(10000).status, 200);
}

class ConnectionLimitTest : public CloudFixture {
protected:
    std::vector<std::string> ServiceArgs() override {
        // The long idle time-out keeps the first eight connections open, and so counted, while the
        // ninth tries.
        return {"--connections-per-address", "8", "--requests-per-connection", "3", "--idle-timeout-ms", "30000"};
    }
};

TEST_F(ConnectionLimitTest, OneAddressHoldsAtMostItsConnectionsAndAConnectionServesAtMostItsRequests) {
    std::vector<std::unique_ptr<RawClient>> crowd;
    for (int i = 0; i < 8; ++i) {
        crowd.push_back(std::make_unique<RawClient>(service->Port(), "127.0.3.1"));
        ASSERT_TRUE(crowd.back()->Send("GET /v1/health HTTP/1.1\r\nHost: t\r\n\r\n"));
        // Waiting for each answer makes sure that the service has accepted the connection before
        // the next one is opened.
        ASSERT_EQ(crowd.back()->Read(10000).status, 200);
    }
    RawClient ninth(service->Port(), "127.0.3.1");
    // The ninth sends nothing: the refusal has to come on connecting, without a request to answer.
    const RawClient::Answer refused = ninth.Read(10000);
    EXPECT_EQ(refused.status, 503);
    EXPECT_NE(refused.body.find("too many connections from this address"), std::string::npos) << refused.body;
    EXPECT_TRUE(ninth.EndsWithin(10000));
    // Another address is not affected.
    RawClient other(service->Port(), "127.0.3.2");
    ASSERT_TRUE(other.Send("GET /v1/health HTTP/1.1\r\nHost: t\r\n\r\n"));
    EXPECT_EQ(other.Read(10000).status, 200);

    // Keep-alive: the third answer on a connection closes it.
    RawClient keep(service->Port(), "127.0.3.3");
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(keep.Send("GET /v1/health HTTP/1.1\r\nHost: t\r\n\r\n"));
        const RawClient::Answer a = keep.Read(10000);
        EXPECT_EQ(a.status, 200) << i;
        // Checks both ways: the header must be missing from answers 1 and 2 and present in answer
        // 3, the limit set by --requests-per-connection.
        EXPECT_EQ(a.head.find("Connection: close") != std::string::npos, i == 3) << a.head;
    }
    EXPECT_TRUE(keep.EndsWithin(10000));
}

class HttpLimitsTest : public CloudFixture {};

// A body past the limit is refused while it arrives, whatever says how long it is.
TEST_F(HttpLimitsTest, ABodyPastTheLimitIsRefusedAsItArrivesInEveryFraming) {
    const size_t limit = W::kMaxBodyBytes;
    const std::string block(64 * 1024, '[');
    std::ostringstream chunkSize;
    // A chunk's size is written in hexadecimal: 64 * 1024 is 65536, so each chunk starts with
    // "10000".
    chunkSize << std::hex << block.size();
    struct Case {
        const char* what;
        std::string head;   // the request line and headers
        std::string piece;  // what is sent again and again after them
    };
    // The stated length of 268435456 is 256 MiB, while the loop below stops at 64 MiB, so these
    // bodies are never complete and the answer can't have waited for their end. The last case has
    // an empty piece: it must be refused on its headers alone.
    const Case cases[] = {
        {"chunked", "POST /v1/accounts HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n", chunkSize.str() + "\r\n" + block + "\r\n"},
        {"no length, read to the end", "POST /v1/accounts HTTP/1.1\r\nHost: t\r\n\r\n", block},
        {"a length past the limit", "POST /v1/accounts HTTP/1.1\r\nHost: t\r\nContent-Length: 268435456\r\n\r\n", block},
        {"a length past the limit, asking to continue",
         "POST /v1/accounts HTTP/1.1\r\nHost: t\r\nContent-Length: 268435456\r\nExpect: 100-continue\r\n\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawClient client(service->Port());
        const int small = 64 * 1024;  // little of what is "sent" waits in this side's buffer
        setsockopt(client.Fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ASSERT_TRUE(client.Send(c.head));
        size_t sent = 0;
        // Up to 64 MiB, looking for the answer after each piece.
        while (!c.piece.empty() && sent < 64u * 1024 * 1024 && !client.Readable(0)) {
            // A failed send means that the service has closed its side; the answer may already be
            // waiting, so the loop ends and the read below still looks for it.
            if (!client.Send(c.piece)) break;
            sent += c.piece.size();
        }
        const RawClient::Answer a = client.Read(20000);
        EXPECT_EQ(a.status, 413) << a.head;
        EXPECT_NE(a.body.find("too large"), std::string::npos) << a.body;
        // The service's receive buffer holds a few MiB more than it has read.
        EXPECT_LT(sent, limit + 8 * 1024 * 1024) << "the answer came only after " << sent << " bytes";
        EXPECT_TRUE(client.EndsWithin(20000));
    }
    // The service is still there and well.
    int status = 0;
    TimedHealth(service->Port(), status);
    EXPECT_EQ(status, 200);
}

TEST_F(HttpLimitsTest, BodiesOfTheWrongShapeAreRefusedWithTheirReason) {
    Api api(service->Url());
    const std::string token = api.Register(NewPlayer());
    // A real version as the base, so that the commits below can fail only for the one field that
    // each case spoils.
    const int64_t head = api.Open(token, "save")["version"];
    // Both parameters are json and not a string and an integer, so that a case can pass 1e300, 1.5
    // or a value past int64 unchanged.
    const auto commit = [&](const json& description, const json& played) {
        return json{{"name", "save"}, {"base", head}, {"description", description}, {"playedTicks", played}, {"content", ""}}.dump();
    };
    std::string deep(4 * 1024 * 1024, '[');
    // Makes 100 001 empty arrays inside one, only two levels deep, so the limit on nesting does
    // not apply and the limit on number has to. The closing piece holds a last array because a
    // comma before the bracket would not be valid JSON.
    std::string wide = "[";
    for (int i = 0; i < 100000; ++i) wide += "[],";
    wide += "[]]";
    struct Case {
        const char* what;
        const char* route;
        std::string body;
        bool withToken;
        int status;
        const char* reason;
    };
    // Strings with a NUL are built with their length, as a plain literal would end at the NUL:
    // "before", the NUL and "after" make 6 + 1 + 5 = 12. The value past int64 is the largest that
    // 64 unsigned bits hold, which would turn into -1 if it were cast.
    const Case cases[] = {
        {"4 MiB of [", W::Route::Register, deep, false, 400, "nested deeper than"},
        {"100 000 empty arrays", W::Route::Register, wide, false, 400, "more than"},
        {"deep JSON with a token", W::Route::Commit, "{\"name\": [[[[[[[[[[[[\"save\"]]]]]]]]]]]]}", true, 400, "nested deeper than"},
        {"a NUL in the description", W::Route::Commit, commit(std::string("before\0after", 12), 1), true, 400, "NUL"},
        {"a NUL in a player name", W::Route::Register,
         json{{"player", std::string("a\0b", 3)}, {"password", kPassword}}.dump(), false, 400, "NUL"},
        {"a played time of 1e300", W::Route::Commit, commit("d", 1e300), true, 400, "playedTicks"},
        {"a played time of 1.5", W::Route::Commit, commit("d", 1.5), true, 400, "playedTicks"},
        {"a played time past int64", W::Route::Commit, commit("d", 18446744073709551615ull), true, 400, "playedTicks"},
        {"a negative played time", W::Route::Commit, commit("d", -1), true, 400, "playedTicks"},
        {"a description of 1025 bytes", W::Route::Commit, commit(std::string(1025, 'd'), 1), true, 400, "description"},
        {"a version of 1e300", W::Route::Read, "{\"name\": \"save\", \"version\": 1e300}", true, 400, "version"},
        {"a zero-width space in a snapshot name", W::Route::Open,
         json{{"name", "sa\u200bve"}, {"strategy", "longestPlaytime"}}.dump(), true, 400, "snapshot name"},
        {"a right-to-left override in a snapshot name", W::Route::Open,
         json{{"name", "\u202eevas"}, {"strategy", "longestPlaytime"}}.dump(), true, 400, "snapshot name"},
        {"a right-to-left override in a device name", W::Route::Register,
         json{{"player", NewPlayer()}, {"password", kPassword}, {"device", "\u202ePC"}}.dump(), false, 400, "device name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        httplib::Headers h;
        if (c.withToken) h.emplace("Authorization", "Bearer " + token);
        auto r = api.client.Post(c.route, h, c.body, "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << r->body;
        // Every case expects 400, so the status alone would not show that the intended rule
        // refused it; the reason does.
        EXPECT_NE(r->body.find(c.reason), std::string::npos) << r->body;
    }
    // Within the limits all goes through.
    const json ok = api.Ok(W::Route::Commit, json::parse(commit(std::string(1024, 'd'), W::kMaxPlayedTicks)), token);
    // 1024 bytes pass where the table's 1025 are refused, which pins the limit from both sides.
    // The played time sent with it is the highest allowed, so that bound is inclusive too.
    EXPECT_EQ(ok["description"].get<std::string>().size(), 1024u);
}

TEST_F(HttpLimitsTest, PipelinedRequestsAndExpectContinueAreServedInOrder) {
    RawClient c(service->Port());
    // Three requests leave in one send, before any answer is read. The last body comes as two
    // chunks of one byte, "{" and "}", ended by the chunk of size 0.
    ASSERT_TRUE(c.Send("GET /v1/health HTTP/1.1\r\nHost: t\r\n\r\nGET /v1/nowhere HTTP/1.1\r\nHost: t\r\n\r\n"
                       "POST /v1/accounts HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n{\r\n1\r\n}\r\n0\r\n\r\n"));
    // The three statuses differ, so answers in the wrong order would fail.
    EXPECT_EQ(c.Read(10000).status, 200);
    EXPECT_EQ(c.Read(10000).status, 404);
    EXPECT_EQ(c.Read(10000).status, 400);  // "{}" is no account
    // A client that asks before it sends its body is told to go on, then answered.
    ASSERT_TRUE(c.Send("POST /v1/accounts HTTP/1.1\r\nHost: t\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\n"));
    // The body is held back until something arrives; a service that silently waited for it would
    // fail here.
    ASSERT_TRUE(c.Readable(10000));
    ASSERT_TRUE(c.Send("{}"));
    const RawClient::Answer a = c.Read(10000);
    EXPECT_EQ(a.status, 400);
    EXPECT_NE(a.body.find("not the request's JSON"), std::string::npos) << a.body;
}

TEST_F(HttpLimitsTest, ARangeHeaderGetsTheWholeAnswer) {
    httplib::Client c("127.0.0.1", service->Port());
    // Asks for the first two bytes only; a server that honoured it would answer 206 with a
    // fragment that is not JSON.
    auto r = c.Get(W::Route::Health, {{"Range", "bytes=0-1"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // Parsing without exceptions turns a broken body into a discarded value, which is unequal to
    // the expected object, so the test reports the body instead of throwing.
    EXPECT_EQ(json::parse(r->body, nullptr, false), json({{"database", true}, {"leader", true}})) << r->body;
}

TEST_F(HttpLimitsTest, NoRequestCanWriteALineOfTheLogOrATerminalSequence) {
    // The control characters come percent-encoded and raw, in the path, the method and a header.
    // The last one is a control character beyond ASCII, two bytes in UTF-8, which a check for
    // bytes below 0x20 alone would let through.
    const char* requests[] = {
        "GET /v1/health%0a2024-01-01T00:00:00Z%20POST%20/v1/snapshots/commit%20200 HTTP/1.1\r\nHost: t\r\n\r\n",
        "GET /v1/%1b[31mred HTTP/1.1\r\nHost: t\r\n\r\n",
        "GE\x1b[2JT /v1/health HTTP/1.1\r\nHost: t\r\n\r\n",
        "GET /v1/\x1b[2Jhealth HTTP/1.1\r\nHost: t\r\n\r\n",
        "GET /v1/health HTTP/1.1\r\nHost: t\r\nX-Forged: a\rb\r\n\r\n",
        "GET /v1/\xc2\x85health HTTP/1.1\r\nHost: t\r\n\r\n",
    };
    for (const char* request : requests) {
        RawClient c(service->Port());
        ASSERT_TRUE(c.Send(request));
        const RawClient::Answer a = c.Read(10000);
        // A request that got no status at all fails here as well.
        EXPECT_GE(a.status, 400) << request;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the last line written
    std::istringstream log(service->Log());
    int lines = 0;
    for (std::string line; std::getline(log, line); ++lines) {
        // Every line is the service's own: a time stamp, then printable ASCII only.
        EXPECT_EQ(line.rfind("20", 0), 0u) << line;
        // The forged stamp also starts with "20" and would pass the check above. It stands at the
        // start of a line only if the encoded line feed of the first request was written out as a
        // real one.
        EXPECT_NE(line.rfind("2024-01-01T00:00:00Z", 0), 0u) << "a forged line: " << line;
        // Bytes from 0x80 up fail whether char is signed or not: they are negative and below 0x20,
        // or else above 0x7e.
        for (const char ch : line) EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << line;
    }
    // One line for each of the six requests at least, so an empty log can't pass the loop
    // unchecked.
    EXPECT_GE(lines, 6);
}

class BadTokenTest : public CloudFixture {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--bad-token-rate", "1", "--bad-token-burst", "3"}; }
};

TEST_F(BadTokenTest, UnknownTokensAreLimitedPerAddress) {
    Api api(service->Url());
    int status = 0;
    for (int i = 0; i < 6; ++i) {
        // A new well-formed token each time: the per-token limit never sees one twice.
        api.Call(W::Route::List, {}, status, W::NewToken());
        // The burst of 3 lets calls 0 to 2 through to a 401, and calls 3 to 5 get 429. This relies
        // on the six calls being made faster than the allowance refills at a rate of 1.
        EXPECT_EQ(status, i < 3 ? 401 : 429) << i;
    }
}

TEST_F(HttpLimitsTest, PlayerNamesDifferInMoreThanCase) {
    Api api(service->Url());
    const std::string lower = NewPlayer();
    std::string upper = lower;
    // toupper is undefined for negative values, hence the cast to unsigned char first.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const json made = api.Ok(W::Route::Register, {{"player", upper}, {"password", kPassword}, {"device", "test"}});
    // Registered in capitals, the name comes back in lower case: that is the form kept, so the
    // lower-case registration below collides with it and a mixed-case login finds the same
    // account.
    EXPECT_EQ(made["player"], lower);
    int status = 0;
    api.Call(W::Route::Register, {{"player", lower}, {"password", kPassword}}, status);
    EXPECT_EQ(status, 409);
    std::string mixed = lower;
    mixed[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[0])));
    const json in = api.Ok(W::Route::Login, {{"player", mixed}, {"password", kPassword}, {"device", "test"}});
    // value() with a default makes a missing key a failed expectation instead of an exception.
    EXPECT_EQ(in.value("player", std::string()), lower);
    EXPECT_EQ(api.Ok(W::Route::SignIn, json::object(), in.value("token", std::string()))["player"], lower);
}

class HistoryPagesTest : public CloudFixture {
protected:
    // Keeping 100 versions leaves all 41 of the history in place, and the raised rates let the
    // many opens and commits through.
    std::vector<std::string> ServiceArgs() override { return {"--rate", "1000", "--burst", "1000", "--player-rate", "1000", "--player-burst", "1000", "--keep-versions", "100"}; }
};

TEST_F(HistoryPagesTest, SnapshotsPerPlayerAreCappedAndTheHistoryComesInPages) {
    Api api(service->Url());
    const std::string token = api.Register(NewPlayer());
    for (int i = 0; i < W::kMaxSnapshotsPerPlayer; ++i) api.Open(token, "slot" + std::to_string(i));
    int status = 0;
    const json refused = api.Call(W::Route::Open, {{"name", "one too many"}, {"strategy", "longestPlaytime"}}, status, token);
    EXPECT_EQ(status, 409);
    // The number is written out in this text, so a change of kMaxSnapshotsPerPlayer needs a change
    // here too.
    EXPECT_NE(refused.dump().find("at most 16 snapshots"), std::string::npos) << refused.dump();
    EXPECT_EQ(api.Ok(W::Route::List, {}, token)["snapshots"].size(), static_cast<size_t>(W::kMaxSnapshotsPerPlayer));
    api.Open(token, "slot0");  // an existing one still opens

    // 40 commits and the empty first version: 41 kept, in pages of 32 at most, newest first.
    int64_t head = api.Open(token, "slot0")["version"];
    // Each commit builds on the version the last one returned, so the history is one line without
    // conflicts.
    for (int i = 0; i < 40; ++i) head = api.Commit(token, "slot0", head, i, "v" + std::to_string(i))["version"];
    std::vector<int64_t> seen;
    json page = api.Ok(W::Route::History, {{"name", "slot0"}}, token);
    EXPECT_EQ(page["versions"].size(), static_cast<size_t>(W::kHistoryPageSize));
    // The first page holds 32 versions, then pages of 5 and 4 make up the 41. Ten rounds are more
    // than enough and stop the loop if "next" never ends.
    for (int guard = 0; guard < 10; ++guard) {
        for (const auto& v : page["versions"]) seen.push_back(v["version"]);
        if (!page.contains("next")) break;
        page = api.Ok(W::Route::History, {{"name", "slot0"}, {"before", page["next"]}, {"limit", 5}}, token);
        EXPECT_LE(page["versions"].size(), 5u);
    }
    ASSERT_EQ(seen.size(), 41u);
    EXPECT_EQ(seen.front(), head);
    EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend()));
    // is_sorted accepts equal neighbours, so a version repeated where two pages meet is caught
    // only here; once sorted, duplicates stand side by side.
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    // One more than the page size of 32: a limit that is too high is refused, not lowered
    // silently.
    api.Call(W::Route::History, {{"name", "slot0"}, {"limit", 33}}, status, token);
    EXPECT_EQ(status, 400);
}

TEST_F(HttpLimitsTest, AConflictResolvedAtOpenIsLogged) {
    Api api(service->Url());
    const std::string player = NewPlayer();
    const std::string token = api.Register(player);
    const int64_t base = api.Open(token, "save")["version"];
    const int64_t longer = api.Commit(token, "save", base, 100, "played longer")["version"];
    // Commits on the same base as the one before, which makes the conflict. The shorter game comes
    // second, so a service that simply took the latest commit would pick the wrong one at the open
    // below.
    const int64_t shorter = api.Commit(token, "save", base, 50, "played shorter")["version"];
    EXPECT_EQ(api.Open(token, "save")["version"], longer);
    // The log is read from outside the service, so its line is given a moment to be written.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string log = service->Log();
    // The winner is named as current with its 100 s and the other version as the loser with its 50
    // s, so swapped versions or times fail as well as a missing line.
    const std::string expected = "conflict resolved at open: player=" + player + " snapshot=\"save\" strategy=longestPlaytime current=" +
                                 std::to_string(longer) + " (played 100 s) losers=" + std::to_string(shorter) + " (played 50 s)";
    EXPECT_NE(log.find(expected), std::string::npos) << log;
}

}  // namespace
}  // namespace CloudTest
