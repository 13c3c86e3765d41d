// The saved-games wrapper. The played time is measured on the device's monotonic clock, which
// counts time asleep and ignores changes of the date-time (daylight saving, a clock set back).
#include "game/cloud/GPGSManager.h"

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "game/cloud/DateText.h"
#include "engine/StaticResets.h"

namespace Velmora::Cloud {
namespace {
// Runs sign-in, reading and writing of snapshots over the saved-games service and adds up the
// played time stored with them. Initialize comes first, then Auth, which obtains the client that
// the other requests need. Reads and first writes open the snapshot and keep its metadata; later
// writes commit straight to it. Service answers arrive through callbacks that carry the generation
// of their request, so those from before a Reset are ignored. Time taken by a write that fails to
// open or commit goes back into the state for the next one.
struct State {
    std::shared_ptr<Engine::SavedGamesClient> savedGameClient;
    Engine::SavedGameMetadataPtr currentMetadata;
    double startSeconds = 0;  // monotonic seconds from which the next write counts played time
    // Played time of writes that did not reach the snapshot (a failed open or commit); the next
    // write adds it, so every interval is counted exactly once.
    Engine::TimeSpan carried;
    bool initialized = false;
    uint64_t commitsSucceeded = 0;
    int writesUnanswered = 0;  // handed over and not yet answered by the service
    uint64_t generation = 1;  // answers to requests made before a Reset are dropped
};
State& S() {
    static State s;
    return s;
}

// Looked up at each call and null without a current runtime, so callers check the result before
// use.
Engine::SavedGames* Service() {
    return Engine::Runtime::HasCurrent() ? Engine::Runtime::Current().Service<Engine::SavedGames>() : nullptr;
}

double MonotonicNow() {
    return Engine::Runtime::HasCurrent() ? Engine::Runtime::Current().Clock().MonotonicSeconds() : 0.0;
}

Engine::DateTime LocalNow() {
    return Engine::Runtime::HasCurrent() ? Engine::Runtime::Current().Clock().Now() : Engine::SystemClock().Now();
}
}  // namespace

void GPGSManager::Initialize(bool debug) {
    Engine::SavedGames* service = Service();
    if (!service) {
        Engine::Log::Write("Saved games service is not available");
    } else {
        Engine::SavedGamesConfig config;
        config.EnableSavedGames = true;
        service->Initialize(config);
        service->SetDebugLogEnabled(debug);
        service->Activate();
    }
    // Set even without a service; IsAuthenticated and Auth test for the service separately.
    S().initialized = true;
    // Played time counts from here, so time before initialization is not part of the first write.
    S().startSeconds = MonotonicNow();
}

void GPGSManager::Auth(std::function<void(bool)> callback) {
    Engine::SavedGames* service = Service();
    if (!service || !S().initialized) {
        // Nothing to sign in to: answer as a refusal, like the service would, after this call.
        if (Engine::Runtime::HasCurrent()) Engine::Runtime::Current().Post([callback] { callback(false); });
        else callback(false);
        return;
    }
    const uint64_t generation = S().generation;
    service->Authenticate([callback, generation](bool success) {
        if (generation != S().generation) return;
        // The client is stored before the callback runs, so the callback can start a load at once:
        // IsAuthenticated needs the client as well as the service's own answer.
        if (success)
            if (Engine::SavedGames* s = Service()) S().savedGameClient = s->SavedGameClient();
        callback(success);
    });
}

bool GPGSManager::IsAuthenticated() {
    Engine::SavedGames* service = Service();
    return service && S().initialized && service->IsAuthenticated() && S().savedGameClient;
}

void GPGSManager::ReadSaveData(const std::string& fileName,
                               std::function<void(CloudRequestStatus, std::vector<uint8_t>)> callback) {
    if (!IsAuthenticated()) {
        callback(CloudRequestStatus::AuthenticationError, {});
        return;
    }
    OpenSaveData(fileName, [callback](CloudRequestStatus status, Engine::SavedGameMetadataPtr metadata) {
        if (status != CloudRequestStatus::Success || !metadata || !S().savedGameClient) {
            // Success without metadata or client cannot be read from, so it is turned into
            // InternalError; the caller must not take it for an empty save.
            callback(status == CloudRequestStatus::Success ? CloudRequestStatus::InternalError : status, {});
            return;
        }
        // Taken anew for the second request: the open has already passed its own check, but a
        // Reset may still come before the bytes do.
        const uint64_t generation = S().generation;
        S().savedGameClient->ReadBinaryData(
            metadata, [callback, generation](Engine::SavedGameRequestStatus s, std::vector<uint8_t> data) {
                if (generation != S().generation) return;
                callback(s, s == Engine::SavedGameRequestStatus::Success ? std::move(data)
                                                                                          : std::vector<uint8_t>{});
            });
        S().currentMetadata = metadata;
    });
}

void GPGSManager::WriteSaveData(std::vector<uint8_t> data) {
    if (!IsAuthenticated()) {
        Engine::Log::Write("Saved game not written: not signed in");
        return;
    }
    // Leaves before the counter and the clock are touched, so an empty write uses up no played
    // time.
    if (data.empty()) return;
    // Each write takes the time since the previous one, so two writes handed over before the
    // first is answered (a pause, then a quit) count disjoint intervals.
    ++S().writesUnanswered;
    const double now = MonotonicNow();
    const double elapsed = now - S().startSeconds;
    // With 30 s carried, a start at 100 and now at 160, this write takes 90 s. Carried time is
    // then zeroed and the start moved to 160, so the next write cannot count the same seconds. A
    // negative difference counts as 0.
    const Engine::TimeSpan played = S().carried + Engine::TimeSpan::FromSeconds(elapsed > 0 ? elapsed : 0.0);
    S().carried = Engine::TimeSpan::Zero();
    S().startSeconds = now;
    if (S().currentMetadata) {
        Commit(std::move(data), played);
        return;
    }
    // The interval travels with the data in the callback, because the shared state already belongs
    // to the next write by the time the answer comes.
    OpenSaveData(DEFAULT_SAVE_NAME, [data = std::move(data), played](CloudRequestStatus status,
                                                                    Engine::SavedGameMetadataPtr metadata) mutable {
        Engine::Log::Write("Cloud data write status: " + ToString(status));
        if (status != CloudRequestStatus::Success || !metadata) {
            // Gives the interval back: if these 90 s fail and the next write comes 40 s later, it
            // takes 130 s.
            S().carried += played;
            --S().writesUnanswered;
            return;
        }
        // Must be stored before Commit, which takes its target and the earlier total from it.
        S().currentMetadata = metadata;
        Commit(std::move(data), played);
    });
}

void GPGSManager::Commit(std::vector<uint8_t> data, Engine::TimeSpan playedTime) {
    if (!S().savedGameClient || !S().currentMetadata) {
        --S().writesUnanswered;
        return;
    }
    // The snapshot's total is replaced, not added to, so the earlier time has to be included: 1000
    // s stored and 90 s played are written as 1090 s.
    const Engine::TimeSpan total = S().currentMetadata->TotalTimePlayed + playedTime;
    const Engine::SavedGameMetadataUpdate update = Engine::SavedGameMetadataUpdate::Builder()
                                                       .WithUpdatedDescription("Saved game at " + WriteDateText(LocalNow()))
                                                       .WithUpdatedPlayedTime(total)
                                                       .Build();
    const uint64_t generation = S().generation;
    S().savedGameClient->CommitUpdate(
        S().currentMetadata, update, std::move(data),
        [generation, playedTime](Engine::SavedGameRequestStatus status, Engine::SavedGameMetadataPtr metadata) {
            // Checked before the counters: Reset has set them to zero, and a late answer would
            // push the unanswered count below it.
            if (generation != S().generation) return;
            --S().writesUnanswered;
            if (status != Engine::SavedGameRequestStatus::Success) S().carried += playedTime;
            else ++S().commitsSucceeded;
            // The returned metadata becomes the base of the next write's total. If it is null, the
            // next write opens the snapshot again.
            S().currentMetadata = std::move(metadata);
        });
}

void GPGSManager::GetSavesList(
    std::function<void(CloudRequestStatus, std::vector<Engine::SavedGameMetadataPtr>)> callback) {
    if (!IsAuthenticated()) {
        callback(CloudRequestStatus::AuthenticationError, {});
        return;
    }
    const uint64_t generation = S().generation;
    S().savedGameClient->FetchAllSavedGames(
        Engine::DataSource::ReadNetworkOnly,
        [callback, generation](Engine::SavedGameRequestStatus s, std::vector<Engine::SavedGameMetadataPtr> list) {
            if (generation != S().generation) return;
            callback(s, std::move(list));
        });
}

void GPGSManager::OpenSaveData(const std::string& fileName,
                               std::function<void(CloudRequestStatus, Engine::SavedGameMetadataPtr)> callback) {
    if (!IsAuthenticated()) {
        callback(CloudRequestStatus::AuthenticationError, nullptr);
        return;
    }
    const uint64_t generation = S().generation;
    // Conflicting copies are settled by the longest played time, so the total written by Commit
    // decides which one survives. Reading and writing both open through here and rely on this
    // generation check, so their own callbacks need not repeat it for the open.
    S().savedGameClient->OpenWithAutomaticConflictResolution(
        fileName, Engine::DataSource::ReadCacheOrNetwork, Engine::ConflictResolutionStrategy::UseLongestPlaytime,
        [callback, generation](Engine::SavedGameRequestStatus s, Engine::SavedGameMetadataPtr metadata) {
            if (generation != S().generation) return;
            callback(s, std::move(metadata));
        });
}

uint64_t GPGSManager::CommitsSucceeded() { return S().commitsSucceeded; }
int GPGSManager::WritesUnanswered() { return S().writesUnanswered; }

void GPGSManager::Reset() {
    // Read before the state is replaced, since a new State starts at 1 again and could match
    // requests still under way.
    const uint64_t next = S().generation + 1;
    S() = State{};
    S().generation = next;
}

namespace {
const Engine::StaticResets::Registration kStaticReset{"Velmora::Cloud::GPGSManager", &GPGSManager::Reset};
}  // namespace

}  // namespace Velmora::Cloud
