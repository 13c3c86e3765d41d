// The game's one wrapper of the rewarded-advert service: keeps an advert loaded, shows it on
// request and reports earned rewards.
#pragma once

#include "engine/Fields.h"
#include <functional>
#include <memory>

#include "engine/Event.h"
#include "engine/Scene.h"
#include "engine/services/Adverts.h"
#include "game/adverts/AdMobConfig.h"

namespace Velmora::AdMob {

class AdMob : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "AdMob";
    AdMob();

    // Raised after every earned reward, after the requesting screen's callback.
    Engine::Event<> AfterUserEarnedRewardedAdReward;
    std::shared_ptr<const AdMobConfig> _config;
    void DeclareFields(Engine::Fields& f) override { f.Asset("_config", _config).Required(); }

    // Lives for the whole run: it moves to the scene that survives scene changes.
    void Awake() override;
    void OnDestroy() override;

    void CreateAds(bool rewardedAd);
    bool IsRewardedAdLoaded() const { return _isRewardedAdLoaded; }
    // Returns at once; the callback comes later, or never. It must not be empty.
    void TryShowRewardedAd(std::function<void()> onUserEarnedCallback);

    void Dump(nlohmann::json& out) const override;

private:
    void CreateRewardedAd();
    Engine::AdRequest CreateRequest() const;
    void DropRewardedAd();

    bool _isRewardedAdLoaded = false;
    std::shared_ptr<Engine::RewardedAd> _rewardedAd;
};

}  // namespace Velmora::AdMob
