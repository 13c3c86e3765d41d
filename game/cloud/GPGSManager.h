// The game's wrapper of the platform's saved-games service: sign-in, open, read and commit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/services/SavedGames.h"
#include "game/cloud/CloudRequestStatus.h"

namespace Velmora::Cloud {

class GPGSManager {
public:
    static constexpr const char* DEFAULT_SAVE_NAME = "save";

    static void Initialize(bool debug);
    static void Auth(std::function<void(bool)> callback);
    static bool IsAuthenticated();
    static void ReadSaveData(const std::string& fileName,
                             std::function<void(CloudRequestStatus, std::vector<uint8_t>)> callback);
    // Returns at once; nothing reports the outcome.
    static void WriteSaveData(std::vector<uint8_t> data);
    static void GetSavesList(
        std::function<void(CloudRequestStatus, std::vector<Engine::SavedGameMetadataPtr>)> callback);

    // How many commits the service has confirmed since the last Reset (for the driver's sync).
    static uint64_t CommitsSucceeded();
    // Writes handed to the service that it has not answered yet (the autosave waits for none).
    static int WritesUnanswered();

    // Back to the first-use state (no client, no open snapshot).
    static void Reset();

private:
    static void OpenSaveData(const std::string& fileName,
                             std::function<void(CloudRequestStatus, Engine::SavedGameMetadataPtr)> callback);
    static void Commit(std::vector<uint8_t> data, Engine::TimeSpan playedTime);
};

}  // namespace Velmora::Cloud
