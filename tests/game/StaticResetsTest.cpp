// The registry of static resets: one ResetAll returns every static class of the game to its
// first-use state, whatever a previous test or session left behind.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/Engine.h"
#include "game/Profile.h"
#include "game/Settings.h"
#include "game/cloud/CloudStorage.h"
#include "support/Fixtures.h"

namespace {
using namespace Velmora;

TEST(StaticResetsTest, ResetAllReturnsEveryStaticClassToItsFirstUse) {
    VelmoraTest::TempDir dir;
    Engine::StaticResets::ResetAll();
    Engine::UserDirs::SetRoot(dir.Path());
    // Leave a mark on each.
    Profile::Money().Add(50);
    int changes = 0;
    Settings::Music().OnChanged.Subscribe([&] { ++changes; });
    Cloud::CloudStorage::Variables().Money = 123;
    Cloud::CloudStorage::SetLimits({3});
    Engine::ServiceSettings::Set("adverts.load_fails", "true");
    Engine::Log::Write("left over");

    Engine::StaticResets::ResetAll();
    EXPECT_EQ(Profile::Money().Amount(), 0);
    Settings::Music().SetIsChecked(true);
    EXPECT_EQ(changes, 0) << "subscribers of the last run are gone";
    EXPECT_EQ(Cloud::CloudStorage::Variables().Money, 0);
    EXPECT_EQ(Cloud::CloudStorage::Limits().HouseCount, -1);
    EXPECT_TRUE(Engine::ServiceSettings::All().empty());
    EXPECT_TRUE(Engine::Log::Recent().empty());
    EXPECT_NE(Engine::UserDirs::DataDir().rfind(dir.Path(), 0), 0u) << "the root set for the last run is forgotten";

    // Every static class linked into this program has registered (a class whose file is not
    // linked has no state here).
    const auto names = Engine::StaticResets::Names();
    for (const char* name : {"Engine::PlayerPrefs", "Engine::Log", "Engine::UserDirs", "Engine::Assets",
                             "Engine::ServiceSettings", "Velmora::Profile", "Velmora::Settings",
                             "Velmora::Audio::SoundPlayer", "Velmora::Assets::GameAssets",
                             "Velmora::Cloud::CloudStorage", "Velmora::Cloud::GPGSManager"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    Engine::StaticResets::ResetAll();
}

TEST(StaticResetsTest, RegisteringANameAgainReplacesItsReset) {
    int first = 0, second = 0;
    Engine::StaticResets::Register("StaticResetsTest.Probe", [&] { ++first; });
    Engine::StaticResets::Register("StaticResetsTest.Probe", [&] { ++second; });
    Engine::StaticResets::ResetAll();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    const auto names = Engine::StaticResets::Names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "StaticResetsTest.Probe"), 1);
    Engine::StaticResets::Register("StaticResetsTest.Probe", [] {});  // the counters die with this test
}

}  // namespace
