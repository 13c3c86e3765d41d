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

// The real start in the window: the loader, the main scene, a save at the close; a process that is
// stopped for a while (as by a machine's sleep) pauses and resumes the game when it runs again.
TEST(WindowMode, SavesAtTheCloseAndTakesAStopAsAPause) {
    const auto dir = std::filesystem::temp_directory_path() / ("velmora-window-save-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto log = dir / "data" / "velmora.log";
    const auto waitFor = [&](const std::string& line, size_t count) {
        for (int i = 0; i < 200; ++i) {
            const std::string text = ReadAll(log);
            size_t n = 0;
            for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
            if (n >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    const std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "SDL_RENDER_DRIVER="};
    {
        VelmoraTest::Process game({VELMORA_BINARY, "--data-dir", dir.string()}, env);
        ASSERT_TRUE(waitFor("INITIALIZE", 1)) << ReadAll(log);
        game.Signal(SIGTERM);
        EXPECT_EQ(game.Finish().exitCode, 0);
        EXPECT_TRUE(waitFor("COLLECT", 1)) << ReadAll(log);
    }
    const auto history = VelmoraTest::RunProcess({VELMORA_BINARY, "save", "history", "--data-dir", dir.string()});
    EXPECT_NE(history.out.find("Saved game at "), std::string::npos) << history.out;
    {
        VelmoraTest::Process game({VELMORA_BINARY, "--data-dir", dir.string()}, env);
        ASSERT_TRUE(waitFor("INITIALIZE", 2)) << ReadAll(log);
        game.Signal(SIGSTOP);
        std::this_thread::sleep_for(std::chrono::seconds(7));
        game.Signal(SIGCONT);
        EXPECT_TRUE(waitFor("INITIALIZE", 3)) << ReadAll(log);
        EXPECT_NE(ReadAll(log).find("s without a frame: pause and resume"), std::string::npos);
        game.Signal(SIGTERM);
        EXPECT_EQ(game.Finish().exitCode, 0);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
