// The runtime's address opener for the desktop and for headless runs.
#include "platform/desktop/UrlOpener.h"

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/StaticResets.h"
#include "platform/desktop/Spawn.h"

namespace Velmora::Platform::Desktop {
namespace {
// Built on first use, so code that runs during static initialisation can already reach the list.
std::vector<std::string>& Kept() {
    static std::vector<std::string> urls;
    return urls;
}
const Engine::StaticResets::Registration kStaticReset{"Velmora::Platform::Desktop::UrlOpener", &UrlOpener::Reset};
}  // namespace

// Only the start is reported: nothing waits for xdg-open, so its own later failure goes unseen
// here.
bool UrlOpener::OpenInBrowser(const std::string& url) { return SpawnDetached({"xdg-open", url}) != 0; }

void UrlOpener::Install(Engine::Runtime& rt, bool inBrowser) {
    rt.SetUrlOpener([inBrowser](const std::string& url) {
        // Kept before the start is tried, so an address for which xdg-open could not be started is
        // listed too.
        Kept().push_back(url);
        if (!inBrowser) {
            Engine::Log::Write("Address not opened (no browser in headless runs): " + url);
            return true;
        }
        const bool started = OpenInBrowser(url);
        Engine::Log::Write((started ? "Opened address: " : "Cannot start xdg-open for address: ") + url);
        return started;
    });
}

// A reference to the live list: later openings add to it, and Reset empties it.
const std::vector<std::string>& UrlOpener::Opened() { return Kept(); }
void UrlOpener::Reset() { Kept().clear(); }

}  // namespace Velmora::Platform::Desktop
