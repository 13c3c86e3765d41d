// The real main scene, loaded from its files, with the desktop advert player and an advert wrapper
// in the persistent scene (as the loading scene leaves them).
#pragma once

#include "GameTestSupport.h"
#include "game/adverts/AdMob.h"
#include "game/battery/BatteryAdWindow.h"
#include "game/battery/BatteryView.h"
#include "game/cloud/CloudStorage.h"
#include "game/guide/GuideController.h"
#include "game/guide/GuideView.h"
#include "game/stream/StreamRewardPopup.h"
#include "game/stream/StreamWindow.h"
#include "game/windows/QuitGamePopup.h"
#include "game/windows/WindowsObserver.h"
#include "platform/adverts/DesktopAdverts.h"
#include "scenes/Scenes.h"
#include "support/Guides.h"
#include "support/Taps.h"

namespace Velmora::Testing {

class MainSceneTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        Cloud::CloudStorage::Variables() = {};
        Engine::ServiceSettings::Set("adverts.load_seconds", "0.1");
    }
    void TearDown() override {
        Engine::ServiceSettings::Reset();
        Cloud::CloudStorage::Variables() = {};
        GameTest::TearDown();
    }
    // seenGuides: the player has met the mentor before, so no guide freezes the game.
    void Load(bool seenGuides = true) {
        if (seenGuides) VelmoraTest::MarkGuidesSeen();
        adverts = Platform::Adverts::DesktopAdvertService::Install(*rt);
        auto& adObject = rt->PersistentScene().CreateObject("AdMob");
        adMob = &adObject.AddComponent<AdMob::AdMob>();
        adMob->_config = std::make_shared<AdMob::AdMobConfig>();
        Scenes::RegisterAll(*rt);
        rt->LoadScene(Scenes::kMainScene);
        rt->Frame(1.0 / 60);
        adMob->CreateAds(true);
    }
    template <class T>
    T& At(const std::string& path) {
        Engine::SceneObject* o = rt->FindPath(path);
        if (!o) throw std::runtime_error("no object " + path);
        T* t = o->GetComponent<T>();
        if (!t) throw std::runtime_error("no such component on " + path);
        return *t;
    }
    // A player's tap on the object's centre, through the hit test: what covers it takes the tap.
    ::testing::AssertionResult Tap(const std::string& path) { return VelmoraTest::Tap(*rt, path); }
    void SetEnergy(double e) { Profile::SetEnergy(std::make_shared<AmountValue>(e)); }

    Stream::Stream& stream() { return At<Stream::Stream>("World/Stream"); }
    Stream::StreamWindow& window() { return At<Stream::StreamWindow>("Canvas/StreamScreen"); }
    Stream::StreamRewardPopup& popup() { return At<Stream::StreamRewardPopup>("Canvas/RewardPopup"); }
    Battery::BatteryView& battery() { return At<Battery::BatteryView>("Canvas/TopBar/Battery"); }
    Battery::BatteryAdWindow& adWindow() { return At<Battery::BatteryAdWindow>("Canvas/BatteryAdWindow"); }
    Guide::GuideView& guideView() { return At<Guide::GuideView>("Canvas/Guide/Panel"); }
    Guide::GuideController& guides() { return At<Guide::GuideController>("Canvas/Guide"); }

    std::shared_ptr<Platform::Adverts::DesktopAdvertService> adverts;
    AdMob::AdMob* adMob = nullptr;
};

}  // namespace Velmora::Testing
