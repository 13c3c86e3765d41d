// Files in the data directory that are not what the game made: a FIFO, a link to a device or to
// another file. Through the real program, each run bounded in time, since the fault they show is
// a start or a rescue command that waits for ever.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "support/Fixtures.h"
#include "support/Process.h"

namespace {
namespace fs = std::filesystem;

// Far above what any of these runs takes on a loaded machine; only a hang reaches it.
constexpr double kRunSeconds = 120;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Hostile {
    const char* name;
    const char* file;                                  // in the data directory
    std::function<void(const std::string& path)> make;  // puts the hostile thing at the file's path
    std::vector<std::string> args;                      // after the program; HOME stands for the root
    std::string input;                                  // standard input (a driver script)
    int exitCode;
    std::vector<std::string> said;  // in standard output or error
};

void Fifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }

TEST(HostileFiles, NeitherHoldTheGameNorItsSaveToolNorAreWrittenThrough) {
    VelmoraTest::TempDir dir;
    const std::string victim = dir.File("victim.txt");
    const std::string script = "scene\nsync signin\nlog 100\nquit\n";
    const std::vector<std::string> game = {"--headless", "--scene", "100", "--data-dir", "HOME", "--script", "-"};
    const Hostile cases[] = {
        {"the log is a FIFO", "velmora.log", Fifo, game, script, 0,
         {"velmora.log is not a regular file; this run keeps no log file", "\"cmd\":\"quit\""}},
        {"the log links to another file", "velmora.log", [&](const std::string& p) { fs::create_symlink(victim, p); },
         game, script, 0, {"velmora.log is a symbolic link; this run keeps no log file", "\"cmd\":\"quit\""}},
        {"the saved games are a FIFO, for the game", "savedgames.db", Fifo, game, script, 0,
         {"savedgames.db is a FIFO, not a regular file", "\"signedIn\":false"}},
        {"the saved games are a FIFO, for export", "savedgames.db", Fifo, {"save", "--data-dir", "HOME", "export", "-"}, "",
         1, {"savedgames.db is a FIFO, not a regular file"}},
        {"the saved games are a FIFO, for history", "savedgames.db", Fifo, {"save", "--data-dir", "HOME", "history"}, "", 1,
         {"savedgames.db is a FIFO, not a regular file"}},
        {"the write-ahead log is a FIFO", "savedgames.db-wal",
         [](const std::string& p) {
             std::ofstream(p.substr(0, p.size() - 4)).flush();  // an empty database beside it
             Fifo(p);
         },
         {"save", "--data-dir", "HOME", "history"}, "", 1, {"savedgames.db-wal is a FIFO, not a regular file"}},
        {"the saved games link to an endless device", "savedgames.db",
         [](const std::string& p) { fs::create_symlink("/dev/zero", p); }, {"save", "--data-dir", "HOME", "history"}, "", 1,
         {"savedgames.db is a device, not a regular file"}},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string home = dir.File("home-" + std::to_string(&c - cases));
        fs::create_directories(home + "/data");
        fs::create_directories(home + "/config");
        std::ofstream(victim) << "the player's own file\n";
        const std::string path = home + "/data/" + c.file;
        c.make(path);
        const fs::file_type type = fs::symlink_status(path).type();
        std::vector<std::string> argv = {VELMORA_BINARY};
        for (const auto& a : c.args) argv.push_back(a == "HOME" ? home : a);
        const auto run = VelmoraTest::RunProcess(argv, c.input, {"SDL_AUDIODRIVER=dummy"}, kRunSeconds);
        ASSERT_FALSE(run.timedOut) << "still waiting after " << kRunSeconds << " s";
        const std::string said = run.out + run.err;
        EXPECT_EQ(run.exitCode, c.exitCode) << said;
        for (const auto& part : c.said) EXPECT_NE(said.find(part), std::string::npos) << part << "\n" << said;
        EXPECT_EQ(said.find("read-only"), std::string::npos) << said;
        // Nothing was written through a link, and the thing itself is left as it was.
        EXPECT_EQ(ReadAll(victim), "the player's own file\n");
        EXPECT_EQ(fs::symlink_status(path).type(), type);
    }
}

}  // namespace
