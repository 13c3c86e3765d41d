// The desktop saved-games service's contract: one answer per request, on the main thread in a
// frame, for successes, refusals and faults alike.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "engine/Engine.h"
#include "platform/savedgames/SnapshotStore.h"
#include "platform/savedgames/SqliteSavedGames.h"

namespace {
using namespace Velmora::Platform;
using Engine::SavedGameRequestStatus;

// Answers reach the tests while they run frames on rt, so a test makes a request, calls Settle and
// then looks at what its callback stored. Each test has its own directory, and with it its own
// database file.
class SavedGamesServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the template has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/velmora-service-XXXXXX";
        dir = mkdtemp(tmpl);
        // The statics are reset before the runtime is built, and again in TearDown once it is
        // gone, so neither reset happens under a live rt.
        Engine::StaticResets::ResetAll();
        rt = std::make_unique<Engine::Runtime>(std::make_unique<Engine::ManualClock>());
        service = std::make_shared<SqliteSavedGames>(*rt, dir + "/savedgames.db");
    }
    // The order matters. The service was built with a reference to the runtime, so it is shut down
    // and released first, and the directory with its database goes last. A test may already have
    // shut the service down, so Shutdown has to stand a second call.
    void TearDown() override {
        service->Shutdown();
        service.reset();
        rt.reset();
        Engine::StaticResets::ResetAll();
        std::filesystem::remove_all(dir);
    }
    // Runs frames until nothing is outstanding, with a pause of 1 ms between them so that work
    // outside this thread can get on. It gives up after 5000 rounds, at least 5 s, without
    // reporting that, so callers have to check that their answer came. With nothing outstanding it
    // runs no frame at all.
    void Settle() {
        for (int i = 0; i < 5000 && service->Outstanding() > 0; ++i) {
            rt->Frame(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Initialises, activates and authenticates, in that order, then returns the client. Settle
    // must come before the return because the callback writes to the local ok. A failed sign-in is
    // only recorded here and does not stop the test, so tests that go on to use the client assert
    // that it is not null.
    std::shared_ptr<Engine::SavedGamesClient> SignIn() {
        service->Initialize({true});
        service->Activate();
        bool ok = false;
        service->Authenticate([&](bool b) { ok = b; });
        Settle();
        EXPECT_TRUE(ok);
        return service->SavedGameClient();
    }
    std::string dir;
    // Members are destroyed in reverse order, so service still goes before the runtime it refers
    // to if TearDown has not released them.
    std::unique_ptr<Engine::Runtime> rt;
    std::shared_ptr<SqliteSavedGames> service;
};

TEST_F(SavedGamesServiceTest, SignInNeedsInitialisationAndActivation) {
    // ok starts as true, so the false checked below can only have come from the callback.
    bool answered = false, ok = true;
    service->Authenticate([&](bool b) { answered = true, ok = b; });
    EXPECT_FALSE(answered);
    Settle();
    EXPECT_TRUE(answered);
    EXPECT_FALSE(ok);
    EXPECT_EQ(service->SavedGameClient(), nullptr);
    // The refusal above leaves nothing stuck: the same service signs in once it is initialised and
    // activated.
    EXPECT_NE(SignIn(), nullptr);
    EXPECT_TRUE(service->IsAuthenticated());
}

TEST_F(SavedGamesServiceTest, EveryRequestGetsOneAnswerInAFrame) {
    auto client = SignIn();
    ASSERT_NE(client, nullptr);
    Engine::SavedGameMetadataPtr opened;
    client->OpenWithAutomaticConflictResolution("save", Engine::DataSource::ReadCacheOrNetwork,
                                                Engine::ConflictResolutionStrategy::UseLongestPlaytime,
                                                [&](SavedGameRequestStatus, Engine::SavedGameMetadataPtr m) { opened = m; });
    // The metadata must have arrived before the table is built, because read(opened) and
    // commit(opened, ...) copy the pointer at that moment.
    Settle();
    ASSERT_NE(opened, nullptr);

    struct Case {
        const char* name;
        const char* key;
        const char* value;
        // Starts the request and passes on the status alone. The calls have callbacks of different
        // shapes, and this common form lets one loop check them all.
        std::function<void(std::function<void(SavedGameRequestStatus)>)> request;
        SavedGameRequestStatus expected;
    };
    // open, read and commit return a request for the table to run later. Those requests capture by
    // value, since the helper's parameters are gone by then. list takes no argument, so it is a
    // request itself.
    auto open = [&](std::string name) {
        return [client, name](std::function<void(SavedGameRequestStatus)> done) {
            client->OpenWithAutomaticConflictResolution(name, Engine::DataSource::ReadCacheOrNetwork,
                                                        Engine::ConflictResolutionStrategy::UseLongestPlaytime,
                                                        [done](SavedGameRequestStatus s, Engine::SavedGameMetadataPtr) { done(s); });
        };
    };
    auto read = [&](Engine::SavedGameMetadataPtr m) {
        return [client, m](std::function<void(SavedGameRequestStatus)> done) {
            client->ReadBinaryData(m, [done](SavedGameRequestStatus s, std::vector<uint8_t>) { done(s); });
        };
    };
    auto commit = [&](Engine::SavedGameMetadataPtr m, Engine::TimeSpan played) {
        return [client, m, played](std::function<void(SavedGameRequestStatus)> done) {
            client->CommitUpdate(m, Engine::SavedGameMetadataUpdate::Builder().WithUpdatedPlayedTime(played).Build(), {'x'},
                                 [done](SavedGameRequestStatus s, Engine::SavedGameMetadataPtr) { done(s); });
        };
    };
    auto list = [&](std::function<void(SavedGameRequestStatus)> done) {
        client->FetchAllSavedGames(Engine::DataSource::ReadNetworkOnly,
                                   [done](SavedGameRequestStatus s, std::vector<Engine::SavedGameMetadataPtr>) { done(s); });
    };
    const Engine::TimeSpan minute = Engine::TimeSpan::FromMinutes(1);
    // A forced status may be written by name or as a number: -1 for the read gives TimeoutError.
    // The network counts as down with off as well as with false, and requests then end in
    // TimeoutError.
    const Case cases[] = {
        {"open", nullptr, nullptr, open("save"), SavedGameRequestStatus::Success},
        {"open without a name", nullptr, nullptr, open(""), SavedGameRequestStatus::BadInputError},
        {"open with a control character", nullptr, nullptr, open("a\nb"), SavedGameRequestStatus::BadInputError},
        {"open failing", "savedgames.open_status", "AuthenticationError", open("save"), SavedGameRequestStatus::AuthenticationError},
        {"read", nullptr, nullptr, read(opened), SavedGameRequestStatus::Success},
        {"read without metadata", nullptr, nullptr, read(nullptr), SavedGameRequestStatus::BadInputError},
        {"read failing", "savedgames.read_status", "-1", read(opened), SavedGameRequestStatus::TimeoutError},
        {"commit", nullptr, nullptr, commit(opened, minute), SavedGameRequestStatus::Success},
        {"commit of a negative played time", nullptr, nullptr, commit(opened, -minute), SavedGameRequestStatus::BadInputError},
        {"commit failing", "savedgames.commit", "BadInputError", commit(opened, minute), SavedGameRequestStatus::BadInputError},
        {"list", nullptr, nullptr, list, SavedGameRequestStatus::Success},
        {"list offline", "savedgames.network", "off", list, SavedGameRequestStatus::TimeoutError},
        {"open offline", "savedgames.network", "false", open("save"), SavedGameRequestStatus::TimeoutError},
    };
    for (const Case& c : cases) {
        // Without the reset, a failure forced by one row would carry over into the next, for
        // instance from "open failing" to "open offline".
        Engine::ServiceSettings::Reset();
        if (c.key) Engine::ServiceSettings::Set(c.key, c.value);
        int answers = 0;
        SavedGameRequestStatus status{};
        bool onMainThread = false;
        const auto main = std::this_thread::get_id();
        c.request([&](SavedGameRequestStatus s) {
            ++answers;
            status = s;
            onMainThread = std::this_thread::get_id() == main;
        });
        // The request has returned but no frame has run, so an answer counted here would have come
        // from inside the call, where callers do not expect their callback yet.
        EXPECT_EQ(answers, 0) << c.name << ": answered inside the request";
        Settle();
        EXPECT_EQ(answers, 1) << c.name;
        EXPECT_EQ(status, c.expected) << c.name;
        EXPECT_TRUE(onMainThread) << c.name;
    }
}

TEST_F(SavedGamesServiceTest, AnUnusableDatabaseFailsEveryRequestWithAnAnswer) {
    // The database path is a directory: SQLite cannot open it.
    std::filesystem::create_directories(dir + "/savedgames.db");
    service->Initialize({true});
    service->Activate();
    // An optional tells no answer from a refusal: left empty, it does not compare equal to false.
    std::optional<bool> ok;
    service->Authenticate([&](bool b) { ok = b; });
    Settle();
    EXPECT_EQ(ok, false);
    EXPECT_EQ(service->SavedGameClient(), nullptr);
}

// Requests still queued when the quit's flush gives up: each gets exactly one answer (those never
// worked on a TimeoutError), nothing stays outstanding, and the quit does not wait for the queue:
// only the request in hand when the flush gave up is worked off.
TEST_F(SavedGamesServiceTest, RequestsQueuedWhenTheFlushGivesUpAreEachAnsweredOnce) {
    auto client = SignIn();
    ASSERT_NE(client, nullptr);
    // The delay is set after SignIn, so the sign-in is not slowed by it.
    Engine::ServiceSettings::Set("savedgames.latency_ms", "300");
    constexpr int kRequests = 40;  // 12 s of work if the queue were worked off; the quit takes about 0.35 s
    // Each request has its own list, so a second answer shows up as a size of 2 instead of
    // overwriting the first. The lists are sized before the callbacks take references to them.
    std::vector<std::vector<SavedGameRequestStatus>> answers(kRequests);
    for (int i = 0; i < kRequests; ++i)
        client->FetchAllSavedGames(Engine::DataSource::ReadCacheOrNetwork,
                                   [&answers, i](SavedGameRequestStatus s, std::vector<Engine::SavedGameMetadataPtr>) {
                                       answers[i].push_back(s);
                                   });
    const auto start = std::chrono::steady_clock::now();
    service->Shutdown(0.05);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 8.0);  // far above the expected time, well below the queue's 12 s
    // The answers are counted after this call, which runs what was posted to the main thread; no
    // Settle follows the shutdown.
    rt->DrainPosted();
    for (int i = 0; i < kRequests; ++i) EXPECT_EQ(answers[i].size(), 1u) << "request " << i;
    // The first request may have been worked on (it was in hand); every later one was given up.
    int worked = 0;
    // The size check above does not stop the test, so the emptiness test protects a[0].
    for (const auto& a : answers) worked += !a.empty() && a[0] == SavedGameRequestStatus::Success;
    EXPECT_LE(worked, 1);
    // The last of 40 requests cannot have been the one in hand, so it must show the status of a
    // request that was given up.
    ASSERT_EQ(answers.back().size(), 1u);
    EXPECT_EQ(answers.back()[0], SavedGameRequestStatus::TimeoutError);
    EXPECT_EQ(service->Outstanding(), 0u);
    EXPECT_TRUE(Engine::Log::Contains("Saved games requests still waiting at quit were given up"));
}

// A commit that does not happen always says why in the log.
TEST_F(SavedGamesServiceTest, EveryRefusedCommitIsLoggedWithItsReason) {
    auto client = SignIn();
    ASSERT_NE(client, nullptr);
    Engine::SavedGameMetadataPtr opened;
    client->OpenWithAutomaticConflictResolution("save", Engine::DataSource::ReadCacheOrNetwork,
                                                Engine::ConflictResolutionStrategy::UseLongestPlaytime,
                                                [&](SavedGameRequestStatus, Engine::SavedGameMetadataPtr m) { opened = m; });
    Settle();
    ASSERT_NE(opened, nullptr);
    const auto negative = Engine::SavedGameMetadataUpdate::Builder().WithUpdatedPlayedTime(Engine::TimeSpan(-1)).Build();
    // This update sets no played time, so a commit using it is refused for the reason its row sets
    // up and not for the time.
    const auto plain = Engine::SavedGameMetadataUpdate::Builder().Build();
    // An empty key means that the row needs no setting. In the last row there is no metadata to
    // take a name from, and the log shows a question mark in its place.
    const struct {
        const char* key;
        const char* value;
        Engine::SavedGameMetadataPtr meta;
        Engine::SavedGameMetadataUpdate update;
        const char* logged;
    } cases[] = {
        {"savedgames.commit", "fail", opened, plain, "commit of save refused (InternalError): refused by the setting savedgames.commit"},
        {"savedgames.network", "false", opened, plain, "commit of save refused (TimeoutError): network unreachable"},
        {"", "", opened, negative, "commit of save refused (BadInputError): the played time is negative"},
        {"", "", nullptr, plain, "commit of ? refused (BadInputError): no snapshot was opened"},
    };
    for (const auto& c : cases) {
        // The log is emptied for each row, so a message from an earlier one cannot satisfy the
        // check below.
        Engine::Log::Reset();
        if (*c.key) Engine::ServiceSettings::Set(c.key, c.value);
        std::optional<SavedGameRequestStatus> status;
        client->CommitUpdate(c.meta, c.update, {'{', '}'}, [&](SavedGameRequestStatus s, Engine::SavedGameMetadataPtr) { status = s; });
        Settle();
        EXPECT_NE(status, SavedGameRequestStatus::Success) << c.logged;
        EXPECT_TRUE(Engine::Log::Contains(std::string("Saved games: ") + c.logged)) << c.logged;
        // Each row takes its setting back. If the first row's "fail" stayed in force, the later
        // commits could be refused for that reason instead of their own.
        if (*c.key) Engine::ServiceSettings::Set(c.key, "");
    }
}

}  // namespace
