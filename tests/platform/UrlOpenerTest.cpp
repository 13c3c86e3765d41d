// Opening web addresses: xdg-open gets the address as one argument, none of the game's
// descriptors and none of its output; headless sessions open nothing and report the address.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/Session.h"
#include "engine/Engine.h"
#include "platform/desktop/UrlOpener.h"
#include "support/Fixtures.h"

namespace {
using Velmora::Platform::Desktop::UrlOpener;

// Puts a stand-in xdg-open first in PATH: it writes its arguments and where each of its open
// descriptors leads to a file, and chatters on its standard streams.
class UrlOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::StaticResets::ResetAll();
        const char* path = std::getenv("PATH");
        oldPath = path ? path : "";
        std::ofstream script(dir.File("xdg-open"));
        // ls is a child with its own redirection: it lists the shell's descriptors as inherited.
        script << "#!/bin/sh\n"
                  "out='" << dir.File("seen.txt") << "'\n"
                  "echo \"stdout noise\"; echo \"stderr noise\" >&2\n"
                  "ls -l /proc/$$/fd/ > \"$out.tmp\"\n"
                  "printf 'arg:%s\\n' \"$@\" >> \"$out.tmp\"\n"
                  "mv \"$out.tmp\" \"$out\"\n";
        script.close();
        chmod(dir.File("xdg-open").c_str(), 0755);
        setenv("PATH", (dir.Path() + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", oldPath.c_str(), 1);
        Engine::StaticResets::ResetAll();
    }
    // What the stand-in saw, once it has finished (empty if it never ran).
    std::string Seen(double seconds = 5) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            std::ifstream in(dir.File("seen.txt"));
            if (in) {
                std::stringstream ss;
                ss << in.rdbuf();
                return ss.str();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }
    VelmoraTest::TempDir dir;
    std::string oldPath;
};

TEST_F(UrlOpenerTest, TheBrowserGetsTheAddressAsOneArgumentAndNoneOfTheGamesDescriptors) {
    int leaked[2];
    ASSERT_EQ(pipe(leaked), 0);  // without close-on-exec, as a careless library would leave it
    const std::string url = "https://example.org/a b;$(touch " + dir.File("pwned") + ")";
    ASSERT_TRUE(UrlOpener::OpenInBrowser(url));
    const std::string seen = Seen();
    close(leaked[0]);
    close(leaked[1]);
    ASSERT_FALSE(seen.empty()) << "the stand-in xdg-open did not run";
    EXPECT_NE(seen.find("arg:" + url + "\n"), std::string::npos) << seen;
    EXPECT_FALSE(std::filesystem::exists(dir.File("pwned"))) << "no shell may read the address";
    // Its standard streams are /dev/null (the shell keeps its own stdout on a high descriptor
    // while ls writes to the file); everything else it holds is its own.
    for (const char* fd : {" 0 -> /dev/null", " 2 -> /dev/null"})
        EXPECT_NE(seen.find(fd), std::string::npos) << fd << " in\n" << seen;
    std::istringstream lines(seen);
    for (std::string line; std::getline(lines, line);) {
        const auto arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        const std::string target = line.substr(arrow + 4);
        EXPECT_TRUE(target == "/dev/null" || target.rfind(dir.Path(), 0) == 0)
            << "a descriptor of the game reached the browser: " << line;
    }
}

TEST_F(UrlOpenerTest, AHeadlessSessionOpensNoBrowserAndReportsTheAddress) {
    Velmora::App::Options options;
    options.headless = true;
    options.dataDir = dir.File("home");
    {
        Velmora::App::Session session(options);
        EXPECT_FALSE(session.Rt().OpenURL("file:///etc/passwd"));
        EXPECT_TRUE(session.Rt().OpenURL("https://example.org/privacy"));
        const auto answer = session.Automation().Execute("urls", 1);
        EXPECT_EQ(answer["opened"], nlohmann::json::array({"https://example.org/privacy"})) << answer;
        EXPECT_EQ(answer["last"], "https://example.org/privacy");
        const auto log = session.Automation().Execute("log 5", 2)["lines"].dump();
        EXPECT_NE(log.find("https://example.org/privacy"), std::string::npos) << log;
    }
    EXPECT_TRUE(Seen(0.3).empty()) << "a headless run started the browser";
}

}  // namespace
