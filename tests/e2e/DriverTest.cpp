// The automation driver end to end, through the real executable and its built-in test scene.
#include <gtest/gtest.h>

#include "support/Fixtures.h"
#include "support/Process.h"

namespace {
using VelmoraTest::RunProcess;

class DriverTest : public ::testing::Test {
protected:
    VelmoraTest::ProcessResult Run(const std::string& script, const std::vector<std::string>& extra = {"--scene", "100"}) {
        std::vector<std::string> args = {VELMORA_BINARY, "--headless", "--script", "-", "--data-dir", home.Path()};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunProcess(args, script);
    }
    VelmoraTest::TempDir home;
};

TEST_F(DriverTest, DrivesTheSceneAndAnswersOneJsonLinePerCommand) {
    const auto r = Run(
        "# comments and blank lines are skipped\n"
        "\n"
        "clock 2026-05-01T10:00:00\n"
        "tap Canvas/Panel/Button\n"
        "tap Canvas/Panel/Button\n"
        "advance 3\n"
        "dump Canvas/Panel/Clicks\n"
        "dump Canvas/Panel/Seconds\n"
        "dump Canvas/Panel/Bar\n"
        "pause\n"
        "advance 600\n"
        "resume\n"
        "dump Canvas/Panel/Seconds\n"
        "back\n"
        "log 3\n"
        "quit\n"
        "dump Canvas/Panel/Clicks\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = r.JsonLines();
    ASSERT_EQ(lines.size(), 14u) << r.out;  // nothing after quit runs
    for (const auto& l : lines) EXPECT_TRUE(l["ok"].get<bool>()) << l;
    EXPECT_EQ(lines[0]["line"], 3);
    EXPECT_EQ(lines[0]["now"], "2026-05-01T10:00:00");
    EXPECT_EQ(lines[4]["object"]["components"][0]["text"], "2");
    EXPECT_EQ(lines[5]["object"]["components"][0]["text"], "3");
    EXPECT_NEAR(lines[6]["object"]["components"][0]["fillAmount"].get<double>(), 0.3, 1e-6);
    // Ten minutes in the background: the clock moved, game time did not.
    EXPECT_EQ(lines[8]["now"], "2026-05-01T10:10:03");
    EXPECT_EQ(lines[10]["object"]["components"][0]["text"], "3");
    EXPECT_EQ(lines[12]["lines"], (nlohmann::json{"paused", "resumed", "back key"}));
}

TEST_F(DriverTest, AFailingLineIsNamedAndTheRunExitsNonZero) {
    struct Case {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"frobnicate\n", "unknown command: frobnicate"},
        {"tap Canvas/Nope\n", "no object at path: Canvas/Nope"},
        {"tap Canvas/Panel/Hidden\n", "object is not visible: Canvas/Panel/Hidden"},
        {"advance soon\n", "not a number: soon"},
        {"advance -1\n", "cannot advance by a negative time: -1"},
        {"clock yesterday\n", "not a date-time: yesterday"},
        {"seed 1.5\n", "not a whole number: 1.5"},
        {"dump\n", "usage: dump PATH"},
    };
    for (const auto& c : cases) {
        const auto r = Run(std::string("seed 3\n") + c.script + "tap Canvas/Panel/Button\n");
        EXPECT_EQ(r.exitCode, 1) << c.script;
        const auto lines = r.JsonLines();
        ASSERT_EQ(lines.size(), 2u) << c.script << r.out;  // the run stops at the failing line
        EXPECT_FALSE(lines[1]["ok"].get<bool>());
        EXPECT_EQ(lines[1]["line"], 2);
        EXPECT_EQ(lines[1]["error"], c.error);
    }
}

TEST_F(DriverTest, SeededRunsAreReproducibleAndUserFilesStayUnderTheDataDirectory) {
    const auto a = Run("seed 9\nadvance 1\nquit\n");
    const auto b = Run("seed 9\nadvance 1\nquit\n");
    ASSERT_EQ(a.exitCode, 0) << a.err;
    EXPECT_EQ(a.JsonLines()[1]["gameTime"], b.JsonLines()[1]["gameTime"]);
    EXPECT_TRUE(std::filesystem::exists(home.File("data/velmora.log")));

    const auto bad = RunProcess({VELMORA_BINARY, "--headless"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("--headless needs --script"), std::string::npos);
}

}  // namespace
