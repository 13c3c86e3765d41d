// The window mode as a process on SDL's dummy video driver: it starts, runs frames, and a close
// request (SIGTERM reaches SDL as a quit) goes through the game's quit handling to a clean exit.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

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
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("SDL_", 0) != 0) env.emplace_back(*e);
    env.emplace_back("SDL_VIDEODRIVER=dummy");
    env.emplace_back("SDL_AUDIODRIVER=dummy");
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    const std::string dataDir = dir.string();
    const char* argv[] = {VELMORA_BINARY, "--scene", "100", "--data-dir", dataDir.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, VELMORA_BINARY, nullptr, nullptr, const_cast<char* const*>(argv), envp.data()), 0);

    // Wait until it draws (its log names the renderer), then let it run a little.
    const auto log = dir / "data" / "velmora.log";
    for (int i = 0; i < 100 && ReadAll(log).find("Renderer:") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string text = ReadAll(log);
    EXPECT_NE(text.find("Renderer: software"), std::string::npos) << text;
    EXPECT_NE(text.find("quit"), std::string::npos) << text;  // the scene's OnApplicationQuit ran
    std::filesystem::remove_all(dir);
}

}  // namespace
