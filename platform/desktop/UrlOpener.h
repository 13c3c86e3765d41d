// Opening web addresses: in the desktop's browser (xdg-open), or, in headless runs, only
// logged and kept so that a script can see what would have opened.
#pragma once

#include <string>
#include <vector>

namespace Engine {
class Runtime;
}

namespace Velmora::Platform::Desktop {

class UrlOpener {
public:
    // The runtime's OpenURL goes to the browser (inBrowser) or is only logged and kept.
    static void Install(Engine::Runtime& rt, bool inBrowser);
    // Hands the address to xdg-open as its one argument; true when xdg-open started.
    static bool OpenInBrowser(const std::string& url);
    // The addresses opened (or, headless, asked for) in this run, oldest first.
    static const std::vector<std::string>& Opened();
    static void Reset();
};

}  // namespace Velmora::Platform::Desktop
