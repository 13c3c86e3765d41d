// The game's cloud sync (GPGSManager, CloudStorage) against the desktop saved-games service on a
// real database in a temporary directory.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>

#include <chrono>
#include <cmath>
#include <functional>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "engine/Engine.h"
#include "game/cloud/CloudStorage.h"
#include "game/cloud/DateText.h"
#include "game/cloud/GPGSManager.h"
#include "platform/savedgames/SnapshotStore.h"
#include "platform/savedgames/SqliteSavedGames.h"

namespace {
using namespace Velmora;
using namespace Velmora::Cloud;
using Engine::DateTime;
using Engine::TimeSpan;
using Platform::SnapshotStore;

// Runs GPGSManager and CloudStorage against SqliteSavedGames, with the database under a fresh
// temporary root and a clock moved by hand. Once signed in, a test hands over requests, and Settle
// runs frames until the service has answered them. The tests then open the same database through a
// separate SnapshotStore to see what was really committed. CloudStorage and GPGSManager hold
// static state, so the statics are reset before and after each test.
class CloudSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array rather than a string literal, because mkdtemp replaces the X's in
        // place.
        char tmpl[] = "/tmp/velmora-sync-XXXXXX";
        root = mkdtemp(tmpl);
        Engine::StaticResets::ResetAll();
        Engine::UserDirs::SetRoot(root);
        Engine::UserDirs::Ensure();
        auto c = std::make_unique<Engine::ManualClock>(DateTime(2026, 3, 29, 1, 30, 0));
        // Taken before the clock's ownership moves into the runtime; the pointer is good only as
        // long as the runtime lives.
        clock = c.get();
        rt = std::make_unique<Engine::Runtime>(std::move(c));
        service = std::make_shared<Platform::SqliteSavedGames>(*rt, SnapshotStore::DefaultPath());
        service->InstallReachability();
        rt->SetService<Engine::SavedGames>(service);
    }
    void TearDown() override {
        // The service was built on a reference to the runtime, so it is shut down while the
        // runtime still exists. The directory goes last, after the service that uses the database
        // in it.
        service->Shutdown();
        rt.reset();
        service.reset();
        Engine::StaticResets::ResetAll();
        std::filesystem::remove_all(root);
    }
    // Frames until every request has been answered.
    void Settle() {
        // The bound turns a request that is never answered into a failed assertion instead of a
        // hang. Frame(0) passes no game time, so played time in these tests comes only from
        // clock->Advance, while the sleep lets real time pass for the service.
        for (int i = 0; i < 5000 && service->Outstanding() > 0; ++i) {
            rt->Frame(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A failed ASSERT here returns from Settle only; the calling test carries on.
        ASSERT_EQ(service->Outstanding(), 0u);
    }
    bool SignIn() {
        GPGSManager::Initialize(false);
        // Stays empty if the callback never runs, which then counts as a refused sign-in. The
        // callbacks here and in Load write to locals by reference, so the requests must be settled
        // before the helper returns.
        std::optional<bool> ok;
        GPGSManager::Auth([&](bool b) { ok = b; });
        Settle();
        return ok.value_or(false);
    }
    CloudRequestStatus Load() {
        std::optional<CloudRequestStatus> status;
        CloudStorage::Load([&](CloudRequestStatus s) { status = s; });
        Settle();
        EXPECT_TRUE(status.has_value());
        return status.value_or(CloudRequestStatus::InternalError);
    }
    std::vector<Platform::StoredVersion> History() {
        // A store of its own for each call, so the result comes from the database and not from
        // anything the service holds in memory. The newest version is at index 0.
        SnapshotStore store(SnapshotStore::DefaultPath());
        return store.History("local", "save").value;
    }
    std::string CurrentText() {
        SnapshotStore store(SnapshotStore::DefaultPath());
        // Reading the current text goes through an open, which is also the step that settles
        // competing versions, here by the longest played time.
        auto m = store.Open("local", "save", Engine::ConflictResolutionStrategy::UseLongestPlaytime).value;
        auto bytes = store.Read("local", "save", m.Version).value;
        return {bytes.begin(), bytes.end()};
    }

    std::string root;
    Engine::ManualClock* clock = nullptr;
    std::unique_ptr<Engine::Runtime> rt;
    std::shared_ptr<Platform::SqliteSavedGames> service;
};

TEST_F(CloudSyncTest, FirstRunLoadsNothingAndKeepsTheDefaults) {
    ASSERT_TRUE(SignIn());
    EXPECT_TRUE(CloudStorage::IsAuthenticated());
    std::optional<CloudRequestStatus> status;
    CloudStorage::Load([&](CloudRequestStatus s) { status = s; });
    EXPECT_FALSE(status.has_value()) << "answers arrive in a later frame, never inside the request";
    // Already in the log before a frame has run since the request, so this line does not show that
    // the load has finished; the status does.
    EXPECT_TRUE(Engine::Log::Contains("Data successfully loaded!"));
    Settle();
    EXPECT_EQ(status, CloudRequestStatus::Success);
    EXPECT_EQ(CloudStorage::Variables(), CloudVariables{});
    // Opening a snapshot that does not exist yet creates an empty first version. Its zero bytes
    // count as a successful load that leaves the defaults alone, not as damage.
    ASSERT_EQ(History().size(), 1u);
    EXPECT_EQ(History()[0].Size, 0);
}

TEST_F(CloudSyncTest, LoadingWhileNotSignedInFailsAtOnceWithoutTheService) {
    GPGSManager::Initialize(false);
    std::optional<CloudRequestStatus> status;
    CloudStorage::Load([&](CloudRequestStatus s) { status = s; });
    // Checked without Settle: this refusal is given inside the call, unlike the answers that come
    // from the service.
    EXPECT_EQ(status, CloudRequestStatus::AuthenticationError);
    EXPECT_EQ(service->Outstanding(), 0u);
    // The database file is not created until a request needs it.
    EXPECT_FALSE(std::filesystem::exists(SnapshotStore::DefaultPath()));
}

TEST_F(CloudSyncTest, SavingWhileNotSignedInSaysSoInTheLog) {
    GPGSManager::Initialize(false);
    CloudStorage::Save();
    EXPECT_TRUE(Engine::Log::Contains("Saved game not written: not signed in"));
    EXPECT_EQ(service->Outstanding(), 0u);
    EXPECT_FALSE(std::filesystem::exists(SnapshotStore::DefaultPath()));
}

TEST_F(CloudSyncTest, PlayedTimeCountsMonotonicTimeWhateverTheDateTimeDoes) {
    ASSERT_TRUE(SignIn());
    ASSERT_EQ(Load(), CloudRequestStatus::Success);
    clock->Advance(60);
    // Daylight saving ends / the player sets the clock back: the date-time jumps back two hours.
    clock->Set(clock->Now().AddHours(-2));
    CloudStorage::Variables().Money = 10;
    CloudStorage::Save();
    EXPECT_TRUE(Engine::Log::Contains("Data successfully saved!"));
    Settle();
    auto h = History();
    // The empty version made by the load's open, and the one just saved.
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].PlayedTime, TimeSpan::FromSeconds(60));
    EXPECT_EQ(h[0].Description, "Saved game at " + WriteDateText(clock->Now()));
    // Committed to the snapshot the load opened: no second open, no write-status line.
    EXPECT_FALSE(Engine::Log::Contains("Cloud data write status: Success"));

    clock->Advance(30.5);
    CloudStorage::Save();
    Settle();
    // Played time builds on the version before: 60 + 30.5 = 90.5 seconds.
    EXPECT_EQ(History()[0].PlayedTime, TimeSpan::FromSeconds(90.5));
}

