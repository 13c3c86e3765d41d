// The saved-games service the game's cloud sync talks to: sign-in of the local player, snapshots
// opened with automatic conflict resolution, read, commit with description and played time, list.
//
// Every asynchronous operation answers exactly once, on the main thread, inside a frame (or while
// the application shuts down); never from inside the call that makes the request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Time.h"
#include "engine/services/PlatformService.h"

namespace Engine {

enum class SavedGameRequestStatus : int {
    Success = 1,
    TimeoutError = -1,
    InternalError = -2,
    AuthenticationError = -3,
    BadInputError = -4,
};

inline const char* SavedGameRequestStatusName(SavedGameRequestStatus s) {
    switch (s) {
        case SavedGameRequestStatus::Success: return "Success";
        case SavedGameRequestStatus::TimeoutError: return "TimeoutError";
        case SavedGameRequestStatus::InternalError: return "InternalError";
        case SavedGameRequestStatus::AuthenticationError: return "AuthenticationError";
        case SavedGameRequestStatus::BadInputError: return "BadInputError";
    }
    return "InternalError";
}

// Where an open or a list may take its answer from.
enum class DataSource { ReadCacheOrNetwork, ReadNetworkOnly };

// Which version an open keeps when versions were committed on the same base.
enum class ConflictResolutionStrategy { UseLongestPlaytime, UseMostRecentlySaved };

// What the service tells about one version of a snapshot. A handle: a read or a commit names
// the version it was given.
struct SavedGameMetadata {
    std::string Filename;
    std::string Description;
    TimeSpan TotalTimePlayed;
    int64_t Version = 0;             // the service's number of this version
    int64_t LastModifiedUnixMs = 0;  // wall-clock time of the commit
    int64_t Length = 0;              // bytes of content
    bool FromCache = false;
};
using SavedGameMetadataPtr = std::shared_ptr<const SavedGameMetadata>;

// A change of metadata to commit along with new content.
struct SavedGameMetadataUpdate {
    std::optional<std::string> Description;
    std::optional<TimeSpan> PlayedTime;
    class Builder;
};

class SavedGameMetadataUpdate::Builder {
public:
    Builder& WithUpdatedDescription(std::string d) { _u.Description = std::move(d); return *this; }
    Builder& WithUpdatedPlayedTime(TimeSpan t) { _u.PlayedTime = t; return *this; }
    SavedGameMetadataUpdate Build() const { return _u; }

private:
    SavedGameMetadataUpdate _u;
};

struct SavedGamesConfig {
    bool EnableSavedGames = false;
};

// The saved-games client of a signed-in service instance.
class SavedGamesClient {
public:
    using OpenCallback = std::function<void(SavedGameRequestStatus, SavedGameMetadataPtr)>;
    using ReadCallback = std::function<void(SavedGameRequestStatus, std::vector<uint8_t>)>;
    using ListCallback = std::function<void(SavedGameRequestStatus, std::vector<SavedGameMetadataPtr>)>;

    virtual ~SavedGamesClient() = default;
    // A snapshot that does not exist yet is created empty by a successful open.
    virtual void OpenWithAutomaticConflictResolution(const std::string& filename, DataSource source,
                                                     ConflictResolutionStrategy strategy, OpenCallback callback) = 0;
    // The content of the version the metadata stands for.
    virtual void ReadBinaryData(SavedGameMetadataPtr metadata, ReadCallback callback) = 0;
    // Commits new content on the version the metadata stands for; answers with the new version.
    virtual void CommitUpdate(SavedGameMetadataPtr metadata, const SavedGameMetadataUpdate& update,
                              std::vector<uint8_t> content, OpenCallback callback) = 0;
    virtual void FetchAllSavedGames(DataSource source, ListCallback callback) = 0;
};

// The service itself; the session flushes it and shuts it down (PlatformService).
class SavedGames : public PlatformService {
public:
    virtual ~SavedGames() = default;
    virtual void Initialize(const SavedGamesConfig& config) = 0;
    virtual void SetDebugLogEnabled(bool enabled) = 0;
    // Makes this service the platform's active sign-in provider.
    virtual void Activate() = 0;
    virtual void Authenticate(std::function<void(bool)> callback) = 0;
    virtual bool IsAuthenticated() const = 0;
    // The client of the signed-in player; null until a sign-in has succeeded.
    virtual std::shared_ptr<SavedGamesClient> SavedGameClient() = 0;
};

}  // namespace Engine
