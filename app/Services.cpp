// Connects the platform's service implementations and their driver commands to a session.
#include "app/Frontend.h"
#include "app/Session.h"

namespace Velmora::App {

void InstallServices(Session&, const Options&) {}

void InstallDriverCommands(Session& session) {
    InstallFrontendCommands(session);
}

// Called once after the quit has been dispatched: let every service finish its requests and
// run their callbacks.
void ShutdownServices(Session& session) { session.Rt().DrainPosted(); }

}  // namespace Velmora::App
