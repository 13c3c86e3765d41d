// The window mode as a process on SDL's dummy video driver: it starts, runs frames, and a close
// request (SIGTERM reaches SDL as a quit) goes through the game's quit handling to a clean exit.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/Process.h"

namespace {

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(WindowMode, RunsAndQuitsThroughTheGame) {
    const auto dir = std::filesystem::temp_directory_path() / ("velmora-window-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    VelmoraTest::Process game({VELMORA_BINARY, "--scene", "100", "--data-dir", dir.string()},
                              {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "SDL_RENDER_DRIVER="});

    // Wait until it draws (its log names the renderer), then let it run a little.
    const auto log = dir / "data" / "velmora.log";
    for (int i = 0; i < 100 && ReadAll(log).find("Renderer:") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    game.Signal(SIGTERM);
    const auto r = game.Finish();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string text = ReadAll(log);
    EXPECT_NE(text.find("Renderer: software"), std::string::npos) << text;
    EXPECT_NE(text.find("quit"), std::string::npos) << text;  // the scene's OnApplicationQuit ran
    std::filesystem::remove_all(dir);
}

}  // namespace
