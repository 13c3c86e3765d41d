// Replays the committed fuzzing corpus of the bytes -> save record path.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/StaticResets.h"
#include "engine/UserDirs.h"
#include "fuzz/SaveRecordTarget.h"
#include "game/cloud/CloudStorage.h"

// Feeds the files of the corpus folder, one by one, through the fuzz target, then decodes the same
// bytes again to count how many are accepted as saves.
TEST(SaveFuzzCorpus, EveryCorpusFileReadsOrIsRefusedAndAcceptedOnesRoundTrip) {
    Engine::StaticResets::ResetAll();
    const std::filesystem::path dir = std::filesystem::path(VELMORA_SOURCE_DIR) / "fuzz" / "corpus" / "save_record";
    size_t files = 0, accepted = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string bytes;
        ASSERT_TRUE(Engine::ReadFile(entry.path().string(), bytes)) << entry.path();
        Velmora::Fuzz::SaveRecordOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        // Ok() adds 0 or 1, so this counts accepted files.
        accepted += Velmora::Cloud::SaveCodec::Decode(bytes).Ok();
        ++files;
    }
    // An empty folder would otherwise run no input at all.
    EXPECT_GT(files, 0u);
    EXPECT_GT(accepted, 0u) << "the corpus should hold sound saves too";
}
