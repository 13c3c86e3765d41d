// The window's habits: the placement file read defensively and fitted to the displays, the
// fullscreen keys and the minimum size on a real SDL window (dummy video driver), the placement
// kept across two runs of the program, and a start-up error reaching the log in window mode.
#include "app/WindowHabits.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "engine/Engine.h"
#include "support/Fixtures.h"
#include "support/Process.h"

namespace Velmora::App {
namespace {
namespace fs = std::filesystem;

// Covers the placement file's text form in both directions: a round trip through FormatPlacement
// and ParsePlacement must lose nothing, and damaged text must give nullopt, not a partly filled
// placement.
TEST(WindowPlacementFile, ReadsWhatItWritesAndRejectsAnythingDamaged) {
    const WindowPlacement p{{120, 80, 600, 900}, true, true};
    EXPECT_EQ(ParsePlacement(FormatPlacement(p)), p);
    // Without a position x and y are written as 0, because the comparison covers the whole
    // rectangle and a placement read without x and y is expected to hold zeros there. The JSON
    // below also leaves out fullscreen, which then counts as false.
    const WindowPlacement centred{{0, 0, 500, 700}, false, false};
    EXPECT_EQ(ParsePlacement(FormatPlacement(centred)), centred);
    EXPECT_EQ(ParsePlacement(R"({"width": 500, "height": 700})"), centred);

    // Each text breaks one rule: not JSON at all, JSON that is no object, a size of the wrong
    // type, a missing height, a size of zero or below, a fraction, a width beyond 32 bits
    // (99999999999), a fullscreen flag that is a string, and an x no integer can hold. One bad
    // optional field is enough to reject the whole file.
    for (const char* damaged : {"", "{", "[500, 700]", "null", R"({"width": "500", "height": 700})",
                                R"({"width": 500})", R"({"width": 0, "height": 700})", R"({"width": -5, "height": 700})",
                                R"({"width": 500.5, "height": 700})", R"({"width": 99999999999, "height": 700})",
                                R"({"width": 500, "height": 700, "fullscreen": "yes"})",
                                R"({"width": 500, "height": 700, "x": 1e300, "y": 0})"})
        EXPECT_EQ(ParsePlacement(damaged), std::nullopt) << damaged;
}

TEST(WindowPlacementFile, FitsTheSizeAndPositionToTodaysDisplays) {
    // The second display starts where the first ends, at x 1920, and is 16 pixels shorter, so a
    // case that lands on the wrong display gives different numbers.
    const std::vector<PixelRect> displays = {{0, 0, 1920, 1040}, {1920, 0, 1280, 1024}};
    struct Case {
        const char* what;
        WindowPlacement in, out;
    };
    // Fitting settles both size and position. A 900 high window at y 600 would end at 1500 on a
    // 1040 high display, so it moves up to 1040 - 900 = 140. The window at x 1700 has 220 of its
    // 600 columns on the first display and 380 on the second, so it goes to x 1920 and y 1024 -
    // 900 = 124. When no display is touched, the position is dropped and the size kept.
    const Case cases[] = {
        {"kept as it was", {{100, 50, 600, 900}, true, false}, {{100, 50, 600, 900}, true, false}},
        {"on the second display", {{2000, 10, 600, 900}, true, true}, {{2000, 10, 600, 900}, true, true}},
        {"too small grows to the minimum", {{100, 50, 20, 10}, true, false},
         {{100, 50, kMinWindowWidth, kMinWindowHeight}, true, false}},
        {"too large shrinks to its display", {{0, 0, 5000, 5000}, true, false}, {{0, 0, 1920, 1040}, true, false}},
        {"half off the bottom moves back on", {{100, 600, 600, 900}, true, false}, {{100, 140, 600, 900}, true, false}},
        {"across two displays goes to the one it is mostly on", {{1700, 600, 600, 900}, true, false},
         {{1920, 124, 600, 900}, true, false}},
        {"on a display unplugged since is centred", {{5000, 3000, 600, 900}, true, false}, {{0, 0, 600, 900}, false, false}},
        {"without a position stays centred", {{0, 0, 600, 900}, false, false}, {{0, 0, 600, 900}, false, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(FitPlacement(c.in, displays), c.out) << c.what;

    const WindowPlacement first = DefaultPlacement(displays);
    EXPECT_FALSE(first.positioned);
    // Integer arithmetic on the first display: 1040 * 85 / 100 is 884, and 884 * 9 / 16 rounds
    // down to 497.
    EXPECT_EQ(first.rect.h, 1040 * 85 / 100);
    EXPECT_EQ(first.rect.w, first.rect.h * 9 / 16);  // portrait, like the canvas
    // A display smaller than the minimum still gets the minimum window.
    EXPECT_EQ(DefaultPlacement({{0, 0, 300, 200}}).rect, (PixelRect{0, 0, kMinWindowWidth, kMinWindowHeight}));
}

// Gives each test a video subsystem on the dummy driver and a temporary directory. A test builds
// its WindowHabits on a file in that directory, passes it to Open, and then feeds it window events
// through Pump or keys made by Key.
class DummyWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears the log so that a later Contains can only match lines from the current test.
        Engine::Log::Reset();
        // SDL picks its video driver while the subsystem starts, so the variable has to be set
        // before the call below.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override {
        // The window is still null when SetUp failed or the test never called Open. It has to go
        // before the video subsystem that owns it is shut down.
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        unsetenv("SDL_VIDEODRIVER");
    }
    // Follows the order the habits expect: ask for the initial placement, create the window from
    // it, then attach that window with the same placement. SDL centres the window when the
    // placement has no position of its own.
    SDL_Window* Open(WindowHabits& habits) {
        const WindowPlacement p = habits.Initial();
        window = SDL_CreateWindow("test", p.positioned ? p.rect.x : SDL_WINDOWPOS_CENTERED,
                                  p.positioned ? p.rect.y : SDL_WINDOWPOS_CENTERED, p.rect.w, p.rect.h,
                                  SDL_WINDOW_RESIZABLE | (p.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
        habits.Attach(window, p);
        return window;
    }
    // Hands the window's events to the habits, as the loop does.
    static void Pump(WindowHabits& habits) {
        SDL_PumpEvents();
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_WINDOWEVENT) habits.HandleWindowEvent(e.window);
    }
    // Builds a key press by hand, so a test can pass it straight to HandleKey without the event
    // queue or keyboard focus. The zeroed struct leaves repeat at 0, which makes it a first press.
    static SDL_KeyboardEvent Key(SDL_Scancode code, Uint16 mod = KMOD_NONE) {
        SDL_KeyboardEvent k{};
        k.type = SDL_KEYDOWN;
        k.state = SDL_PRESSED;
        k.keysym.scancode = code;
        k.keysym.sym = SDL_GetKeyFromScancode(code);
        k.keysym.mod = mod;
        return k;
    }
    VelmoraTest::TempDir dir;
    SDL_Window* window = nullptr;
};

TEST_F(DummyWindow, F11AndAltEnterSwitchFullscreenAndTheWindowedPlacementIsKept) {
    const std::string file = dir.File("config/window.json");
    ASSERT_TRUE(Engine::WriteFileAtomically(file, R"({"width": 500, "height": 700, "x": 30, "y": 20})"));
    WindowHabits habits(file);
    Open(habits);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(500, 700));
    SDL_GetWindowMinimumSize(window, &w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(kMinWindowWidth, kMinWindowHeight));
    SDL_SetWindowSize(window, 100, 100);  // a drag past the minimum stops at it
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(kMinWindowWidth, kMinWindowHeight));
    // Back to a size above the minimum and different from the file's 500x700, so the save below
    // shows whether the resize was noticed. The events are pumped before F11 so that the habits
    // receive them while the window is still windowed.
    SDL_SetWindowSize(window, 520, 720);
    Pump(habits);

    EXPECT_TRUE(habits.HandleKey(Key(SDL_SCANCODE_F11)));
    EXPECT_TRUE(habits.Fullscreen());
    ASSERT_TRUE(habits.Save());
    std::string text;
    ASSERT_TRUE(Engine::ReadFile(file, text));
    // Fullscreen is remembered with the windowed size and position to come back to.
    EXPECT_EQ(ParsePlacement(text), (WindowPlacement{{30, 20, 520, 720}, true, true})) << text;

    // Either Alt key and either Enter key must work: left Alt with Return leaves fullscreen, right
    // Alt with the keypad's Enter goes back. The window is therefore fullscreen again before the
    // refused keys are tried.
    EXPECT_TRUE(habits.HandleKey(Key(SDL_SCANCODE_RETURN, KMOD_LALT)));
    EXPECT_FALSE(habits.Fullscreen());
    EXPECT_TRUE(habits.HandleKey(Key(SDL_SCANCODE_KP_ENTER, KMOD_RALT)));
    EXPECT_TRUE(habits.Fullscreen());
    // Enter alone, a held key repeating and other keys are not the window's.
    EXPECT_FALSE(habits.HandleKey(Key(SDL_SCANCODE_RETURN)));
    // A held F11 sends repeats, and acting on them would flip the window back and forth. The final
    // Fullscreen check shows that none of the refused keys changed the mode.
    SDL_KeyboardEvent repeat = Key(SDL_SCANCODE_F11);
    repeat.repeat = 1;
    EXPECT_FALSE(habits.HandleKey(repeat));
    EXPECT_FALSE(habits.HandleKey(Key(SDL_SCANCODE_F12)));
    EXPECT_TRUE(habits.Fullscreen());
}

TEST_F(DummyWindow, ADamagedPlacementFileOpensTheDefaultWindowAndIsReplacedAtSave) {
    const std::string file = dir.File("config/window.json");
    // JSON cut off in the middle, as an interrupted write would leave it.
    ASSERT_TRUE(Engine::WriteFileAtomically(file, "{\"width\": 5"));
    WindowHabits habits(file);
    Open(habits);
    EXPECT_FALSE(habits.Fullscreen());
    EXPECT_TRUE(Engine::Log::Contains("Window placement unreadable, using the default: " + file));
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_GE(w, kMinWindowWidth);
    EXPECT_GT(h, w);  // the default portrait window
    ASSERT_TRUE(habits.Save());
    std::string text;
    ASSERT_TRUE(Engine::ReadFile(file, text));
    EXPECT_TRUE(ParsePlacement(text).has_value()) << text;
}

// The real program on the dummy video driver, quit by SIGTERM once it draws.
int RunWindowUntilDrawn(const std::string& home, const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> env;
    // Copies the environment without its SDL_ variables, so that settings of the machine running
    // the tests cannot change the driver or the renderer.
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("SDL_", 0) != 0) env.emplace_back(*e);
    env.insert(env.end(), {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    // The pointers lead into the strings of env, so env must be complete before this loop: adding
    // to it later could move the strings and leave envp dangling.
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    const char* argv[] = {VELMORA_BINARY, "--scene", "100", "--data-dir", home.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, VELMORA_BINARY, nullptr, nullptr, const_cast<char* const*>(argv), envp.data()) != 0) return -1;
    const std::string log = home + "/data/velmora.log";
    std::string text;
    // Waits at most 200 * 50 ms, about 10 seconds. Running out of time is not reported here; the
    // signal is sent either way, and the caller judges by the exit code and the saved file.
    for (int i = 0; i < 200 && (!Engine::ReadFile(log, text) || text.find("Renderer:") == std::string::npos); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // A program ended by a signal gives -1 like a failed spawn, so 0 can only mean that SIGTERM
    // led to an orderly exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WindowModePlacement, TheNextRunOpensWhereTheLastOneClosed) {
    VelmoraTest::TempDir home;
    const std::string file = home.File("config/window.json");
    ASSERT_TRUE(Engine::WriteFileAtomically(file, R"({"width": 480, "height": 640, "x": 40, "y": 30, "fullscreen": false})"));
    ASSERT_EQ(RunWindowUntilDrawn(home.Path()), 0);
    std::string text;
    ASSERT_TRUE(Engine::ReadFile(file, text));
    EXPECT_EQ(ParsePlacement(text), (WindowPlacement{{40, 30, 480, 640}, true, false})) << text;
    // Written whole, by rename: no temporary file is left beside it.
    for (const auto& e : fs::directory_iterator(home.File("config")))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// The real program on the dummy video driver, bounded in time: quit by SIGTERM once it has drawn,
// or killed when it has not drawn within `seconds` (a start that waits for ever on a file).
struct BoundedWindowRun {
    bool drawn = false;
    VelmoraTest::ProcessResult result;
};
BoundedWindowRun RunWindowWithin(const std::string& home, double seconds) {
    VelmoraTest::Process program({VELMORA_BINARY, "--scene", "100", "--data-dir", home},
                                 {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
    BoundedWindowRun run;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The log may not exist yet or may lack the renderer line, so both count as not drawn and the
    // file is read again every 50 ms.
    for (std::string text; !run.drawn && std::chrono::steady_clock::now() < until;) {
        run.drawn = Engine::ReadFile(home + "/data/velmora.log", text) && text.find("Renderer:") != std::string::npos;
        if (!run.drawn) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A start stuck on a file might never get to handle SIGTERM, while SIGKILL ends it regardless,
    // so the test fails instead of hanging.
    program.Signal(run.drawn ? SIGTERM : SIGKILL);
    run.result = program.Finish("", seconds);
    return run;
}

// A placement file that is not one opens the default window at once, says why in the log, and
// is never read whole nor written through.
TEST(WindowModePlacement, AHostilePlacementFileOpensTheDefaultWindow) {
    VelmoraTest::TempDir dir;
    const std::string other = dir.File("other.json");
    const std::string otherText = R"({"width": 480, "height": 640, "x": 40, "y": 30, "fullscreen": false})";
    struct Case {
        const char* name;
        std::function<void(const std::string& file)> make;
        std::string logged;  // empty: read as a placement
        // The type of window.json itself after the run, with links not followed.
        fs::file_type after;
    };
    // Opening a FIFO to read waits for a writer, and /dev/zero never reaches an end, so reading
    // either one plainly would hang the start. The oversized file begins with a valid placement
    // followed by 100000 spaces, which JSON allows, so its size is the only reason to refuse it.
    const Case cases[] = {
        {"a FIFO", [](const std::string& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }, "(it is not a regular file)",
         fs::file_type::fifo},
        {"a link to an endless device", [](const std::string& f) { fs::create_symlink("/dev/zero", f); },
         "(it is not a regular file)", fs::file_type::symlink},
        {"larger than any placement",
         [&](const std::string& f) { std::ofstream(f) << otherText << std::string(100000, ' '); }, "(it is larger than 64 KiB)",
         fs::file_type::regular},
        // Read through; the save replaces the link by a file of its own, and the other file stays.
        {"a link to another file", [&](const std::string& f) { fs::create_symlink(other, f); }, "", fs::file_type::regular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The index comes from the distance between c and the start of the array, which needs c to
        // be a reference. Each case gets its own home, so no log or placement carries over.
        const std::string home = dir.File("home-" + std::to_string(&c - cases));
        fs::create_directories(home + "/config");
        // Written anew before each case, and before make, so the last case's link has a valid
        // target.
        std::ofstream(other) << otherText;
        const std::string file = home + "/config/window.json";
        c.make(file);
        const BoundedWindowRun run = RunWindowWithin(home, 120);
        EXPECT_TRUE(run.drawn) << run.result.err;
        EXPECT_FALSE(run.result.timedOut);
        EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
        std::string log;
        ASSERT_TRUE(Engine::ReadFile(home + "/data/velmora.log", log));
        if (c.logged.empty()) EXPECT_EQ(log.find("Window placement unreadable"), std::string::npos) << log;
        else EXPECT_NE(log.find("Window placement unreadable " + c.logged + ", using the default: " + file), std::string::npos) << log;
        std::string text;
        ASSERT_TRUE(Engine::ReadFile(other, text));
        // If the save had followed the link, the target would have been rewritten here.
        EXPECT_EQ(text, otherText);
        // symlink_status describes the link itself; fs::status would follow it and report a
        // regular file even if the link to the other file were still in place.
        EXPECT_EQ(fs::symlink_status(file).type(), c.after);
    }
}

TEST(WindowModeStartupError, ReachesStandardErrorAndTheLog) {
    VelmoraTest::TempDir dir;
    fs::create_directories(dir.File("data"));
    // The broken game data lies in the directory that VELMORA_DATA names, apart from home/data,
    // where the program writes its log.
    std::ofstream(dir.File("data/games.json")) << R"({"games": [{"title": "X", "image": "a.svg", "bonusType": "Sideways"}]})";
    const auto run = VelmoraTest::RunProcess({VELMORA_BINARY, "--data-dir", dir.File("home")}, "",
                                             {"VELMORA_DATA=" + dir.File("data"), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("velmora: data file games.json"), std::string::npos) << run.err;
    std::string log;
    ASSERT_TRUE(Engine::ReadFile(dir.File("home/data/velmora.log"), log));
    // The same message is expected in both places under different prefixes: the program's name on
    // standard error, "Fatal error" in the log.
    EXPECT_NE(log.find(" Fatal error: data file games.json"), std::string::npos) << log;
}

}  // namespace
}  // namespace Velmora::App
