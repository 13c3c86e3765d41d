// Every state of the gallery (tests/e2e/screens/*.txt) through the real executable, in three
// windows (the portrait reference, a landscape one and a small one): each script's screenshot
// must be a whole, drawn frame of the window's size, the state's key object must be on screen,
// and no text may be drawn smaller than the smallest readable size.
// tools/gallery.sh runs this with VELMORA_GALLERY_DIR set to keep the pictures in docs/screens.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/Fixtures.h"
#include "support/Guides.h"
#include "support/Script.h"

namespace {
namespace fs = std::filesystem;
using Json = nlohmann::json;

const std::string kShot = "@SHOT@";
const std::string kFirstRun = "# home: first run";

struct StateRun {
    std::string name, failure;
    Json keyDump;  // the last dump answered
    double smallestText = 0;  // of every screenshot taken (0: none drew text)
};

// The windows the gallery is taken in; the portrait one keeps the plain names.
struct WindowShape {
    const char* suffix;
    int w, h;
};
constexpr WindowShape kShapes[] = {{"", 540, 960}, {"-landscape", 1280, 720}, {"-small", 360, 640}};

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A script's runs (split at "# restart" lines), the screenshot placeholder filled in.
std::vector<std::string> Runs(std::string script, const std::string& shot) {
    for (size_t at; (at = script.find(kShot)) != std::string::npos;) script.replace(at, kShot.size(), shot);
    return VelmoraTest::SplitAtRestarts(script);
}

StateRun RunState(const fs::path& script, const fs::path& home, const fs::path& shot, WindowShape shape) {
    StateRun result{script.stem().string(), "", {}};
    const std::string text = ReadFile(script);
    fs::create_directories(home);
    if (text.find(kFirstRun) == std::string::npos) VelmoraTest::MarkGuidesSeen(home.string());
    const std::string window = "window " + std::to_string(shape.w) + " " + std::to_string(shape.h) + "\n";
    for (const std::string& run : Runs(text, shot.string())) {
        const auto r = VelmoraTest::RunScript(home.string(), window + run, {.args = {"--seed", "3"}});
        if (r.exitCode != 0) {
            result.failure = "exit code " + std::to_string(r.exitCode) + "\n" + r.out + r.err;
            return result;
        }
        for (const Json& a : r.answers) {
            if (a["cmd"] == "dump") result.keyDump = a["object"];
            if (a["cmd"] == "screenshot" && a.contains("smallestText")) {
                const double px = a["smallestText"].get<double>();
                if (px > 0 && (result.smallestText == 0 || px < result.smallestText)) result.smallestText = px;
            }
        }
    }
    return result;
}

// What is wrong with the picture, or nothing.
std::string CheckPicture(const fs::path& file, WindowShape shape) {
    SDL_Surface* loaded = IMG_Load(file.c_str());
    if (!loaded) return "cannot load " + file.string() + ": " + IMG_GetError();
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!s) return "cannot convert the picture";
    std::string problem;
    if (s->w != shape.w || s->h != shape.h) problem = "size " + std::to_string(s->w) + "x" + std::to_string(s->h);
    std::unordered_map<uint32_t, int> counts;
    for (int y = 0; y < s->h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < s->w; ++x) ++counts[row[x]];
    }
    int most = 0;
    for (const auto& [colour, n] : counts) most = std::max(most, n);
    const int pixels = s->w * s->h;
    SDL_FreeSurface(s);
    if (counts.size() < 200) problem += " only " + std::to_string(counts.size()) + " colours";
    if (most * 2 > pixels) problem += " one colour covers " + std::to_string(100 * most / pixels) + "%";
    return problem;
}

// The key object of the state is on screen: active, at full scale, and open when it is a window.
std::string CheckKeyObject(const Json& object) {
    if (object.is_null()) return "the script dumps no key object";
    const std::string path = object.value("path", "?");
    if (object["active"] != true) return path + " is not active";
    if (object.contains("scale") && object["scale"][0].get<double>() < 0.99) return path + " is not at full scale";
    for (const Json& c : object["components"])
        if (c.contains("isOppened") && c["isOppened"] != true) return path + " is not open";
    return "";
}

TEST(Gallery, EveryStateDrawsAWholeFrameWithItsKeyObjectOpen) {
    const fs::path scripts = fs::path(VELMORA_SOURCE_DIR) / "tests" / "e2e" / "screens";
    VelmoraTest::TempDir work;
    const char* keep = std::getenv("VELMORA_GALLERY_DIR");
    const fs::path pictures = keep && *keep ? fs::path(keep) : fs::path(work.Path()) / "screens";
    fs::create_directories(pictures);

    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(scripts))
        if (e.path().extension() == ".txt") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << scripts;

    for (const WindowShape& shape : kShapes) {
        SCOPED_TRACE(testing::Message() << shape.w << "x" << shape.h);
        // Every state in its own home at once: the runs are independent.
        std::vector<std::future<StateRun>> runs;
        for (const fs::path& f : files) {
            const std::string name = f.stem().string() + shape.suffix;
            runs.push_back(std::async(std::launch::async, RunState, f, fs::path(work.Path()) / name,
                                      pictures / (name + ".png"), shape));
        }
        for (size_t i = 0; i < runs.size(); ++i) {
            const StateRun r = runs[i].get();
            SCOPED_TRACE(r.name);
            ASSERT_EQ(r.failure, "");
            EXPECT_EQ(CheckPicture(pictures / (r.name + shape.suffix + ".png"), shape), "");
            EXPECT_EQ(CheckKeyObject(r.keyDump), "");
            // Every screenshot draws text (the loading screen's too), none of it below the floor.
            EXPECT_GE(r.smallestText, 11.0) << "the smallest text drawn is " << r.smallestText << " px";
        }
    }
}

}  // namespace
