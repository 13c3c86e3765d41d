// Screenshot files: a good file is replaced only by a whole picture, and never is a device, a
// directory or anything but a regular file replaced; the error says what went wrong.
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/Engine.h"
#include "platform/sdl/Screenshot.h"
#include "support/Fixtures.h"

namespace {
using Velmora::Platform::Sdl::SaveScreenshot;

// Each test gets its own temporary directory and a runtime with a scene activated, hands a path to
// SaveScreenshot, and judges the outcome by the returned text, empty on success, and by what is on
// disk afterwards.
class ScreenshotTargetTest : public ::testing::Test {
protected:
    ScreenshotTargetTest() : rt(std::make_unique<Engine::ManualClock>()) { rt.Activate(rt.NewScene("Empty")); }
    VelmoraTest::TempDir dir;
    Engine::Runtime rt;
};

TEST_F(ScreenshotTargetTest, ABadTargetIsRefusedWithItsReasonAndLeftAsItWas) {
    std::filesystem::create_directories(dir.File("a-directory"));
    std::filesystem::create_symlink("/dev/full", dir.File("full-device"));
    std::filesystem::create_symlink("/dev/null", dir.File("null-device"));
    const struct {
        std::string target;
        // A fragment looked up inside the returned error, so the wording around it may change
        // freely.
        std::string reason;
    } cases[] = {
        {dir.File("a-directory"), "is a directory"},
        {dir.File("full-device"), "is not a regular file"},
        {dir.File("null-device"), "is not a regular file"},
        {dir.File("missing-dir/shot.png"), "the directory " + dir.File("missing-dir") + " does not exist"},
    };
    for (const auto& c : cases) {
        const std::string error = SaveScreenshot(rt, c.target, 64, 48);
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.target << ": " << error;
        // An errno of 0 reads as "Success", so this catches a refusal worded from an error code
        // that no call had set.
        EXPECT_EQ(error.find("Success"), std::string::npos) << error;
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("a-directory")));
    EXPECT_EQ(std::filesystem::read_symlink(dir.File("full-device")), "/dev/full");
    EXPECT_EQ(std::filesystem::read_symlink(dir.File("null-device")), "/dev/null");
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing-dir")));
    // Nothing is left beside the targets.
    size_t entries = 0;
    // Adds 1 for each entry other than the directory: the two links make 2, and a leftover
    // temporary file would make 3.
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) entries += e.path().filename() != "a-directory";
    EXPECT_EQ(entries, 2u);
}

TEST_F(ScreenshotTargetTest, AGoodFileIsReplacedByAWholePicture) {
    const std::string file = dir.File("shot.png");
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the save. It is no picture, so the load below cannot succeed on the old content.
    std::ofstream(file) << "an older picture";
    ASSERT_EQ(SaveScreenshot(rt, file, 64, 48), "");
    SDL_Surface* loaded = IMG_Load(file.c_str());
    ASSERT_NE(loaded, nullptr) << IMG_GetError();
    EXPECT_EQ(loaded->w, 64);
    EXPECT_EQ(loaded->h, 48);
    SDL_FreeSurface(loaded);
}

}  // namespace
