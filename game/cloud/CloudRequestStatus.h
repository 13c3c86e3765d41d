// The outcome of a request to the saved-games service.
#pragma once

#include <string>

#include "engine/services/SavedGames.h"

namespace Velmora::Cloud {

enum class CloudRequestStatus : int {
    Success = 1,
    TimeoutError = -1,
    InternalError = -2,
    AuthenticationError = -3,
    BadInputError = -4,
};

inline CloudRequestStatus FromServiceStatus(Engine::SavedGameRequestStatus s) {
    return static_cast<CloudRequestStatus>(static_cast<int>(s));
}

inline std::string ToString(CloudRequestStatus s) {
    return Engine::SavedGameRequestStatusName(static_cast<Engine::SavedGameRequestStatus>(static_cast<int>(s)));
}

}  // namespace Velmora::Cloud
