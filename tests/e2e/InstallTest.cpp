// The installed game: `cmake --install` into a temporary prefix, the desktop files validated, and
// the installed program run after the prefix has been moved, so that only its own data can serve.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/Guides.h"
#include "support/Fixtures.h"
#include "support/Process.h"

namespace {
namespace fs = std::filesystem;
using VelmoraTest::RunProcess;

std::string Read(const fs::path& p) {
    std::string text;
    Engine::ReadFile(p.string(), text);
    return text;
}

// Width and height from a PNG's header, or {0, 0}.
std::pair<uint32_t, uint32_t> PngSize(const fs::path& p) {
    const std::string bytes = Read(p);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
    auto be = [&](size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    return {be(16), be(20)};
}

TEST(Installed, InstallsEveryFileValidatesAndRunsFromAMovedPrefix) {
    VelmoraTest::TempDir dir;
    const fs::path prefix = fs::path(dir.Path()) / "prefix";
    const auto install = RunProcess({VELMORA_CMAKE, "--install", VELMORA_BUILD_DIR, "--prefix", prefix.string()});
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;

    const std::string id = VELMORA_APP_ID;
    for (const char* program : {"bin/velmora", "bin/velmora-notifier"})
        EXPECT_EQ(::access((prefix / program).c_str(), X_OK), 0) << program;
    for (const std::string& file : std::vector<std::string>{"share/velmora/games.json", "share/velmora/art/houses/house1.svg",
                                   "share/velmora/audio/coin.wav", "share/velmora/music/track1.wav",
                                   "share/icons/hicolor/scalable/apps/" + id + ".svg", "share/man/man6/velmora.6.gz",
                                   "share/doc/velmora/copyright"})
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    for (uint32_t size : {16u, 32u, 48u, 64u, 128u, 256u, 512u}) {
        const auto png = prefix / "share/icons/hicolor" / (std::to_string(size) + "x" + std::to_string(size)) / "apps" / (id + ".png");
        EXPECT_EQ(PngSize(png), std::make_pair(size, size)) << png;
    }
    EXPECT_NE(Read(prefix / "share/doc/velmora/copyright").find("CC BY 4.0"), std::string::npos);

    const auto desktop = RunProcess({"/usr/bin/desktop-file-validate", (prefix / "share/applications" / (id + ".desktop")).string()});
    EXPECT_EQ(desktop.exitCode, 0) << desktop.out << desktop.err;
    EXPECT_EQ(desktop.out, "");
    const auto meta = RunProcess({"/usr/bin/appstreamcli", "validate", "--no-net", "--no-color",
                                  (prefix / "share/metainfo" / (id + ".metainfo.xml")).string()});
    EXPECT_EQ(meta.exitCode, 0) << meta.out << meta.err;

    // Moved as a whole: the program must take its data from beside itself, not from the build.
    const fs::path moved = fs::path(dir.Path()) / "elsewhere";
    fs::rename(prefix, moved);
    const std::string program = (moved / "bin/velmora").string();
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
    ASSERT_EQ(answers.size(), 7u) << run.out;
    EXPECT_EQ(answers[1]["name"], "Main");
    EXPECT_EQ(answers[2]["object"]["path"], "Canvas/GamesWindow/Panel/Cards/Game1");
    bool started = false;
    for (const auto& c : answers[5]["object"]["components"])
        if (c["type"] == "Stream") started = c["isStarted"];
    EXPECT_TRUE(started) << answers[5].dump();
    // The run names its data roots: the moved prefix, and nothing of the build or source tree.
    std::string roots;
    for (const auto& line : answers[6]["lines"])
        if (line.get<std::string>().find("data from ") != std::string::npos) roots = line;
    EXPECT_EQ(roots, "Velmora 0.1.0; data from " + (moved / "share/velmora").string()) << answers[6].dump();

    // The notifier helper sits beside the program, where the game looks for it.
    const auto helper = RunProcess({(moved / "bin/velmora-notifier").string()});
    EXPECT_EQ(helper.exitCode, 2);
    EXPECT_NE(helper.err.find("usage: velmora-notifier"), std::string::npos) << helper.err;
}

}  // namespace