TEST_F(CloudSyncTest, SaveWithoutAnOpenSnapshotOpensItFirst) {
    ASSERT_TRUE(SignIn());
    CloudStorage::Variables().Money = 42.5;
    CloudStorage::Variables().Games = {{"Tetra", Games::Levels::Middle, TimeSpan::FromSeconds(7)}};
    CloudStorage::Save();
    Settle();
    // This line is logged when a save had to open the snapshot itself, which tells this path from
    // a save that follows a load.
    EXPECT_TRUE(Engine::Log::Contains("Cloud data write status: Success"));
    EXPECT_EQ(CurrentText(), SaveCodec::ToText(CloudStorage::Variables()));
}

TEST_F(CloudSyncTest, LoadedContentReplacesTheWholeRecord) {
    ASSERT_TRUE(SignIn());
    CloudVariables saved;
    saved.Money = 0;
    saved.HouseIndex = 2;
    saved.Games = {{"A", Games::Levels::High, {}}};
    CloudStorage::Variables() = saved;
    CloudStorage::Save();
    Settle();
    // Both local changes must vanish in the load: Money goes back to 0, and the list to its single
    // entry instead of being merged with "B".
    CloudStorage::Variables().Money = 99;
    CloudStorage::Variables().Games.push_back({"B", Games::Levels::Low, {}});
    ASSERT_EQ(Load(), CloudRequestStatus::Success);
    EXPECT_EQ(CloudStorage::Variables(), saved);
}

