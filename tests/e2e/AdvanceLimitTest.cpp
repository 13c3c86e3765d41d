// The driver's advance refuses a time it cannot carry out, instead of answering ok for nothing or
// running for days.
#include <gtest/gtest.h>

#include "support/Fixtures.h"
#include "support/Script.h"

namespace {

TEST(AdvanceLimitTest, TimesBeyondTheLimitAreRefusedNamingIt) {
    VelmoraTest::TempDir home;
    // The limit depends on whether the game is paused: 86400 is 24 * 3600, and 316224000 is 3660
    // days of 86400 seconds.
    const char* running = "seconds: at most 86400 (a day) at a time while the game runs";
    const char* paused = "seconds: at most 316224000 (ten years) at a time while paused";
    // The expected errors repeat the amount as the script wrote it, 1e18 and not its digits.
    // 86400.5 is only half a second over the running limit.
    const struct {
        const char* lines;
        std::string error;
    } cases[] = {
        {"advance 1e18\n", std::string("cannot advance by 1e18 ") + running},
        {"advance 1e10\n", std::string("cannot advance by 1e10 ") + running},
        {"advance 86400.5\n", std::string("cannot advance by 86400.5 ") + running},
        {"pause\nadvance 1e18\n", std::string("cannot advance by 1e18 ") + paused},
        {"pause\nadvance 1e300\n", std::string("cannot advance by 1e300 ") + paused},
    };
    for (const auto& c : cases) {
        const std::string script = std::string(c.lines) + "quit\n";
        const auto r = VelmoraTest::RunScript(home.Path(), script, {.args = {"--scene", "100"}});
        // The script stops at the refused command: the exit code is 1 and the last answer is the
        // refusal, not that of the quit after it.
        EXPECT_EQ(r.exitCode, 1) << c.lines;
        const auto& lines = r.answers;
        ASSERT_FALSE(lines.empty()) << c.lines;
        EXPECT_FALSE(lines.back()["ok"].get<bool>()) << c.lines;
        EXPECT_EQ(lines.back().value("error", ""), c.error);
    }
    // Up to the limits the time is carried out.
    const auto r = VelmoraTest::RunScript(home.Path(), "clock 2026-01-01T00:00:00\npause\nadvance 316224000\nresume\nadvance 2\nquit\n",
                                          {.args = {"--scene", "100"}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto& lines = r.answers;
    // One answer for each of the six commands, so index 2 is the paused advance and index 4 the
    // running one.
    ASSERT_EQ(lines.size(), 6u) << r.out;
    // The ten years from 2026 to 2036 hold two leap days, 3652 days in all; the other 8 of the
    // 3660 lead to 9 January.
    EXPECT_EQ(lines[2]["now"].get<std::string>().substr(0, 10), "2036-01-09");
    // Two seconds at 60 frames each. The ten paused years moved the clock but added no frame.
    EXPECT_EQ(lines[4]["frame"], 120);
}

}  // namespace
