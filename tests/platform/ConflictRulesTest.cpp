// The conflict rules that the local saved-games store and the cloud service share: one table of
// snapshots' versions, what an open keeps and what it marks as lost.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/rules/ConflictRules.h"

namespace {
using Engine::ConflictResolutionStrategy;
using Velmora::SavedGamesRules::Version;
// Checks the rules that decide between versions of one snapshot, on plain values without a
// database. V builds a version from seconds, and each table row gives the versions, the head and
// the strategy with the expected winner and losers. The head competes with the tips of the pending
// lines; the strategy picks the best, and a tie goes to the higher id. The second test covers the
// earlier step, whether a new commit becomes pending at all.
constexpr auto kLongest = ConflictResolutionStrategy::UseLongestPlaytime;
constexpr auto kRecent = ConflictResolutionStrategy::UseMostRecentlySaved;

// id, parent, pending, played (seconds), modified (ms)
Version V(int64_t id, int64_t parent, bool pending, int64_t playedSeconds, int64_t modifiedMs) {
    // Played time is held in ticks of 100 ns, 10,000,000 to the second, so 50 seconds become
    // 500,000,000.
    return {id, parent, pending, playedSeconds * 10'000'000, modifiedMs};
}

TEST(ConflictRulesTest, AnOpenKeepsTheBestTipAndMarksTheOtherTips) {
    // In the row with equal played times the pending version has the earlier commit time, 100
    // against 300, and still wins, so the id breaks the tie and not the time. In the row about a
    // line's tip, version 5 (55 s) stands for its parent 4 (60 s) and beats 3 (50 s); 4 is neither
    // winner nor loser.
    struct Case {
        const char* what;
        std::vector<Version> versions;
        int64_t head;
        ConflictResolutionStrategy strategy;
        int64_t current;              // 0: no conflict, nothing changes
        std::vector<int64_t> losers;
    } cases[] = {
        {"the current version alone", {V(3, 2, false, 50, 300)}, 3, kLongest, 0, {}},
        {"older history never competes", {V(1, 0, false, 90, 100), V(2, 1, false, 80, 200), V(3, 2, false, 50, 300)},
         3, kLongest, 0, {}},
        {"a pending commit played longer wins", {V(3, 2, false, 50, 300), V(4, 2, true, 70, 250)}, 3, kLongest, 4, {3}},
        {"a pending commit played less loses", {V(3, 2, false, 50, 300), V(4, 2, true, 40, 350)}, 3, kLongest, 3, {4}},
        {"the same played time: the later commit", {V(3, 2, false, 50, 300), V(4, 2, true, 50, 100)}, 3, kLongest, 4, {3}},
        {"only a pending line's tip competes",
         {V(3, 2, false, 50, 300), V(4, 2, true, 60, 310), V(5, 4, true, 55, 320)}, 3, kLongest, 5, {3}},
        {"two pending lines and the current version",
         {V(3, 2, false, 50, 300), V(4, 1, true, 80, 310), V(6, 2, true, 90, 330)}, 3, kLongest, 6, {3, 4}},
        {"most recently saved: the latest commit, whatever its played time",
         {V(3, 2, false, 90, 400), V(4, 2, true, 10, 500)}, 3, kRecent, 4, {3}},
        {"most recently saved: the same time goes to the higher number",
         {V(3, 2, false, 90, 500), V(4, 2, true, 10, 500)}, 3, kRecent, 4, {3}},
        {"a tie among pending tips beats the current one by number",
         {V(7, 6, false, 20, 100), V(8, 5, true, 30, 100), V(9, 5, true, 30, 100)}, 7, kLongest, 9, {7, 8}},
    };
    for (const Case& c : cases) {
        const auto resolution = Velmora::SavedGamesRules::ResolveAtOpen(c.versions, c.head, c.strategy);
        if (c.current == 0) {
            EXPECT_FALSE(resolution.has_value()) << c.what;
            continue;
        }
        ASSERT_TRUE(resolution.has_value()) << c.what;
        EXPECT_EQ(resolution->current.id, c.current) << c.what;
        std::vector<int64_t> losers;
        for (const Version& v : resolution->losers) losers.push_back(v.id);
        // Compared as a list, so the order of the losers counts as well: ascending ids in these
        // rows.
        EXPECT_EQ(losers, c.losers) << c.what;
    }
}

TEST(ConflictRulesTest, OnlyACommitOnTheCurrentVersionMovesTheSnapshotOn) {
    EXPECT_FALSE(Velmora::SavedGamesRules::CommitGoesPending(3, 3));
    EXPECT_TRUE(Velmora::SavedGamesRules::CommitGoesPending(2, 3));
    // A base with a higher number than the head goes pending too: what counts is being equal to
    // the head, not being older.
    EXPECT_TRUE(Velmora::SavedGamesRules::CommitGoesPending(4, 3));
}

}  // namespace