TEST_F(CloudSyncTest, DamagedSnapshotFailsTheLoadAndIsNeverOverwritten) {
    {
        SnapshotStore store(SnapshotStore::DefaultPath());
        store.EnsurePlayer("local", "p");
        auto m = store.Open("local", "save", Engine::ConflictResolutionStrategy::UseLongestPlaytime).value;
        // Well-formed JSON with a negative count, so the load fails on a value and not on the
        // syntax.
        const std::string damaged = R"({"saveTime":"01/01/0001 00:00:00","monitor":-3})";
        store.Commit("local", "save", m.Version, "d", TimeSpan::FromHours(5), {damaged.begin(), damaged.end()});
    }
    ASSERT_TRUE(SignIn());
    EXPECT_EQ(Load(), CloudRequestStatus::BadInputError);
    EXPECT_EQ(CloudStorage::Variables(), CloudVariables{});
    EXPECT_TRUE(CloudStorage::LoadFailed());
    const size_t versions = History().size();
    // The variables hold the defaults after the failed load, so a commit here would put an empty
    // record over the player's damaged one.
    CloudStorage::Save();
    Settle();
    EXPECT_EQ(History().size(), versions);
    EXPECT_EQ(CurrentText(), R"({"saveTime":"01/01/0001 00:00:00","monitor":-3})");
}

// A record that the game's own reader would refuse is never committed: the last good version stays
// current, so the next start still loads.
TEST_F(CloudSyncTest, ARecordTheReaderWouldRefuseIsNotCommitted) {
    // With a limit of 3 the valid house indexes are 0 to 2, which makes the 3 in the last case the
    // first one refused.
    CloudStorage::SetLimits({3});
    ASSERT_TRUE(SignIn());
    ASSERT_EQ(Load(), CloudRequestStatus::Success);
    CloudStorage::Variables().Money = 10;
    ASSERT_TRUE(CloudStorage::Save());
    Settle();
    const std::string good = CurrentText();
    const size_t versions = History().size();
    struct Case {
        const char* what;
        std::function<void(CloudVariables&)> spoil;
    } cases[] = {
        {"money not a number", [](CloudVariables& v) { v.Money = std::nan(""); }},
        {"infinite experience", [](CloudVariables& v) { v.Experience = HUGE_VAL; }},
        {"battery above 5", [](CloudVariables& v) { v.Battery = 6; }},
        {"battery below 0", [](CloudVariables& v) { v.Battery = -1; }},
        {"daily bonus day 8", [](CloudVariables& v) { v.DailyBonus.Day = 8; }},
        {"a level past High", [](CloudVariables& v) { v.Games = {{"A", static_cast<Games::Levels>(4), {}}}; }},
        {"a negative count", [](CloudVariables& v) { v.Keyboard = -2; }},
        {"a house past the houses", [](CloudVariables& v) { v.HouseIndex = 3; }},
    };
    for (const Case& c : cases) {
        CloudVariables spoiled = CloudStorage::Variables();
        c.spoil(spoiled);
        // Put back at the end of the round, so that each case spoils one field of a good record
        // and does not inherit the fault of the case before.
        const CloudVariables kept = CloudStorage::Variables();
        CloudStorage::Variables() = spoiled;
        // The good save above has already logged its success line, which would otherwise be found
        // by the check below.
        Engine::Log::Reset();
        EXPECT_FALSE(CloudStorage::Save()) << c.what;
        Settle();
        EXPECT_FALSE(Engine::Log::Contains("Data successfully saved!")) << c.what;
        EXPECT_EQ(History().size(), versions) << c.what;
        EXPECT_EQ(CurrentText(), good) << c.what;
        CloudStorage::Variables() = kept;
    }
    ASSERT_EQ(Load(), CloudRequestStatus::Success);
    EXPECT_EQ(CloudStorage::Variables().Money, 10);
}

