// The conflict rules of saved games (see ConflictRules.h).
#include "cloud/rules/ConflictRules.h"

#include <algorithm>
#include <stdexcept>

namespace Velmora::SavedGamesRules {

std::vector<Version> Candidates(const std::vector<Version>& versions, int64_t head) {
    std::vector<Version> out;
    for (const Version& v : versions) {
        if (v.id == head) {
            out.push_back(v);
            continue;
        }
        if (!v.pending) continue;
        // Only a pending child hides a version. With head 5, pending 6 (on 4) and pending 7 (on
        // 6), 7 continues 6, so 5 and 7 compete.
        const bool continued = std::any_of(versions.begin(), versions.end(),
                                           [&v](const Version& c) { return c.pending && c.parent == v.id; });
        if (!continued) out.push_back(v);
    }
    return out;
}

// The result refers into `candidates`, which must outlive its use.
const Version& Winner(const std::vector<Version>& candidates, Engine::ConflictResolutionStrategy strategy) {
    if (candidates.empty()) throw std::invalid_argument("no version competes");
    const bool longest = strategy == Engine::ConflictResolutionStrategy::UseLongestPlaytime;
    auto better = [longest](const Version& a, const Version& b) {
        const int64_t ka = longest ? a.playedTicks : a.modifiedMs, kb = longest ? b.playedTicks : b.modifiedMs;
        return ka != kb ? ka > kb : a.id > b.id;
    };
    // `better` stands in for "less than", so the smallest element is the best one. With equal
    // keys, id 7 beats id 5.
    return *std::min_element(candidates.begin(), candidates.end(), better);
}

std::optional<Resolution> ResolveAtOpen(const std::vector<Version>& versions, int64_t head,
                                        Engine::ConflictResolutionStrategy strategy) {
    const std::vector<Version> candidates = Candidates(versions, head);
    // With one candidate nothing is written about pending marks or the head: the caller gets no
    // decision at all.
    if (candidates.size() < 2) return std::nullopt;
    Resolution r;
    // Copied, because the candidates end with this function.
    r.current = Winner(candidates, strategy);
    for (const Version& v : candidates)
        if (v.id != r.current.id) r.losers.push_back(v);
    return r;
}

}  // namespace Velmora::SavedGamesRules
