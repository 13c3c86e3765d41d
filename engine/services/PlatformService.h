// What every platform service with work of its own (a worker thread, requests under way) does at
// the application's turns. The app's session keeps them in one list and calls them in its order
// (app/Session.h): the game never calls these.
#pragma once

#include <cstddef>

namespace Engine {

class PlatformService {
public:
    virtual ~PlatformService() = default;
    // For the log: what the service is ("saved games", "notifications").
    virtual const char* ServiceName() const = 0;
    // The application has gone to the background or is quitting, after every scene component has
    // heard it (the game has collected its state and scheduled its reminders).
    virtual void OnBackground() {}
    // Requests handed over whose answers have not run yet (0: none).
    virtual size_t Outstanding() const = 0;
    // Finishes what has been handed over, running its answers on the calling (main) thread, for
    // up to timeoutSeconds; false when something was still under way then.
    virtual bool Flush(double timeoutSeconds) = 0;
    // The last call before the process ends: finishes what was handed over, within the service's
    // own bound, then stops taking requests.
    virtual void Shutdown() = 0;
};

}  // namespace Engine