TEST_F(CloudSyncTest, FaultSettingsReachTheLoader) {
    struct Case {
        const char* key;
        const char* value;
        // A status can be set by its name or by its number: "-4" arrives as BadInputError. A
        // network that is off reaches the game as a timeout.
        CloudRequestStatus expected;
    } cases[] = {
        {"savedgames.open_status", "TimeoutError", CloudRequestStatus::TimeoutError},
        {"savedgames.open_status", "-4", CloudRequestStatus::BadInputError},
        {"savedgames.read_status", "InternalError", CloudRequestStatus::InternalError},
        {"savedgames.network", "off", CloudRequestStatus::TimeoutError},
    };
    ASSERT_TRUE(SignIn());
    for (const Case& c : cases) {
        // Without this the settings would add up, and the open status of an earlier case would
        // still be in force when the read status is tried.
        Engine::ServiceSettings::Reset();
        Engine::ServiceSettings::Set(c.key, c.value);
        EXPECT_EQ(Load(), c.expected) << c.key << "=" << c.value;
        EXPECT_EQ(CloudStorage::Variables(), CloudVariables{});
    }
    // Relies on the network case being last in the table, as its setting is still in force after
    // the loop.
    EXPECT_EQ(rt->InternetReachability(), Engine::NetworkReachability::NotReachable);
    Engine::ServiceSettings::Reset();
    EXPECT_EQ(rt->InternetReachability(), Engine::NetworkReachability::ReachableViaLocalAreaNetwork);
    EXPECT_EQ(Load(), CloudRequestStatus::Success);
}

TEST_F(CloudSyncTest, RefusedSignInLeavesThePlayerSignedOut) {
    Engine::ServiceSettings::Set("savedgames.signin", "false");
    EXPECT_FALSE(SignIn());
    EXPECT_FALSE(CloudStorage::IsAuthenticated());
    CloudStorage::Save();  // silently nothing
    EXPECT_EQ(service->Outstanding(), 0u);
}

TEST_F(CloudSyncTest, FailedCommitChangesNothingAndTheNextSaveOpensAgain) {
    ASSERT_TRUE(SignIn());
    ASSERT_EQ(Load(), CloudRequestStatus::Success);
    Engine::ServiceSettings::Set("savedgames.commit", "fail");
    CloudStorage::Variables().Money = 5;
    clock->Advance(20);
    CloudStorage::Save();
    Settle();
    // Only the empty version from the load's open is there.
    EXPECT_EQ(History().size(), 1u);
    Engine::ServiceSettings::Set("savedgames.commit", "ok");
    // These 5 seconds and the 20 before the failed commit make the 25 expected at the end.
    clock->Advance(5);
    CloudStorage::Save();
    Settle();
    EXPECT_TRUE(Engine::Log::Contains("Cloud data write status: Success"));
    EXPECT_EQ(CurrentText(), SaveCodec::ToText(CloudStorage::Variables()));
    // The time of the failed write is not lost from the played time.
    EXPECT_EQ(History()[0].PlayedTime, TimeSpan::FromSeconds(25));
}

// A pause quickly followed by a quit hands over two saves before the first is answered: the
// second follows the first (it must not lose to it as a conflict), and the played time adds up.
TEST_F(CloudSyncTest, SavesHandedOverBeforeTheFirstAnswerFollowEachOther) {
    // The pass with a load has to come first: its open creates the version that History()[0] reads
    // below. The second pass finds the versions the first one left, as the database is kept
    // between them.
    for (const bool loadFirst : {true, false}) {
        // Drops the sign-in and the open snapshot of the pass before, so that the second pass
        // really saves without a load.
        CloudStorage::Reset();
        GPGSManager::Reset();
        ASSERT_TRUE(SignIn());
        if (loadFirst) {
            ASSERT_EQ(Load(), CloudRequestStatus::Success);
        }
        const TimeSpan before = History()[0].PlayedTime;
        clock->Advance(60);
        CloudStorage::Variables().Money = 1;
        CloudStorage::Save();
        clock->Advance(10);
        CloudStorage::Variables().Money = 2;
        CloudStorage::Save();
        Settle();
        const std::string last = SaveCodec::ToText(CloudStorage::Variables());
        // The text is read before the history on purpose: its open is where a competing version
        // would be marked as the loser, and the notes are checked after that.
        EXPECT_EQ(CurrentText(), last) << (loadFirst ? "after a load" : "without a load");
        const auto h = History();
        // Both intervals count, 60 + 10 = 70: the first pass goes from 0 to 70 seconds and the
        // second from 70 to 140.
        EXPECT_EQ(h[0].PlayedTime, before + TimeSpan::FromSeconds(70));
        for (const auto& v : h) EXPECT_NE(v.Note, "conflict loser");
    }
}

