// The automation driver end to end, through the real executable and its built-in test scene.
#include <gtest/gtest.h>

#include "support/Fixtures.h"
#include "support/Process.h"
#include "support/Script.h"

namespace {
using VelmoraTest::RunProcess;

// Runs short command scripts through the real executable and checks the JSON answers, the exit
// code and the error text. Run starts the built-in scene 100 on the fixture's temporary data
// directory, and each executed command yields one answer, so the tests index answers by command,
// not by script line. The cases cover time and pausing, failing commands, keyboard and gamepad
// focus, tap routing, touches and command-line errors. An index shifts whenever a command is
// inserted before it.
class DriverTest : public ::testing::Test {
protected:
    // A script on the driver's own test scene.
    VelmoraTest::ScriptRun Run(const std::string& script) { return VelmoraTest::RunScript(home.Path(), script, {.args = {"--scene", "100"}}); }
    // Lives as long as the test, so several runs within one test share the same data directory.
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
    const auto lines = r.answers;
    // Of the 17 script lines, the comment and the blank give no answer and the dump after quit
    // never runs, which leaves 14.
    ASSERT_EQ(lines.size(), 14u) << r.out;  // nothing after quit runs
    for (const auto& l : lines) EXPECT_TRUE(l["ok"].get<bool>()) << l;
    EXPECT_EQ(lines[0]["line"], 3);
    EXPECT_EQ(lines[0]["now"], "2026-05-01T10:00:00");
    EXPECT_EQ(lines[4]["object"]["components"][0]["text"], "2");
    EXPECT_EQ(lines[5]["object"]["components"][0]["text"], "3");
    // Compared with a tolerance because 0.3 has no exact binary form.
    EXPECT_NEAR(lines[6]["object"]["components"][0]["fillAmount"].get<double>(), 0.3, 1e-6);
    // Ten minutes in the background: the clock moved, game time did not.
    EXPECT_EQ(lines[8]["now"], "2026-05-01T10:10:03");
    EXPECT_EQ(lines[10]["object"]["components"][0]["text"], "3");
    // The log command returns the newest entries with the oldest first.
    EXPECT_EQ(lines[12]["lines"], (nlohmann::json{"paused", "resumed", "back key"}));
}

TEST_F(DriverTest, AFailingLineIsNamedAndTheRunExitsNonZero) {
    struct Case {
        const char* script;
        const char* error;
    };
    // Each script ends in the line that must fail. Where the error depends on state, valid lines
    // come first, such as a pause or an earlier touch down. Messages are compared whole, so a
    // change to the key list, button list or a range has to be made here as well.
    const Case cases[] = {
        {"frobnicate\n", "unknown command: frobnicate"},
        {"tap Canvas/Nope\n", "no object at path: Canvas/Nope"},
        {"advance soon\n", "not a number: soon"},
        {"advance -1\n", "cannot advance by a negative time: -1"},
        {"clock yesterday\n", "not a date-time: yesterday"},
        {"seed 1.5\n", "not a whole number: 1.5"},
        {"dump\n", "usage: dump PATH"},
        {"set adverts.lod_fails true\n", "unknown setting: adverts.lod_fails"},
        {"set adverts.load_seconds soon\n", "bad value for adverts.load_seconds: soon (takes seconds from 0 to 60)"},
        {"set savedgames.network\n", "usage: set KEY VALUE"},
        {"touch up 3 10 10\n", "finger 3 is not down"},
        {"touch down 0 10 10\n", "not a finger id (1 to 999): 0"},
        {"touch down 1 10\n", "usage: touch down|move|up ID X Y"},
        {"touch sideways 1 10 10\n", "usage: touch down|move|up ID X Y"},
        {"touch down 1 10 10\ntouch down 1 20 20\n", "finger 1 is down already"},
        {"wait scene 5 0.5\n", "scene 5 was not active after 0.5 s; the active scene is 100 DriverTest"},
        {"wait scene\n", "usage: wait scene N [SECONDS]"},
        {"pause\ntap Canvas/Panel/Button\n", "the application is paused"},
        {"key Home\n", "no key named Home (keys: Tab, Shift+Tab, Up, Down, Left, Right, Enter, Space, Escape, A, D, M)"},
        {"key\n", "usage: key NAME"},
        {"button x\n",
         "no gamepad button named x (buttons: a, b, start, dpup, dpdown, dpleft, dpright, leftshoulder, rightshoulder)"},
        {"button a b\n", "usage: button NAME"},
        {"pause\nbutton a\n", "the application is paused"},
    };
    for (const auto& c : cases) {
        const auto r = Run(std::string("seed 3\n") + c.script + "tap Canvas/Panel/Button\n");
        EXPECT_EQ(r.exitCode, 1) << c.script;
        const auto lines = r.answers;
        ASSERT_GE(lines.size(), 2u) << c.script << r.out;
        const auto& failed = lines.back();  // the run stops at the failing line
        EXPECT_FALSE(failed["ok"].get<bool>()) << c.script;
        // These scripts have no blank lines or comments, so the count of answers is the number of
        // the failing line. For the paused tap that is seed 1, pause 2, tap 3, with three answers.
        EXPECT_EQ(failed["line"], lines.size()) << c.script;
        EXPECT_EQ(failed["error"], c.error) << c.script;
    }
}

TEST_F(DriverTest, KeysAndButtonsMoveTheFocusRingAndPressWhatItIsOn) {
    const auto r = Run(
        "key Enter\n"           // 0: two controls, the ring hidden: shown, nothing pressed
        "key tab\n"             // 1: any case
        "key Shift+Tab\n"       // 2
        "button a\n"            // 3: a tap through the routing
        "dump Canvas/Panel/Clicks\n"
        "tap Canvas/Panel/Toggle\n"
        "key Space\n"           // 6: after a tap the ring is hidden again
        "button dpdown\n"       // 7
        "key Return\n");        // 8
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    const auto& a = r.answers;
    ASSERT_EQ(a.size(), 9u) << r.out;
    // The first key press with the ring hidden only shows it. Nothing is taken, and the focus is
    // on the button.
    EXPECT_EQ(a[0]["taken"], nullptr);
    EXPECT_EQ(a[0]["ring"], true);
    EXPECT_EQ(a[0]["focus"], "Canvas/Panel/Button");
    EXPECT_EQ(a[1]["focus"], "Canvas/Panel/Toggle");
    EXPECT_EQ(a[2]["focus"], "Canvas/Panel/Button");
    EXPECT_EQ(a[3]["taken"], "Canvas/Panel/Button");
    EXPECT_EQ(a[3]["button"], "a");
    // One click in total: the gamepad press counted, the Enter that merely showed the ring did
    // not.
    EXPECT_EQ(a[4]["object"]["components"][0]["text"], "1") << a[4];
    EXPECT_EQ(a[6]["ring"], true);
    // The tap on the toggle hid the ring, so Space brings it back without pressing anything.
    EXPECT_EQ(a[6]["taken"], nullptr);
    EXPECT_EQ(a[7]["focus"], "Canvas/Panel/Toggle");
    // Return is accepted as a key name, though the unknown-key message lists only Enter, and it
    // presses the focused control.
    EXPECT_EQ(a[8]["taken"], "Canvas/Panel/Toggle");
}

TEST_F(DriverTest, TapsGoWhereAPlayersFingerWouldAndSayWhatTookThem) {
    const auto r = Run(
        "tap Canvas/Panel/Button\n"
        "tap Canvas/Panel/Hidden\n"   // scaled to nothing: the finger lands on what is there, here nothing
        "tap Canvas/Panel/Clicks\n"   // a text: takes no pointer
        "tap Canvas/Panel/Toggle/State\n"  // a label over the toggle: the toggle under it takes it
        "dump Canvas/Panel/Toggle/State\n"
        "dump   Canvas/Panel/Clicks  \n");
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    const auto lines = r.answers;
    ASSERT_EQ(lines.size(), 6u) << r.out;
    EXPECT_EQ(lines[0]["taken"], "Canvas/Panel/Button");
    EXPECT_EQ(lines[0]["at"], (nlohmann::json{270, 280}));  // the button's centre on the canvas
    // A tap that nothing takes is still a successful command: the answer holds null and the run
    // goes on to exit with 0.
    EXPECT_EQ(lines[1]["taken"], nullptr);
    EXPECT_EQ(lines[2]["taken"], nullptr);
    EXPECT_EQ(lines[3]["taken"], "Canvas/Panel/Toggle");
    // The tap aimed at the label switched the toggle beneath it, and the label shows the new
    // state.
    EXPECT_EQ(lines[4]["object"]["components"][0]["text"], "on");
    // The last dump has extra spaces around its path, so this also shows that they are ignored.
    EXPECT_EQ(lines[5]["object"]["components"][0]["text"], "1") << "only the button's tap counted";
}

TEST_F(DriverTest, TwoFingersPinchThroughTheTouchList) {
    const auto r = Run(
        "touch down 1 200 500\n"
        "touch down 2 340 500\n"
        "touch move 1 150 500\n"
        "touch move 2 390 510\n"
        "touch up 1 150 500\n"
        "touch up 2 390 510\n"
        "advance 0.02\n"
        "touch down 1 270 280\n"  // a finger on the button presses it like the mouse
        "touch up 1 270 280\n"
        "dump Canvas/Panel/Clicks\n");
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    const auto lines = r.answers;
    ASSERT_EQ(lines.size(), 10u) << r.out;
    // Picks one finger's entry from the touch list in an answer. The index is a position in that
    // list, not the finger's id.
    const auto touch = [&](size_t line, size_t i) { return lines[line]["touches"][i]; };
    EXPECT_EQ(lines[0]["taken"], nullptr);
    ASSERT_EQ(lines[1]["touches"].size(), 2u);
    // Each touch command moves the phases on for all fingers: finger 1 went down one command
    // earlier and has not moved since, so it is stationary while finger 2 begins.
    EXPECT_EQ(touch(1, 0)["phase"], "stationary");
    EXPECT_EQ(touch(1, 1)["phase"], "began");
    EXPECT_EQ(touch(1, 1)["id"], 2);
    EXPECT_EQ(touch(2, 0)["phase"], "moved");
    // Deltas are measured from the finger's previous position: 150 - 200 = -50 here, and for the
    // second finger below 390 - 340 = 50 and 510 - 500 = 10.
    EXPECT_EQ(touch(2, 0)["delta"], (nlohmann::json{-50, 0}));
    EXPECT_EQ(touch(2, 1)["phase"], "stationary");
    EXPECT_EQ(touch(3, 1)["position"], (nlohmann::json{390, 510}));
    EXPECT_EQ(touch(3, 1)["delta"], (nlohmann::json{50, 10}));
    // A lifted finger is listed once more as ended, and by the next touch command it has left the
    // list.
    EXPECT_EQ(touch(4, 0)["phase"], "ended");
    EXPECT_EQ(lines[5]["touches"].size(), 1u);  // the first finger has gone
    EXPECT_EQ(lines[6]["cmd"], "advance");
    EXPECT_EQ(lines[7]["taken"], "Canvas/Panel/Button");
    // The press was taken when the finger went down. The count is read after the finger is up, and
    // the pinch before it added nothing.
    EXPECT_EQ(lines[9]["object"]["components"][0]["text"], "1");
}

TEST_F(DriverTest, SeededRunsAreReproducibleAndUserFilesStayUnderTheDataDirectory) {
    const auto a = Run("seed 9\nadvance 1\nquit\n");
    const auto b = Run("seed 9\nadvance 1\nquit\n");
    ASSERT_EQ(a.exitCode, 0) << a.err;
    // Entry 1 is the answer to the advance, after the one for seed. The second run starts on the
    // data directory the first one left, and game time must still agree.
    EXPECT_EQ(a.answers[1]["gameTime"], b.answers[1]["gameTime"]);
    EXPECT_TRUE(std::filesystem::exists(home.File("data/velmora.log")));

    // Started directly, because Run would supply the missing script. The exit code 2 marks a wrong
    // command line, apart from the 1 of a failing script line.
    const auto bad = RunProcess({VELMORA_BINARY, "--headless"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("--headless needs --script"), std::string::npos);
}

}  // namespace
