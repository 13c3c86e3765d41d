// The Debian package as a packager sees it: `cpack -G DEB` of this build, checked by lintian at
// error and warning level, and the AppStream entry's screenshots taken from the gallery.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>

#include "support/Fixtures.h"
#include "support/Process.h"

namespace {
namespace fs = std::filesystem;
using VelmoraTest::RunProcess;

// What a release build adds: a build for debugging (and the sanitizers) is not hardened.
bool IsReleaseBuild() {
    const std::string type = VELMORA_BUILD_TYPE;
    return type == "Release" || type == "RelWithDebInfo" || type == "MinSizeRel";
}

bool IsHardeningTag(const std::string& tag) { return tag.rfind("hardening-", 0) == 0; }

TEST(Package, LintianFindsNoErrorOrWarning) {
    if (::access("/usr/bin/lintian", X_OK) != 0) GTEST_SKIP() << "no lintian (tools/install-deps.sh installs it)";
    VelmoraTest::TempDir dir;
    const auto pack = RunProcess({VELMORA_CPACK, "-G", "DEB", "--config", std::string(VELMORA_BUILD_DIR) + "/CPackConfig.cmake",
                                  "-B", dir.Path()});
    ASSERT_EQ(pack.exitCode, 0) << pack.out << pack.err;
    fs::path deb;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        if (entry.path().extension() == ".deb") deb = entry.path();
    ASSERT_FALSE(deb.empty()) << pack.out;

    const auto lint = RunProcess({"/usr/bin/lintian", "--no-tag-display-limit", "--display-level", ">=warning", deb.string()},
                                 "", {"LC_ALL=C.UTF-8"});
    // "E: velmora: tag [details]" and "W: ..." lines; lintian's own failure has no such line.
    std::istringstream lines(lint.out);
    const std::regex finding(R"(^([EW]): velmora(?: [a-z]+)?: ([a-z0-9-]+)(.*)$)");
    std::string findings, excused;
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, finding)) continue;
        if (!IsReleaseBuild() && IsHardeningTag(m[2])) excused += line + "\n";
        else findings += line + "\n";
    }
    EXPECT_EQ(findings, "") << lint.err;
    EXPECT_EQ(lint.exitCode, 0) << lint.out << lint.err;
    if (!excused.empty()) std::cout << "A " << VELMORA_BUILD_TYPE << " build is not hardened; a release build is:\n" << excused;
}

// The software centre's pictures are the gallery's, at their real size.
TEST(Package, TheAppStreamScreenshotsAreGalleryPictures) {
    std::string meta;
    ASSERT_TRUE(Engine::ReadFile(std::string(VELMORA_BUILD_DIR) + "/dist/" VELMORA_APP_ID ".metainfo.xml", meta));
    const std::regex image(R"re(<image type="source" width="(\d+)" height="(\d+)">https://velmora\.org/screens/([a-z0-9-]+\.png)</image>)re");
    int count = 0;
    for (auto it = std::sregex_iterator(meta.begin(), meta.end(), image); it != std::sregex_iterator(); ++it) {
        const fs::path png = fs::path(VELMORA_SOURCE_DIR) / "docs/screens" / (*it)[3].str();
        std::string bytes;
        ASSERT_TRUE(Engine::ReadFile(png.string(), bytes)) << png;
        ASSERT_GE(bytes.size(), 24u);
        auto be = [&](size_t at) {
            uint32_t v = 0;
            for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
            return v;
        };
        EXPECT_EQ(std::to_string(be(16)), (*it)[1].str()) << png;
        EXPECT_EQ(std::to_string(be(20)), (*it)[2].str()) << png;
        ++count;
    }
    EXPECT_GE(count, 3) << meta;
    EXPECT_NE(meta.find("<url type=\"homepage\">https://velmora.org/</url>"), std::string::npos);
    EXPECT_NE(meta.find("<url type=\"bugtracker\">https://bugs.velmora.org/</url>"), std::string::npos);
}

// The application icon and the loading screen's logo are one design: the icon's mark is the
// logo's drawing, element for element.
TEST(Package, TheIconDrawsTheLoadingLogosMark) {
    // The mark's elements, one a line without the indentation, comments left out.
    auto mark = [](const fs::path& file) {
        std::string text;
        EXPECT_TRUE(Engine::ReadFile(file.string(), text)) << file;
        const size_t begin = text.find("<g id=\"velmora-mark\">");
        if (begin == std::string::npos) return std::string();
        // The mark holds no group of its own: its end is the first closing tag.
        const size_t end = text.find("</g>", begin);
        std::istringstream lines(text.substr(begin, end - begin));
        std::string elements;
        for (std::string line; std::getline(lines, line);) {
            const size_t first = line.find_first_not_of(" \t");
            if (first == std::string::npos || line.compare(first, 4, "<!--") == 0) continue;
            elements += line.substr(first) + "\n";
        }
        return elements;
    };
    const std::string logo = mark(fs::path(VELMORA_SOURCE_DIR) / "data/art/loading/logo.svg");
    const std::string icon = mark(fs::path(VELMORA_SOURCE_DIR) / "dist" / (std::string(VELMORA_APP_ID) + ".svg"));
    EXPECT_NE(logo.find("<rect"), std::string::npos) << logo;
    EXPECT_EQ(icon, logo);
}

}  // namespace