TEST_F(CloudSyncTest, RequestsUnderWayAtQuitAreAnsweredAndTheCommitWritten) {
    // Keeps the requests under way long enough for the shutdown to overtake them.
    Engine::ServiceSettings::Set("savedgames.latency_ms", "30");
    ASSERT_TRUE(SignIn());
    int listAnswers = 0;
    GPGSManager::GetSavesList([&](CloudRequestStatus, std::vector<Engine::SavedGameMetadataPtr>) { ++listAnswers; });
    CloudStorage::Variables().Experience = 77;
    CloudStorage::Save();  // open, then commit from the open's answer: both happen during the shutdown
    // No frame is run in between, so Shutdown itself has to deliver the answers, including the
    // commit that is not requested until the open has been answered.
    service->Shutdown();
    EXPECT_EQ(listAnswers, 1);
    EXPECT_EQ(service->Outstanding(), 0u);
    EXPECT_EQ(CurrentText(), SaveCodec::ToText(CloudStorage::Variables()));

    // After the shutdown a request still gets its one answer, a failure.
    int late = 0;
    // Starts as Success so that the InternalError expected below can only have come from the
    // callback.
    CloudRequestStatus lateStatus = CloudRequestStatus::Success;
    GPGSManager::GetSavesList([&](CloudRequestStatus s, std::vector<Engine::SavedGameMetadataPtr>) {
        ++late;
        lateStatus = s;
    });
    // The late answer is posted to the runtime and not given inside the call, so the queue has to
    // be drained for it to arrive.
    rt->DrainPosted();
    EXPECT_EQ(late, 1);
    EXPECT_EQ(lateStatus, CloudRequestStatus::InternalError);
}

// A version whose played time cannot be (below zero, or beyond any life) is damaged: the game says so
// and saves on from zero, where every later commit used to be refused.
TEST_F(CloudSyncTest, AnImpossiblePlayedTimeIsDamagedAndSavingGoesOn) {
    ASSERT_TRUE(SignIn());
    // The values lie on both sides of the valid range. The smallest int64_t has no positive
    // counterpart, so code that negates it overflows; the last value is 73,200 days, far below the
    // overflow limit but still too long.
    for (const int64_t ticks : {int64_t{-1}, -TimeSpan::TicksPerDay, std::numeric_limits<int64_t>::max(),
                                std::numeric_limits<int64_t>::min(), int64_t{200} * 366 * TimeSpan::TicksPerDay}) {
        SCOPED_TRACE(ticks);
        // Each round first commits a healthy version, which is then damaged. From the second round
        // on it builds on the version saved at the end of the round before.
        ASSERT_EQ(Load(), CloudRequestStatus::Success);
        CloudStorage::Save();
        Settle();
        {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(SnapshotStore::DefaultPath().c_str(), &db), SQLITE_OK);
            // Changes the row behind the service's back through a separate connection. The head is
            // the version that the next load opens, and the subquery is enough because the test
            // has just one snapshot.
            const std::string sql = "UPDATE versions SET played_ticks = " + std::to_string(ticks) +
                                    " WHERE id = (SELECT head FROM snapshots)";
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        Engine::Log::Reset();
        // Only the played time is damaged, so the content still loads and the status is Success.
        ASSERT_EQ(Load(), CloudRequestStatus::Success);
        EXPECT_TRUE(Engine::Log::Contains("Saved games store: version " + std::to_string(History()[0].Id) +
                                          " has an impossible played time (" + std::to_string(ticks) +
                                          " ticks) and is treated as damaged; saving goes on from 0"));
        // Makes the record differ from the one already stored, so the text comparison proves that
        // a new commit went through.
        CloudStorage::Variables().Money += 1;
        clock->Advance(30);
        CloudStorage::Save();
        Settle();
        EXPECT_EQ(CurrentText(), SaveCodec::ToText(CloudStorage::Variables()));
        // Counted from 0 and not from the damaged value: 0 + 30 seconds.
        EXPECT_EQ(History()[0].PlayedTime, TimeSpan::FromSeconds(30));
    }
}

}  // namespace
