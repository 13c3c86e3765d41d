// The runtime's address opener in the browser.
#include "platform/web/WebUrls.h"

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/StaticResets.h"

extern "C" int velmora_open_url(const char* url);  // platform/web/velmora-library.js

namespace Velmora::Platform::Web {
namespace {
std::vector<std::string>& Kept() {
    static std::vector<std::string> urls;
    return urls;
}
const Engine::StaticResets::Registration kStaticReset{"Velmora::Platform::Web::WebUrls", &WebUrls::Reset};
}  // namespace

void WebUrls::Install(Engine::Runtime& rt) {
    rt.SetUrlOpener([](const std::string& url) {
        Kept().push_back(url);
        // A page may be kept from opening tabs (a pop-up blocker): window.open then answers null.
        const bool opened = velmora_open_url(url.c_str()) != 0;
        Engine::Log::Write((opened ? "Opened address: " : "The browser did not open the address: ") + url);
        return opened;
    });
}

const std::vector<std::string>& WebUrls::Opened() { return Kept(); }
void WebUrls::Reset() { Kept().clear(); }

}  // namespace Velmora::Platform::Web
