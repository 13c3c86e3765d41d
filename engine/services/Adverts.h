// The rewarded-advert service that the game calls and the platform implements.
//
// Every notification of an advert object is raised on the main thread. A service keeps an
// advert object alive while it raises one of its notifications, so a handler may drop its
// own reference to the object (the game replaces a closed advert by a new one).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Event.h"

namespace Engine {

// What an advert is asked for; the game sends the defaults.
struct AdRequest {
    std::vector<std::string> keywords;
    std::map<std::string, std::string> extras;
};

// What an earned reward carries (the game ignores it).
struct AdReward {
    std::string type;
    double amount = 0;
};

class RewardedAd {
public:
    RewardedAd() = default;
    RewardedAd(const RewardedAd&) = delete;
    RewardedAd& operator=(const RewardedAd&) = delete;
    virtual ~RewardedAd() = default;

    // The advert can be shown.
    Event<> OnAdLoaded;
    // Loading failed; the object stays unloaded.
    Event<> OnAdFailedToLoad;
    // The player has left the advert, whether or not the reward was earned.
    Event<> OnAdClosed;
    // The player watched long enough.
    Event<const AdReward&> OnUserEarnedReward;

    virtual const std::string& AdUnitId() const = 0;
    virtual void LoadAd(const AdRequest& request) = 0;
    // True once loaded, until the advert is shown: an advert object is shown once.
    virtual bool IsLoaded() const = 0;
    // Puts the advert on screen; asking again while it is there does nothing.
    virtual void Show() = 0;
};

class AdvertService {
public:
    virtual ~AdvertService() = default;
    // Calls back on the main thread when the service is ready.
    virtual void Initialize(std::function<void()> onInitialized) = 0;
    virtual std::shared_ptr<RewardedAd> CreateRewardedAd(const std::string& adUnitId) = 0;
};

}  // namespace Engine
