// Font files: a damaged one is passed over with its reason in the log, and the system's font
// found through fontconfig takes its place, so text never silently disappears.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/Engine.h"
#include "platform/sdl/Fonts.h"
#include "support/Fixtures.h"

namespace {
using Velmora::Platform::Sdl::Fonts;

bool Logged(const std::string& part) {
    for (const auto& line : Engine::Log::Recent())
        if (line.find(part) != std::string::npos) return true;
    return false;
}

TEST(FontFallbackTest, DamagedFontsFallBackToASystemFontAndAreLogged) {
    VelmoraTest::TempDir dir;
    std::ofstream(dir.File("garbage.ttf")) << "this is not a font at all";
    std::ofstream(dir.File("empty.ttf"));
    {
        // The start of a real font, cut short (a download that stopped).
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        std::string head(4096, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        std::ofstream(dir.File("cut.ttf"), std::ios::binary) << head;
    }
    std::filesystem::create_symlink("/dev/zero", dir.File("endless.ttf"));
    const struct {
        std::string file;
        const char* reason;
    } damaged[] = {
        {dir.File("garbage.ttf"), "not a font SDL_ttf can open"},
        {dir.File("empty.ttf"), "the file is empty"},
        {dir.File("cut.ttf"), "not a font SDL_ttf can open"},
        {dir.File("endless.ttf"), "is not a regular file"},
    };
    for (const bool bold : {false, true}) {
        for (const auto& d : damaged) {
            SCOPED_TRACE(d.file);
            Engine::Log::Reset();
            const Fonts::File f = Fonts::Find({d.file, dir.File("not-there.ttf")}, bold);
            ASSERT_FALSE(f.path.empty());
            EXPECT_NE(f.path, d.file);
            EXPECT_FALSE(f.bytes.empty());
            EXPECT_TRUE(Logged("Font " + d.file + " cannot be used: ")) << d.reason;
            EXPECT_TRUE(Logged(d.reason));
            EXPECT_TRUE(Logged("Using the system font " + f.path));
            EXPECT_FALSE(Logged("not-there.ttf")) << "a missing copy is the usual case";
        }
    }
    // A good font first is taken as it is, with nothing logged.
    Engine::Log::Reset();
    const Fonts::File good = Fonts::Find({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}, false);
    EXPECT_EQ(good.path, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    EXPECT_TRUE(Engine::Log::Recent().empty());
}

}  // namespace
