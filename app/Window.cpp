// Window mode. Until the desktop frontend exists, the game runs headless on standard input.
#include "app/Window.h"

#include <iostream>

namespace Velmora::App {

int RunWindow(Session& session, const Options&) {
    std::cerr << "velmora: no window frontend yet; reading automation commands from standard input\n";
    return session.Automation().Run(std::cin, std::cout);
}

}  // namespace Velmora::App
