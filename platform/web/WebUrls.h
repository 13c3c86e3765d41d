// Opening web addresses from the page: a new browser tab (window.open), kept for the driver's
// `urls` as the desktop's opener keeps them.
#pragma once

#include <string>
#include <vector>

namespace Engine {
class Runtime;
}

namespace Velmora::Platform::Web {

class WebUrls {
public:
    static void Install(Engine::Runtime& rt);
    // The addresses opened in this run, oldest first.
    static const std::vector<std::string>& Opened();
    static void Reset();
};

}  // namespace Velmora::Platform::Web
