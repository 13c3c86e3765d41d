// The screenshot and window commands: they work in headless runs, with no display at all.
#include "app/Frontend.h"

#include <memory>

#include "platform/sdl/Screenshot.h"

namespace Velmora::App {
namespace {
// Adds two commands to the session's driver that share one remembered window size, which starts as
// the canvas size. `window` changes that size and fits the runtime's canvas to it; `screenshot`
// saves a picture at that size unless the command gives its own. Failures are thrown as
// DriverError and become failed answers.
struct WindowSize {
    int w = static_cast<int>(Engine::kCanvasSize.x), h = static_cast<int>(Engine::kCanvasSize.y);
};

// The range is checked on the long long values, before the casts to int could cut them. `what`
// opens the error message, as in "window size must be 1..8192".
std::pair<int, int> ReadSize(const std::string& width, const std::string& height, const char* what) {
    const long long w = Driver::Integer(width), h = Driver::Integer(height);
    if (w < 1 || h < 1 || w > 8192 || h > 8192) throw DriverError(std::string(what) + " size must be 1..8192");
    return {static_cast<int>(w), static_cast<int>(h)};
}
}  // namespace

void InstallFrontendCommands(Session& session) {
    Engine::Runtime& rt = session.Rt();
    // Both handlers outlive this function, so they share ownership of the size.
    auto window = std::make_shared<WindowSize>();
    session.Automation().Add("window", "window WIDTH HEIGHT", [&rt, window](const Driver::Args& a, nlohmann::json& out) {
        if (a.size() != 2) throw DriverError("usage: window WIDTH HEIGHT");
        const auto [w, h] = ReadSize(a[0], a[1], "window");
        window->w = w;
        window->h = h;
        rt.SetCanvasFor(w, h);
        out["width"] = w;
        out["height"] = h;
        out["landscape"] = rt.Canvas().landscape;
        out["canvas"] = {rt.Canvas().size.x, rt.Canvas().size.y};
    });
    session.Automation().Add("screenshot", "screenshot FILE [WIDTH HEIGHT]", [&rt, window](const Driver::Args& a, nlohmann::json& out) {
        if (a.size() != 1 && a.size() != 3) throw DriverError("usage: screenshot FILE [WIDTH HEIGHT]");
        int w = window->w, h = window->h;
        // Sets only the local values, so a size given here does not carry over to the next
        // screenshot.
        if (a.size() == 3) std::tie(w, h) = ReadSize(a[1], a[2], "screenshot");
        float smallest = 0;
        const std::string error = Platform::Sdl::SaveScreenshot(rt, a[0], w, h, &smallest);
        if (!error.empty()) throw DriverError(error);
        out["file"] = a[0];
        out["width"] = w;
        out["height"] = h;
        out["smallestText"] = smallest;
    });
}

}  // namespace Velmora::App
