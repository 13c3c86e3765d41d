// The installed game: `cmake --install` into a temporary prefix, the desktop files validated, and
// the installed program run after the prefix has been moved, so that only its own data can serve.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/Guides.h"
#include "support/Fixtures.h"
#include "support/Process.h"

namespace {
namespace fs = std::filesystem;
using VelmoraTest::RunProcess;

// Nothing here reports a failed read, so a file that cannot be read shows up in what the caller
// expects of the text.
std::string Read(const fs::path& p) {
    std::string text;
    Engine::ReadFile(p.string(), text);
    return text;
}

// Width and height from a PNG's header, or {0, 0}.
std::pair<uint32_t, uint32_t> PngSize(const fs::path& p) {
    const std::string bytes = Read(p);
    // A PNG starts with an 8-byte signature whose bytes 1 to 3 spell PNG, then the first chunk's
    // length and type; width and height follow at 16 and 20. The 24 bytes asked for cover the last
    // one read, at 23.
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
    auto be = [&](size_t at) {
        uint32_t v = 0;
        // PNG numbers are big-endian: bytes 00 00 02 00 give 512. The cast matters for bytes from
        // 0x80 up, as in a width of 128: a signed char would be sign-extended and fill the upper
        // bits.
        for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    return {be(16), be(20)};
}

TEST(Installed, InstallsEveryFileValidatesAndRunsFromAMovedPrefix) {
    VelmoraTest::TempDir dir;
    const fs::path prefix = fs::path(dir.Path()) / "prefix";
    const auto install = RunProcess({VELMORA_CMAKE, "--install", VELMORA_BUILD_DIR, "--prefix", prefix.string()});
    // Every later check reads or runs something from this prefix, so a failed install ends the
    // test here.
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;

    const std::string id = VELMORA_APP_ID;
    for (const char* program : {"games/velmora", "libexec/velmora/velmora-notifier"})
        EXPECT_EQ(::access((prefix / program).c_str(), X_OK), 0) << program;
    for (const std::string& file : std::vector<std::string>{"share/velmora/games.json", "share/velmora/art/houses/house1.svg",
                                   "share/velmora/audio/coin.wav", "share/velmora/music/track1.wav",
                                   "share/icons/hicolor/scalable/apps/" + id + ".svg", "share/man/man6/velmora.6.gz",
                                   "share/doc/velmora/copyright", "share/doc/velmora/changelog.gz"})
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    for (uint32_t size : {16u, 32u, 48u, 64u, 128u, 256u, 512u}) {
        const auto png = prefix / "share/icons/hicolor" / (std::to_string(size) + "x" + std::to_string(size)) / "apps" / (id + ".png");
        // A file that is too short or not a PNG gives {0, 0}, which equals none of these sizes, so
        // it fails here too.
        EXPECT_EQ(PngSize(png), std::make_pair(size, size)) << png;
    }
    EXPECT_NE(Read(prefix / "share/doc/velmora/copyright").find("CC BY 4.0"), std::string::npos);

    const auto desktop = RunProcess({"/usr/bin/desktop-file-validate", (prefix / "share/applications" / (id + ".desktop")).string()});
    EXPECT_EQ(desktop.exitCode, 0) << desktop.out << desktop.err;
    // The validator can print warnings and still exit with 0, so its output has to be empty as
    // well.
    EXPECT_EQ(desktop.out, "");
    // --no-net keeps the result independent of whether the links in the metadata can be reached.
    const auto meta = RunProcess({"/usr/bin/appstreamcli", "validate", "--no-net", "--no-color",
                                  (prefix / "share/metainfo" / (id + ".metainfo.xml")).string()});
    EXPECT_EQ(meta.exitCode, 0) << meta.out << meta.err;

    // Moved as a whole: the program must take its data from beside itself, not from the build.
    const fs::path moved = fs::path(dir.Path()) / "elsewhere";
    // Both paths lie in the same temporary directory, so a plain rename is enough. Afterwards the
    // old prefix no longer exists, and a path fixed at install time would lead nowhere.
    fs::rename(prefix, moved);
    const std::string program = (moved / "games/velmora").string();
    const auto version = RunProcess({program, "--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "velmora 0.1.0\n");

    const std::string home = (fs::path(dir.Path()) / "home").string();
    VelmoraTest::MarkGuidesSeen(home);
    const auto run = RunProcess({program, "--headless", "--seed", "3", "--data-dir", home, "--script", "-"},
                                "wait scene 1\nscene\ndump Canvas/GamesWindow/Panel/Cards/Game1\ntap Canvas/StartStream\nadvance 1\n"
                                "dump World/Stream\nlog 1000\n",
                                {"VELMORA_DATA=", "SDL_AUDIODRIVER=dummy"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto answers = run.JsonLines();
    // One answer per script command, in order: wait 0, scene 1, first dump 2, tap 3, advance 4,
    // second dump 5, log 6. The indexes below rest on this, so a command added to the script
    // shifts them.
    ASSERT_EQ(answers.size(), 7u) << run.out;
    EXPECT_EQ(answers[1]["name"], "Main");
    EXPECT_EQ(answers[2]["object"]["path"], "Canvas/GamesWindow/Panel/Cards/Game1");
    // Stays false when the dump lists no Stream component, so a missing component fails like a
    // stream that did not start.
    bool started = false;
    for (const auto& c : answers[5]["object"]["components"])
        if (c["type"] == "Stream") started = c["isStarted"];
    EXPECT_TRUE(started) << answers[5].dump();
    // The run names its data roots: the moved prefix, and nothing of the build or source tree.
    std::string roots;
    for (const auto& line : answers[6]["lines"])
        if (line.get<std::string>().find("data from ") != std::string::npos) roots = line;
    // The whole line is compared, not searched: a second data root named after the first would
    // make it differ. With no such line in the log, roots is empty and this fails.
    EXPECT_EQ(roots, "Velmora 0.1.0; data from " + (moved / "share/velmora").string()) << answers[6].dump();

    // The notifier helper has a folder of its own, where the game finds it from its own place.
    const std::string helper = (moved / "libexec/velmora/velmora-notifier").string();
    const auto help = RunProcess({helper, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    // rfind with position 0 matches at the very start or not at all. Asked-for help goes to
    // standard output with exit code 0; a bare start prints its usage to standard error with 2.
    EXPECT_EQ(help.out.rfind("usage: velmora-notifier", 0), 0u) << help.out;
    const auto bare = RunProcess({helper});
    EXPECT_EQ(bare.exitCode, 2);
    EXPECT_NE(bare.err.find("usage: velmora-notifier"), std::string::npos) << bare.err;
    // A fresh home, so nothing the first run saved carries over into this one.
    const std::string home2 = (fs::path(dir.Path()) / "home2").string();
    VelmoraTest::MarkGuidesSeen(home2);
    const auto paused = RunProcess({program, "--headless", "--seed", "3", "--data-dir", home2, "--script", "-"},
                                   "set notifications.backend log\nset notifications.headless_helper on\nwait scene 1\n"
                                   "pause\nnotifications\nlog 1000\n",
                                   {"VELMORA_DATA=", "VELMORA_NOTIFIER=", "SDL_AUDIODRIVER=dummy",
                                    "XDG_CONFIG_HOME=" + (fs::path(dir.Path()) / "config").string()});
    ASSERT_EQ(paused.exitCode, 0) << paused.out << paused.err;
    std::string helperLine;
    const auto pausedAnswers = paused.JsonLines();
    ASSERT_FALSE(pausedAnswers.empty()) << paused.out;
    // The log command is the script's last, so its answer is the last one.
    for (const auto& line : pausedAnswers.back()["lines"])
        if (line.get<std::string>().find("Notification helper") != std::string::npos) helperLine = line;
    const std::string expected = "Notification helper " + helper + " started (process ";
    // Checked before the number is parsed: on a shorter line the substr below would throw instead
    // of failing with the output shown.
    ASSERT_EQ(helperLine.substr(0, expected.size()), expected) << paused.out;
    const pid_t pid = std::stoi(helperLine.substr(expected.size()));
    // kill with 0 signals the test's own process group, and a negative number signals a group or,
    // for -1, every process it may reach. Only a positive number names the single helper to stop.
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGTERM);
}

// --help and the manual page are made from one description of the command line: every way to
// start the program and every option --help names is in the manual page, and so is the login
// entry the notifier keeps.
TEST(Installed, TheManualPageSaysWhatHelpSays) {
    const auto help = RunProcess({VELMORA_BINARY, "--help"});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    // The wide page and the switched-off hyphenation keep forms and options from being broken
    // across lines. GROFF_NO_SGR makes groff mark bold and underline by overstriking with
    // backspaces, which flat takes out, instead of by escape sequences.
    const auto man = RunProcess({"/usr/bin/man", "-l", "--no-hyphenation", "--no-justification", "-P", "/bin/cat",
                                 std::string(VELMORA_BUILD_DIR) + "/dist/velmora.6"},
                                "", {"MANWIDTH=250", "LC_ALL=C", "MANROFFOPT=", "GROFF_NO_SGR=1"});
    ASSERT_EQ(man.exitCode, 0) << man.err;
    EXPECT_EQ(man.err, "");
    // One space for every run of white space, and no overstriking.
    auto flat = [](const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            // Overstruck text is a character, a backspace and the character to keep: N, backspace,
            // N becomes one N. The extra step here and the loop's own skip the first two.
            if (i + 1 < text.size() && text[i + 1] == '\b') {
                ++i;
                continue;
            }
            const char c = text[i];
            if (std::isspace(static_cast<unsigned char>(c))) {
                if (!out.empty() && out.back() != ' ') out += ' ';
            } else {
                out += c;
            }
        }
        return out;
    };
    const std::string page = flat(man.out);
    std::istringstream lines(help.out);
    int forms = 0, options = 0;
    bool inOptions = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "options:") {
            inOptions = true;
            continue;
        }
        // Both openings are seven characters wide before the program's name, so substr(7) cuts
        // either one down to the form itself.
        if (line.rfind("usage: ", 0) == 0 || line.rfind("       velmora", 0) == 0) {
            const std::string form = flat(line.substr(7));
            EXPECT_NE(page.find(form), std::string::npos) << "the manual page leaves out " << form << "\n" << page;
            ++forms;
        } else if (inOptions && line.rfind("  -", 0) == 0) {
            // The option ends at the first double space after its indent: "  --seed N  text" finds
            // it at 10 and takes 8 characters, "--seed N". Without a double space the count is
            // huge and substr takes the rest of the line.
            const std::string option = flat(line.substr(2, line.find("  ", 2) - 2));
            EXPECT_NE(page.find(option), std::string::npos) << "the manual page leaves out " << option;
            ++options;
        }
    }
    // These floors keep the test from passing on nothing: if the layout of --help changed and no
    // line matched, the loop would have checked no form or option.
    EXPECT_GE(forms, 6) << help.out;
    EXPECT_GE(options, 8) << help.out;
    for (const char* word : {"velmora simulate", "velmora cloud", "--cloud URL", "autostart/velmora-notifier-"})
        EXPECT_NE(page.find(word), std::string::npos) << word << "\n" << page;
}

}  // namespace
