// AdMob, its configuration asset and the advert buttons.
#include "game/adverts/AdMob.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/Assets.h"
#include "engine/DataReader.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/Printable.h"
#include "engine/UserDirs.h"
#include "game/adverts/AdMobRewardedAdButton.h"

namespace Velmora::AdMob {

std::shared_ptr<const AdMobConfig> AdMobConfig::FromFile(const std::string& path) {
    // A few identifiers; anything larger is not an advert configuration. The message names the
    // file, the line and the key of a mistake.
    const auto doc = Engine::DataDocument::Read(std::filesystem::path(path).filename().string(), path, 64 * 1024,
                                                "advert configuration");
    const Engine::DataValue root = doc.Root();
    root.Keys({"REWARDED_ID"}, "the advert configuration");
    auto config = std::make_shared<AdMobConfig>();
    if (const auto id = root.Find("REWARDED_ID")) {
        config->REWARDED_ID = id->Text();
        // The identifier is written to the log and shown in the advert window.
        if (Engine::Printable(config->REWARDED_ID, 1000) != config->REWARDED_ID)
            id->Fail("holds control characters or is not UTF-8 text");
    }
    return config;
}

std::shared_ptr<const AdMobConfig> AdMobConfig::LoadAsset() {
    try {
        return FromFile(Engine::Assets::Require("admob.json"));
    } catch (const std::exception& e) {
        Engine::Log::Write(std::string(e.what()) + "; using the test advert unit");
        return std::make_shared<AdMobConfig>();
    }
}

AdMob::AdMob() {
    // Raising the event never meets an empty list.
    AfterUserEarnedRewardedAdReward.Subscribe([] {});
}

void AdMob::Awake() {
    if (!Object().Parent()) Rt().DontDestroyOnLoad(Object());
}

void AdMob::OnDestroy() { DropRewardedAd(); }

void AdMob::CreateAds(bool rewardedAd) {
    if (rewardedAd) CreateRewardedAd();
}

void AdMob::CreateRewardedAd() {
    DropRewardedAd();
    auto* service = Rt().Service<Engine::AdvertService>();
    if (!service) {
        Engine::Log::Write("No advertising service: rewarded adverts are unavailable");
        return;
    }
    const std::string id = _config ? _config->REWARDED_ID : AdMobConfig().REWARDED_ID;
    _rewardedAd = service->CreateRewardedAd(id);
    if (!_rewardedAd) return;
    _rewardedAd->OnAdClosed.Subscribe(this, [this] {
        _isRewardedAdLoaded = false;
        CreateRewardedAd();
    });
    _rewardedAd->OnAdLoaded.Subscribe(this, [this] { _isRewardedAdLoaded = true; });
    _rewardedAd->LoadAd(CreateRequest());
}

Engine::AdRequest AdMob::CreateRequest() const { return {}; }

void AdMob::DropRewardedAd() {
    if (!_rewardedAd) return;
    // The service may still hold the object (it is raising its closed notification right now).
    _rewardedAd->OnAdClosed.UnsubscribeAll(this);
    _rewardedAd->OnAdLoaded.UnsubscribeAll(this);
    _rewardedAd->OnUserEarnedReward.UnsubscribeAll(this);
    _rewardedAd.reset();
}

void AdMob::TryShowRewardedAd(std::function<void()> onUserEarnedCallback) {
    if (!onUserEarnedCallback) throw std::invalid_argument("TryShowRewardedAd needs a reward callback");
    if (!_rewardedAd || !_rewardedAd->IsLoaded()) return;
    _rewardedAd->OnUserEarnedReward.Subscribe(this, [this, callback = std::move(onUserEarnedCallback)](const Engine::AdReward&) {
        // The reward is applied before the save that the event starts.
        callback();
        AfterUserEarnedRewardedAdReward.Raise();
    });
    _rewardedAd->Show();
}

void AdMob::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["isRewardedAdLoaded"] = _isRewardedAdLoaded;
    out["rewardedId"] = _config ? _config->REWARDED_ID : "";
}

void AdMobRewardedAdButton::Awake() {
    _adMob = Engine::Ref<AdMob>(Find<AdMob>(true));
}

bool AdMobRewardedAdButton::CanSkipFrames() const {
    return !_button || _button->Interactable() == (_adMob && _adMob->IsRewardedAdLoaded());
}

void AdMobRewardedAdButton::Update() {
    if (_button) _button->SetInteractable(_adMob && _adMob->IsRewardedAdLoaded());
}

}  // namespace Velmora::AdMob
