// The screenshot command: works in headless runs, with no display at all.
#include "app/Frontend.h"

#include "platform/sdl/Screenshot.h"

namespace Velmora::App {

void InstallFrontendCommands(Session& session) {
    Engine::Runtime& rt = session.Rt();
    session.Automation().Add("screenshot", "screenshot FILE [WIDTH HEIGHT]", [&rt](const Driver::Args& a, nlohmann::json& out) {
        if (a.size() != 1 && a.size() != 3) throw DriverError("usage: screenshot FILE [WIDTH HEIGHT]");
        int w = static_cast<int>(Engine::kCanvasSize.x), h = static_cast<int>(Engine::kCanvasSize.y);
        if (a.size() == 3) {
            const long long ww = Driver::Integer(a[1]), hh = Driver::Integer(a[2]);
            if (ww < 1 || hh < 1 || ww > 8192 || hh > 8192) throw DriverError("screenshot size must be 1..8192");
            w = static_cast<int>(ww);
            h = static_cast<int>(hh);
        }
        const std::string error = Platform::Sdl::SaveScreenshot(rt, a[0], w, h);
        if (!error.empty()) throw DriverError(error);
        out["file"] = a[0];
        out["width"] = w;
        out["height"] = h;
    });
}

}  // namespace Velmora::App
