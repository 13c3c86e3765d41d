// The window mode as a process on SDL's dummy video driver: it starts, runs frames, and a close
// request (SIGTERM reaches SDL as a quit) goes through the game's quit handling to a clean exit.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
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

// How long a test waits for what the game does before it gives up: far above the few seconds a
// start takes on a loaded machine under the sanitizers; the waits end as soon as it happened.
constexpr auto kPatience = std::chrono::seconds(120);

// Polls until done() or kPatience has passed.
bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The process's state letter in /proc (T: stopped by a signal).
char ProcessState(pid_t pid) {
    const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

TEST(WindowMode, RunsAndQuitsThroughTheGame) {
    const auto dir = std::filesystem::temp_directory_path() / ("velmora-window-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    VelmoraTest::Process game({VELMORA_BINARY, "--scene", "100", "--data-dir", dir.string()},
                              {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "SDL_RENDER_DRIVER="});

    // Wait until it draws (its log names the renderer), then let it run a little.
    const auto log = dir / "data" / "velmora.log";
    ASSERT_TRUE(WaitUntil([&] { return ReadAll(log).find("Renderer:") != std::string::npos; })) << ReadAll(log);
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
        return WaitUntil([&] {
            const std::string text = ReadAll(log);
            size_t n = 0;
            for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
            return n >= count;
        });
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
        // Stopped for longer than the runtime's sleep gap (5 s), counted from the moment the
        // process is seen stopped, so no frame of a late stop shortens the gap.
        game.Signal(SIGSTOP);
        ASSERT_TRUE(WaitUntil([&] { return ProcessState(game.Pid()) == 'T'; }));
        std::this_thread::sleep_for(std::chrono::seconds(7));
        ASSERT_EQ(ProcessState(game.Pid()), 'T');
        game.Signal(SIGCONT);
        EXPECT_TRUE(waitFor("s without a frame: pause and resume", 1)) << ReadAll(log);
        EXPECT_TRUE(waitFor("INITIALIZE", 3)) << ReadAll(log);
        game.Signal(SIGTERM);
        EXPECT_EQ(game.Finish().exitCode, 0);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
