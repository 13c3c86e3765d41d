// The saved-games database on real files: versions, limits, conflicts, crashes, two processes
// and a disk that fills up.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <filesystem>
#include <random>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/savedgames/SnapshotStore.h"

namespace {
using namespace Velmora::Platform;
using Engine::ConflictResolutionStrategy;
using Engine::TimeSpan;
constexpr auto kLongest = ConflictResolutionStrategy::UseLongestPlaytime;

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
std::string Text(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

// A content that shows whether it arrived whole: its number, then a long pattern made from it.
std::string Content(int n) {
    // Content(1) is "v=1;" followed by 2000 letters that start at 'h' (1 * 7 past 'a') and run
    // round the alphabet. The next number shifts the pattern by seven letters, so a mixture of two
    // neighbouring contents matches neither.
    std::string s = "v=" + std::to_string(n) + ";";
    for (int i = 0; i < 2000; ++i) s += static_cast<char>('a' + (n * 7 + i) % 26);
    return s;
}
// Reads the number up to the semicolon, where atoi stops, then rebuilds the whole content from it
// and compares. A missing prefix, a cut tail or mixed bytes all give -1, which is below any number
// the tests write.
int ContentNumber(const std::string& s) {
    if (s.rfind("v=", 0) != 0) return -1;
    const int n = std::atoi(s.c_str() + 2);
    return s == Content(n) ? n : -1;
}

class SnapshotStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal. The database gets a directory of its own because
        // SQLite puts its side files next to it, and TearDown removes them together.
        char tmpl[] = "/tmp/velmora-store-XXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/savedgames.db";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Goes through Open, which also settles a pending conflict, so calling this can change which
    // version is current. The store's own Current is what the tests use to look without opening.
    std::string Current(SnapshotStore& s, const std::string& name = "save") {
        auto m = s.Open("local", name, kLongest);
        EXPECT_TRUE(m.Ok()) << m.error;
        return Text(s.Read("local", name, m.value.Version).value);
    }

    std::string dir, path;
};

TEST_F(SnapshotStoreTest, OpenCreatesAnEmptySnapshotAndCommitsFollowIt) {
    SnapshotStore s(path);
    auto first = s.Open("local", "save", kLongest);
    ASSERT_TRUE(first.Ok());
    EXPECT_EQ(first.value.Length, 0);
    EXPECT_EQ(first.value.TotalTimePlayed, TimeSpan::Zero());
    auto c = s.Commit("local", "save", first.value.Version, "one", TimeSpan::FromSeconds(3), Bytes("abc"));
    ASSERT_TRUE(c.Ok());
    EXPECT_EQ(c.value.Description, "one");
    EXPECT_EQ(c.value.Length, 3);
    EXPECT_EQ(Current(s), "abc");
    // An older version still reads as it was.
    EXPECT_EQ(s.Read("local", "save", first.value.Version).value.size(), 0u);
    // Another player's snapshot of the same name is another snapshot.
    EXPECT_EQ(Text(s.Read("local", "save", s.Open("other", "save", kLongest).value.Version).value), "");
    // Listed before the oddly named snapshot is opened below, as that one also belongs to "local"
    // and would make the count 2. The snapshot of "other" must not appear here.
    auto list = s.List("local");
    ASSERT_TRUE(list.Ok());
    ASSERT_EQ(list.value.size(), 1u);
    EXPECT_EQ(list.value[0].Version, c.value.Version);
    // Text that looks like SQL is only ever data.
    auto odd = s.Open("local", "x'); DROP TABLE versions; --", kLongest);
    ASSERT_TRUE(odd.Ok());
    EXPECT_EQ(Current(s), "abc");
}

// Each store keeps its statements between calls: what one connection commits, another one that
// has read before sees at its next read, and a store that closes leaves no journal behind (it
// closed for real, its statements finalised).
TEST_F(SnapshotStoreTest, TwoStoresOnOneFileSeeEachOthersCommitsAndCloseCleanly) {
    {
        // Both stores live in this inner block so that they are closed before the check for the
        // "-wal" file: SQLite removes that file when the last connection closes.
        SnapshotStore a(path), b(path);
        int64_t version = a.Open("local", "save", kLongest).value.Version;
        for (int i = 0; i < 6; ++i) {
            // The roles swap every round: a writes when i is even, b when it is odd, so both
            // connections have to notice changes made by the other.
            SnapshotStore& writer = i % 2 ? b : a;
            SnapshotStore& reader = i % 2 ? a : b;
            // This read before the commit matters: it makes the reader use its kept statement on
            // the old state, so the same call after the commit would expose a stale result.
            EXPECT_EQ(reader.Current("local", "save").value.Version, version);
            auto c = writer.Commit("local", "save", version, "n" + std::to_string(i), TimeSpan::FromSeconds(1), Bytes(Content(i)));
            ASSERT_TRUE(c.Ok()) << c.error;
            version = c.value.Version;
            EXPECT_EQ(reader.Current("local", "save").value.Version, version);
            EXPECT_EQ(ContentNumber(Current(reader)), i);
            // The empty version made by Open plus i + 1 commits: 2 entries after the first round,
            // 7 after the last.
            EXPECT_EQ(reader.History("local", "save").value.size(), static_cast<size_t>(i + 2));
        }
        EXPECT_TRUE(a.IntegrityOk());
        EXPECT_TRUE(b.IntegrityOk());
    }
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
    auto readOnly = SnapshotStore::OpenReadOnly(path);
    EXPECT_EQ(ContentNumber(Text(readOnly->Read("local", "save", readOnly->Current("local", "save").value.Version).value)), 5);
    // The same read again on purpose: the second pass runs on a store that has already used its
    // statements once.
    EXPECT_EQ(ContentNumber(Text(readOnly->Read("local", "save", readOnly->Current("local", "save").value.Version).value)), 5);
}

TEST_F(SnapshotStoreTest, ContentAboveThreeMebibytesIsRefusedAndChangesNothing) {
    SnapshotStore s(path);
    auto m = s.Open("local", "save", kLongest).value;
    // Exactly the limit must be accepted and one byte more refused, which pins the comparison as
    // inclusive.
    const std::vector<uint8_t> limit(SnapshotStore::kMaxContentBytes, 'x');
    auto ok = s.Commit("local", "save", m.Version, "max", TimeSpan::FromSeconds(1), limit);
    ASSERT_TRUE(ok.Ok()) << ok.error;
    std::vector<uint8_t> over(SnapshotStore::kMaxContentBytes + 1, 'y');
    auto refused = s.Commit("local", "save", ok.value.Version, "over", TimeSpan::FromSeconds(2), over);
    EXPECT_EQ(refused.status, SavedStatus::BadInputError);
    // The empty version and "max"; a refused commit adds no entry.
    EXPECT_EQ(s.History("local", "save").value.size(), 2u);
    EXPECT_EQ(s.Open("local", "save", kLongest).value.Version, ok.value.Version);
    EXPECT_EQ(s.Replace("local", "save", "over", over).status, SavedStatus::BadInputError);
}

TEST_F(SnapshotStoreTest, KeepsTheLastVersionsAndRestoresOne) {
    SnapshotStore s(path);
    auto m = s.Open("local", "save", kLongest).value;
    std::vector<int64_t> ids;
    for (int i = 0; i < 60; ++i) {
        // Each commit builds on the version returned by the one before, which keeps this a single
        // line without conflicts. Played time runs from 10 to 69 seconds.
        m = s.Commit("local", "save", m.Version, "c" + std::to_string(i), TimeSpan::FromSeconds(10 + i), Bytes(Content(i))).value;
        ids.push_back(m.Version);
    }
    auto h = s.History("local", "save").value;
    ASSERT_EQ(h.size(), static_cast<size_t>(SnapshotStore::kDefaultKeptVersions));
    // The restore below needs ids[40], the twentieth newest of the 60 commits, so fewer than 20
    // kept versions would have pruned it.
    EXPECT_GE(h.size(), 20u);
    EXPECT_TRUE(h[0].Current);
    EXPECT_EQ(h[0].Id, ids.back());
    // The history runs from newest to oldest. If 20 versions were kept, the last entry would be
    // ids[40]; the empty version from Open has been pruned as well.
    EXPECT_EQ(h.back().Id, ids[60 - SnapshotStore::kDefaultKeptVersions]);

    const int64_t old = ids[40];
    auto r = s.Restore("local", "save", old);
    ASSERT_TRUE(r.Ok()) << r.error;
    EXPECT_EQ(Current(s), Content(40));
    // The copy keeps the longer played time, so the line it replaced cannot win it back.
    EXPECT_EQ(r.value.TotalTimePlayed, TimeSpan::FromSeconds(69));
    EXPECT_EQ(s.History("local", "save").value[0].Note, "restored from version " + std::to_string(old));
    EXPECT_EQ(s.Restore("local", "save", 999999).status, SavedStatus::BadInputError);
    // The id exists but belongs to "local", so a restore has to match the player as well as the
    // number.
    EXPECT_EQ(s.Restore("other", "save", old).status, SavedStatus::BadInputError);
}

// Two devices commit on the same version; the next open keeps the longer played time, the
// later commit on a tie, and the loser stays in the history.
TEST_F(SnapshotStoreTest, ConflictsKeepTheLongestPlayedTimeOverRandomPairs) {
    SnapshotStore a(path), b(path);  // two connections, as two processes would have
    // A fixed seed, so a failing round comes back with the same values on the next run.
    std::mt19937 rng(20261222);
    // Seven possible values make ties common, about one round in seven, so the tie rule is
    // exercised as well.
    std::uniform_int_distribution<int> played(0, 6);
    for (int round = 0; round < 150; ++round) {
        // A new name each round keeps the histories apart, which the count of 3 below relies on.
        const std::string name = "save" + std::to_string(round);
        const auto base = a.Open("local", name, kLongest).value;
        ASSERT_EQ(b.Open("local", name, kLongest).value.Version, base.Version);
        const int pa = played(rng), pb = played(rng);
        const bool aFirst = rng() % 2 == 0;
        // Both lambdas commit on base.Version, so whichever runs second works on a version that is
        // no longer the newest.
        auto commitA = [&] { return a.Commit("local", name, base.Version, "A", TimeSpan::FromMinutes(pa), Bytes("A")).value; };
        auto commitB = [&] { return b.Commit("local", name, base.Version, "B", TimeSpan::FromMinutes(pb), Bytes("B")).value; };
        const auto first = aFirst ? commitA() : commitB();
        const auto second = aFirst ? commitB() : commitA();
        const std::string later = aFirst ? "B" : "A";
        // With A at 3 minutes and B at 5 the answer is "B" in either order; with both at 3 it is
        // whichever committed second.
        const std::string expected = pa > pb ? "A" : pb > pa ? "B" : later;
        SnapshotStore& opener = rng() % 2 ? a : b;
        EXPECT_EQ(Current(opener, name), expected) << "round " << round << ": A " << pa << " B " << pb;
        // The other connection opens after the conflict is settled and must get the same winner,
        // not decide again.
        EXPECT_EQ(Current(&opener == &a ? b : a, name), expected) << "resolution is settled once";
        auto h = a.History("local", name).value;
        // The empty base, A and B: settling a conflict drops nothing and adds no further version.
        ASSERT_EQ(h.size(), 3u);
        int losers = 0;
        for (const auto& v : h) losers += v.Note == "conflict loser";
        EXPECT_EQ(losers, 1);
        (void)first, (void)second;
    }
}

TEST_F(SnapshotStoreTest, ALineOfCommitsOnAStaleVersionCompetesByItsTip) {
    SnapshotStore a(path), b(path);
    const auto base = a.Open("local", "save", kLongest).value;
    b.Open("local", "save", kLongest);
    // Judged by their first commits A would win, 5 minutes against 1. The line of B only overtakes
    // later, with 7 and then 8 minutes, so its tip has to be what counts.
    auto ma = a.Commit("local", "save", base.Version, "A1", TimeSpan::FromMinutes(5), Bytes("A1")).value;
    auto mb = b.Commit("local", "save", base.Version, "B1", TimeSpan::FromMinutes(1), Bytes("B1")).value;
    ma = a.Commit("local", "save", ma.Version, "A2", TimeSpan::FromMinutes(6), Bytes("A2")).value;
    mb = b.Commit("local", "save", mb.Version, "B2", TimeSpan::FromMinutes(7), Bytes("B2")).value;
    mb = b.Commit("local", "save", mb.Version, "B3", TimeSpan::FromMinutes(8), Bytes("B3")).value;
    // A long pending line is pruned like any other, except for its tip.
    for (int i = 0; i < 60; ++i)
        ma = a.Commit("local", "save", ma.Version, "A", TimeSpan::FromMinutes(6) + TimeSpan::FromSeconds(i), Bytes("A")).value;
    // Without pruning there would be 66 versions: the empty one, two early commits of A, three of
    // B and the 60 from the loop. The bound leaves room for two beyond the usual limit.
    EXPECT_LE(b.History("local", "save").value.size(), static_cast<size_t>(SnapshotStore::kDefaultKeptVersions + 2));
    // A ends at 6 minutes 59 seconds, below the 8 minutes of B3, so B3 must have survived the
    // pruning although 60 commits came after it.
    EXPECT_EQ(Current(a), "B3");
}

// A child commits in a loop and is killed at random moments: the snapshot always reads as one
// of the committed versions, and the database stays sound.
TEST_F(SnapshotStoreTest, KilledWhileCommittingLeavesACommittedVersion) {
    {
        // This store is closed before the first fork, because an SQLite connection must not be
        // carried into a child process.
        SnapshotStore s(path);
        auto m = s.Open("local", "save", kLongest).value;
        s.Commit("local", "save", m.Version, "seed", TimeSpan::Zero(), Bytes(Content(0)));
    }
    std::mt19937 rng(7);
    int last = 0;
    for (int round = 0; round < 30; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                SnapshotStore s(path);
                auto m = s.Open("local", "save", kLongest).value;
                // Continues from the number found in the store, so content and played time rise
                // together over all rounds. The loop has no end; the parent's kill is what stops
                // it.
                for (int n = ContentNumber(Text(s.Read("local", "save", m.Version).value)) + 1;; ++n)
                    m = s.Commit("local", "save", m.Version, "n", TimeSpan::FromSeconds(n), Bytes(Content(n))).value;
            } catch (...) {
            }
            // Leaves without running the parent's destructors or going on with the test run in the
            // child. The parent sees a normal exit and not a signal, and fails the round.
            _exit(3);
        }
        // Waits between 2 and just under 42 milliseconds, so the kill can land while the child is
        // opening the store as well as in the middle of a commit.
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % 40000));
        kill(child, SIGKILL);
        int status = 0;
        // Besides collecting the status, this makes sure the child is gone, and its file locks
        // with it, before the store is opened again.
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself";
        SnapshotStore s(path);
        ASSERT_TRUE(s.IntegrityOk());
        auto m = s.Open("local", "save", kLongest);
        ASSERT_TRUE(m.Ok()) << m.error;
        const int n = ContentNumber(Text(s.Read("local", "save", m.value.Version).value));
        // Equal is allowed, since the child may die before its first commit. Damaged content gives
        // -1 and fails here, as last starts at 0.
        ASSERT_GE(n, last) << "round " << round << ": the snapshot is not a committed version, or went back";
        EXPECT_EQ(m.value.TotalTimePlayed, TimeSpan::FromSeconds(n));
        last = n;
    }
    // Guards against a run in which no child ever got as far as a commit, which would pass the
    // checks above without testing anything.
    EXPECT_GT(last, 0);
}

