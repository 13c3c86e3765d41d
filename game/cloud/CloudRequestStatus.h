// The outcome of a request to the saved-games service, as the game names it.
#pragma once

#include <string>

#include "engine/services/SavedGames.h"

namespace Velmora::Cloud {

// The service's own statuses (Success = 1, TimeoutError = -1, InternalError = -2,
// AuthenticationError = -3, BadInputError = -4).
using CloudRequestStatus = Engine::SavedGameRequestStatus;

inline std::string ToString(CloudRequestStatus s) { return Engine::SavedGameRequestStatusName(s); }

}  // namespace Velmora::Cloud
