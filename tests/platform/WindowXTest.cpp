// The window on a real X server (Xvfb) with no window manager, watched from outside with the X
// tools: the minimum size reaches the server, F11 makes the window cover its screen and gives the
// windowed place back, and the next run opens exactly where the last one closed. Skipped where
// Xvfb or the X tools are not installed (tools/install-deps.sh installs them).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "support/Fixtures.h"
#include "support/Process.h"

namespace {
namespace fs = std::filesystem;

constexpr auto kPatience = std::chrono::seconds(120);

bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Geometry&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Geometry& g) { return o << g.w << "x" << g.h << "+" << g.x << "+" << g.y; }

class XServer {
public:
    XServer() {
        // The server picks a free display and writes its number on the descriptor given.
        _server = std::make_unique<VelmoraTest::Process>(std::vector<std::string>{
            "/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"});
        _display = ":" + _server->ReadLine();
    }
    const std::string& Display() const { return _display; }

    std::string Tool(std::vector<std::string> args) const {
        const auto r = VelmoraTest::RunProcess(args, "", {"DISPLAY=" + _display}, 60);
        return r.out;
    }
    // The game's window, once it is mapped.
    std::string FindWindow() const {
        std::string id;
        WaitUntil([&] {
            std::istringstream out(Tool({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Velmora$"}));
            return static_cast<bool>(out >> id);
        });
        return id;
    }
    Geometry Of(const std::string& window) const {
        const std::string info = Tool({"/usr/bin/xwininfo", "-id", window});
        Geometry g;
        const auto field = [&](const std::string& name) {
            const size_t at = info.find(name);
            return at == std::string::npos ? -1 : std::stoi(info.substr(at + name.size()));
        };
        g.x = field("Absolute upper-left X:");
        g.y = field("Absolute upper-left Y:");
        g.w = field("Width:");
        g.h = field("Height:");
        return g;
    }
    bool Becomes(const std::string& window, const Geometry& want) const {
        return WaitUntil([&] { return Of(window) == want; });
    }

private:
    std::unique_ptr<VelmoraTest::Process> _server;
    std::string _display;
};

bool Installed() {
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xprop", "/usr/bin/xwininfo"})
        if (!fs::exists(tool)) return false;
    return true;
}

std::unique_ptr<VelmoraTest::Process> StartGame(const XServer& x, const std::string& home) {
    return std::make_unique<VelmoraTest::Process>(
        std::vector<std::string>{VELMORA_BINARY, "--data-dir", home},
        // The X and GL libraries keep allocations to the process's end: the leak check would
        // name theirs, not the game's (the game's own are checked on the dummy driver).
        std::vector<std::string>{"DISPLAY=" + x.Display(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "SDL_RENDER_DRIVER=",
                                 "WAYLAND_DISPLAY=", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"});
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Up and drawing: its log names the renderer, made before the window's habits take charge.
bool Drawing(const std::string& home) {
    return WaitUntil([&] { return ReadAll(fs::path(home) / "data" / "velmora.log").find("Renderer:") != std::string::npos; });
}

TEST(WindowOnX, MinimumSizeFullscreenWithoutAWindowManagerAndThePlaceKept) {
    if (!Installed()) GTEST_SKIP() << "Xvfb and the X tools are not installed";
    XServer x;
    VelmoraTest::TempDir home;

    auto game = StartGame(x, home.Path());
    ASSERT_TRUE(Drawing(home.Path()));
    const std::string window = x.FindWindow();
    ASSERT_FALSE(window.empty()) << "no window came up";
    EXPECT_NE(x.Tool({"/usr/bin/xprop", "-id", window, "WM_NORMAL_HINTS"}).find("minimum size: 360 by 360"), std::string::npos)
        << x.Tool({"/usr/bin/xprop", "-id", window, "WM_NORMAL_HINTS"});
    const Geometry windowed = x.Of(window);
    ASSERT_GT(windowed.w, 0);

    // F11 with the pointer over the window (no window manager: the keyboard follows the pointer).
    x.Tool({"/usr/bin/xdotool", "mousemove", "--window", window, "5", "5"});
    x.Tool({"/usr/bin/xdotool", "key", "F11"});
    EXPECT_TRUE(x.Becomes(window, {0, 0, 1600, 1000})) << x.Of(window);
    x.Tool({"/usr/bin/xdotool", "mousemove", "--window", window, "5", "5"});
    x.Tool({"/usr/bin/xdotool", "key", "F11"});
    EXPECT_TRUE(x.Becomes(window, windowed)) << x.Of(window) << " instead of " << windowed;

    // Moved, closed, opened again: where it was, not a frame's width further each time.
    const Geometry moved{200, 90, windowed.w, windowed.h};
    x.Tool({"/usr/bin/xdotool", "windowmove", window, "200", "90"});
    ASSERT_TRUE(x.Becomes(window, moved)) << x.Of(window);
    game->Signal(SIGTERM);
    EXPECT_EQ(game->Finish("", 120).exitCode, 0);
    std::ifstream saved(fs::path(home.Path()) / "config" / "window.json");
    const auto placement = nlohmann::json::parse(saved);
    EXPECT_EQ(placement["x"], 200);
    EXPECT_EQ(placement["y"], 90);
    EXPECT_EQ(placement["fullscreen"], false);

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        game = StartGame(x, home.Path());
        const std::string again = x.FindWindow();
        ASSERT_FALSE(again.empty());
        EXPECT_TRUE(x.Becomes(again, moved)) << x.Of(again);
        game->Signal(SIGTERM);
        EXPECT_EQ(game->Finish("", 120).exitCode, 0);
    }
}

}  // namespace
