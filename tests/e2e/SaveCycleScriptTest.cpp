// The start-up and the save cycle through the real executable: progress kept from one run to the
// next, and every failure path of the loader and the game manager reached from a script.
#include <gtest/gtest.h>

#include "support/Fixtures.h"
#include "support/Guides.h"
#include "support/Script.h"

namespace {

std::vector<nlohmann::json> Script(const VelmoraTest::TempDir& home, const std::string& lines, int expectedExit = 0) {
    return VelmoraTest::ScriptAnswers(home.Path(), lines, expectedExit);
}

using VelmoraTest::DumpedComponent;

TEST(SaveCycleScript, ProgressIsKeptFromOneRunToTheNext) {
    VelmoraTest::TempDir home;
    auto first = Script(home,
                        "clock 2026-06-01T09:00:00\n"
                        "wait scene 1\n"
                        "scene\n"
                        "tap Canvas/StartStream\n"
                        "advance 5\n"
                        "quit\n");
    ASSERT_EQ(first.size(), 6u);
    EXPECT_EQ(first[2]["name"], "Main");

    auto second = Script(home,
                         "clock 2026-06-01T09:05:00\n"
                         "wait scene 1\n"
                         "dump GameManager\n"
                         "record\n"
                         "pause\n"
                         "record\n"
                         "sync save\n"
                         "quit\n");
    ASSERT_EQ(second.size(), 8u);
    const auto& manager = DumpedComponent(second[2], "GameManager");
    EXPECT_EQ(manager["state"], "running");
    // Saved at the quit of the first run, 1.5 + 1/60 + 5 s after 09:00:00; read back whole.
    EXPECT_EQ(second[3]["record"]["saveTime"], "06/01/2026 09:00:06");
    EXPECT_EQ(second[3]["record"]["battery"], 4.0);
    EXPECT_GE(manager["absenceSeconds"].get<double>(), 5 * 60 - 10);  // less than one reload of the camera
    EXPECT_EQ(second[5]["record"]["battery"], 4.0);  // restored into the amounts and collected again
    EXPECT_EQ(second[5]["record"]["saveTime"], "06/01/2026 09:05:01");
    EXPECT_EQ(second[6]["written"], true);
}

TEST(SaveCycleScript, EveryFailurePathShowsItsMessage) {
    struct Case {
        const char* before;  // lines before the loader's first frame
        const char* after;   // lines once the main scene would be there
        const char* message;
    } cases[] = {
        {"set savedgames.network off\n", "", "Check your internet connection!"},
        {"set savedgames.signin false\n", "", "Sign in error!"},
        {"set savedgames.read_status TimeoutError\n", "", "Saved game loading error!"},
        {"", "set savedgames.network off\nadvance 0.5\n", "Lost internet connection!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        VelmoraTest::TempDir home;
        // The mentor's welcome would stand the game still, and the connection check with it.
        VelmoraTest::MarkGuidesSeen(home.Path());
        auto answers = Script(home, std::string(c.before) + "advance 1.5\n" + c.after +
                                        "dump Canvas/ErrorWindow/Panel/Text\n"
                                        "tap Canvas/ErrorWindow/Panel/Button\n"
                                        "advance 1\n");
        const nlohmann::json* dump = nullptr;
        for (const auto& a : answers)
            if (a["cmd"] == "dump") dump = &a;
        ASSERT_NE(dump, nullptr);
        EXPECT_EQ(DumpedComponent(*dump, "Text")["text"], c.message);
        EXPECT_EQ(answers.back()["cmd"], "tap");  // the window's button quits: the run ends there
    }
}

}  // namespace