TEST_F(SnapshotStoreTest, TwoProcessesCommittingAtOnceKeepTheDatabaseSound) {
    // Both lines start on the same version, as two devices that loaded the same save.
    const auto base = SnapshotStore(path).Open("local", "save", kLongest).value;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            int failures = 0;
            try {
                SnapshotStore s(path);
                // Each child starts from the same base, so their first commits conflict, and from
                // then on each follows its own line.
                auto m = base;
                for (int i = 0; i < 40; ++i) {
                    // Child 0 writes numbers 0 to 39 and child 1 writes 1000 to 1039, with as many
                    // seconds played.
                    auto r = s.Commit("local", "save", m.Version, "p" + std::to_string(c), TimeSpan::FromSeconds(i + c * 1000),
                                      Bytes(Content(i + c * 1000)));
                    if (!r.Ok()) ++failures;
                    else m = r.value;
                }
            } catch (...) {
                // Any non-zero count will do: an exception has to end in exit code 1 just as a
                // failed commit does.
                failures = 100;
            }
            _exit(failures == 0 ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    SnapshotStore s(path);
    EXPECT_TRUE(s.IntegrityOk());
    // The longer line (process 1) wins, whichever committed first.
    EXPECT_EQ(ContentNumber(Current(s)), 1039);
}

// The disk fills up (a file-size limit in a child, so the writes really fail): the commit
// reports a failure, the old snapshot stays, and once there is room the next commit succeeds.
TEST_F(SnapshotStoreTest, ADiskThatFillsUpFailsTheCommitAndKeepsTheOldSnapshot) {
    // The size limit and the ignored signal apply to a whole process, so a child takes them and
    // the test runner keeps its own settings.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Going over the limit raises SIGXFSZ, which would kill the child; when it is ignored, the
        // write returns an error that SQLite can report.
        signal(SIGXFSZ, SIG_IGN);
        SnapshotStore s(path);
        auto m = s.Open("local", "save", kLongest).value;
        m = s.Commit("local", "save", m.Version, "old", TimeSpan::FromSeconds(1), Bytes(Content(1))).value;
        uintmax_t largest = 0;
        // The limit holds for each file separately, so it is set from the largest one in the
        // directory, side files included.
        for (const auto& e : std::filesystem::directory_iterator(dir)) largest = std::max(largest, e.file_size());
        // Only the soft limit is lowered. The hard limit stays unlimited, which is what allows the
        // child to raise the soft one again below.
        rlimit full{static_cast<rlim_t>(largest + 8192), RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &full) != 0) _exit(10);
        // One mebibyte is under the content limit, so it is not refused for its size, yet far more
        // than the 8192 bytes of room left.
        const std::vector<uint8_t> big(1 << 20, 'z');
        auto failed = s.Commit("local", "save", m.Version, "big", TimeSpan::FromSeconds(2), big);
        // A failed expectation in the child would not reach the parent's test result, so each step
        // has its own exit code.
        if (failed.Ok()) _exit(11);
        if (Current(s) != Content(1)) _exit(12);
        rlimit room{RLIM_INFINITY, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &room) != 0) _exit(13);
        // Commits on the version from before the failure, through the same store, so both the
        // version and the connection must still be usable.
        auto next = s.Commit("local", "save", m.Version, "new", TimeSpan::FromSeconds(3), Bytes(Content(3)));
        if (!next.Ok()) _exit(14);
        // Skips the store's destructor, so the parent opens the files as a process leaves them
        // when it ends without closing.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setrlimit, 11 reported success, 12 old snapshot lost, 14 no recovery";
    SnapshotStore s(path);
    EXPECT_TRUE(s.IntegrityOk());
    EXPECT_EQ(Current(s), Content(3));
}

}  // namespace
