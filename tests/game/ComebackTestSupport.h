// Fixture of the come-back features' tests: the main scene loaded from its files through the
// runtime, a hand on the device clock and on the save record, and the components at their paths.
#pragma once

#include <string>

#include "GameTestSupport.h"
#include "engine/SceneFile.h"
#include "game/boost/Boost.h"
#include "game/cloud/CloudStorage.h"
#include "game/daily/DailyBonus.h"
#include "game/notifications/NotificationsManager.h"
#include "game/offline/OfflineEarning.h"
#include "game/windows/WindowsObserver.h"
#include "scenes/Scenes.h"
#include "support/Guides.h"
#include "support/Taps.h"

namespace Velmora::Testing {

class ComebackSceneTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        Cloud::CloudStorage::Reset();
        Notifications::NotificationsManager::Reset();
        Engine::SceneFile::ClearCache();
        clock = &dynamic_cast<Engine::ManualClock&>(rt->Clock());
        clock->Set(Engine::DateTime(2026, 3, 10, 12, 0, 0));
        VelmoraTest::MarkGuidesSeen();  // a mentor on screen would hold game time still
    }
    void TearDown() override {
        Cloud::CloudStorage::Reset();
        GameTest::TearDown();
    }
    // The main scene, live; its first frames are still to run.
    void Load() {
        Scenes::RegisterAll(*rt);
        rt->LoadScene(Scenes::kMainScene);
    }
    void Frames(int n, double dt = 1.0 / 60) {
        for (int i = 0; i < n; ++i) rt->Frame(dt);
    }
    // Game seconds in frames of a third of a second (the longest frame the loop takes).
    void Seconds(double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += 1.0 / 3) rt->Frame(1.0 / 3);
    }
    template <class T>
    T& At(const std::string& path) {
        Engine::SceneObject* o = rt->FindPath(path);
        EXPECT_TRUE(o) << path;
        T* c = o ? o->GetComponent<T>() : nullptr;
        if (!c) throw std::runtime_error("no component at " + path);
        return *c;
    }
    // A player's tap on the object's centre, through the hit test: what covers it takes the tap.
    ::testing::AssertionResult Tap(const std::string& path) { return VelmoraTest::Tap(*rt, path); }
    static Cloud::CloudVariables& Record() { return Cloud::CloudStorage::Variables(); }
    // The record was saved `seconds` ago.
    void SavedAgo(double seconds) { Record().SaveTime = clock->Now().AddSeconds(-seconds); }
    void BackKey() {
        rt->Input().PressBack();
        Frames(1);
    }

    BoostSystem::Boost& TheBoost() { return At<BoostSystem::Boost>("Canvas/Boost"); }
    BoostSystem::BoostAcceptWindow& AcceptWindow() { return At<BoostSystem::BoostAcceptWindow>("Canvas/BoostAcceptWindow"); }
    Engine::SceneObject& Badge() { return *rt->FindPath("Canvas/SideColumn/BoostBadge"); }
    std::string BadgeText(const char* child) { return At<Engine::Text>(std::string("Canvas/SideColumn/BoostBadge/") + child).text; }
    Daily::DailyBonus& Daily() { return At<Daily::DailyBonus>("Canvas/SideColumn/Daily"); }
    OfflineEarning::OfflineEarningWindow& OfflineWindow() {
        return At<OfflineEarning::OfflineEarningWindow>("Canvas/OfflineEarningWindow");
    }

    Engine::ManualClock* clock = nullptr;
};

}  // namespace Velmora::Testing
