// The conflict rules of saved games, shared by the local store (SQLite) and the cloud service
// (PostgreSQL): which commit goes pending, which versions compete at an open and which one stays.
// Only the rules: the stores fetch the versions and write the outcome in their own databases.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/services/SavedGames.h"

namespace Velmora::SavedGamesRules {

// One version of a snapshot as the rules see it.
struct Version {
    int64_t id = 0;           // the store's number of the version; a later commit has a higher one
    int64_t parent = 0;       // the version it was committed on (0: none)
    bool pending = false;     // committed on a version that was no longer current
    int64_t playedTicks = 0;  // the played time it carries
    int64_t modifiedMs = 0;   // wall-clock time of the commit
};

// A commit on the current version moves the snapshot on; one on any other version (another
// device committed meanwhile) is kept pending, to compete with the current one at the next open.
inline bool CommitGoesPending(int64_t base, int64_t head) { return base != head; }

// What an open decides when more than one version competes.
struct Resolution {
    Version current;              // the version that stays (becomes the head)
    std::vector<Version> losers;  // the others, in the order they were given; noted "conflict loser"
};

// The versions that compete at an open: the current one (head) and the tip of every pending line
// (a pending version that no pending version was committed on), in the order given. `versions`
// holds at least the current one and every pending one of the snapshot; others are ignored.
std::vector<Version> Candidates(const std::vector<Version>& versions, int64_t head);

// The version that wins among candidates (not empty) by the strategy: the longest played time or
// the latest commit. Ties go to the version committed last (the higher number), so the same
// versions always resolve the same way.
const Version& Winner(const std::vector<Version>& candidates, Engine::ConflictResolutionStrategy strategy);

// The open's decision: nothing (no conflict) when one version competes or none; else the winner
// and the losers. After it every pending mark of the snapshot is cleared. Given Candidates' own
// answer (a store that adjusts the competing versions first), it decides the same.
std::optional<Resolution> ResolveAtOpen(const std::vector<Version>& versions, int64_t head,
                                        Engine::ConflictResolutionStrategy strategy);

}  // namespace Velmora::SavedGamesRules
