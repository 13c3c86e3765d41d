// The desktop advert player and its full-screen overlay.
#include "platform/adverts/DesktopAdverts.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "engine/Log.h"
#include "engine/ServiceSettings.h"

namespace Velmora::Platform::Adverts {

// Lives on the overlay's root: while frames run it pumps the service (loads finish on time).
class AdvertPump final : public Engine::SceneComponent {
public:
    void Update() override {
        if (auto s = service.lock()) s->Pump();
    }
    // Asked at every leap: no reference taken (the service lives on the main thread, so it
    // cannot go between the check and the call).
    bool CanSkipFrames() const override { return service.expired() || _service->Idle(); }
    void Attach(const std::shared_ptr<DesktopAdvertService>& s) {
        service = s;
        _service = s.get();
    }

private:
    std::weak_ptr<DesktopAdvertService> service;
    DesktopAdvertService* _service = nullptr;
};

namespace {
constexpr double kCardPulseSeconds = 1.6;

double Setting(const char* key, double fallback, double min) {
    const double v = Engine::ServiceSettings::GetNumber(key, fallback);
    return std::isfinite(v) && v >= min ? v : fallback;
}
}  // namespace

const char* DesktopRewardedAd::Name(State s) {
    switch (s) {
        case State::Idle: return "none";
        case State::Loading: return "loading";
        case State::Loaded: return "loaded";
        case State::Failed: return "failed";
        case State::Showing: return "showing";
        case State::Closed: return "closed";
    }
    return "none";
}

void DesktopRewardedAd::LoadAd(const Engine::AdRequest&) {
    auto service = _service.lock();
    if (!service || (_state != State::Idle && _state != State::Failed)) return;
    _state = State::Loading;
    // Even an instant load reports at the next pump, never inside this call.
    _loadDue = service->Now() + Setting(kLoadSecondsKey, 1.0, 0.0);
}

void DesktopRewardedAd::Show() {
    auto service = _service.lock();
    // An advert is shown once: a second request while it is on screen (a double tap) is
    // ignored, so one watch cannot pay two rewards.
    if (!service || _state != State::Loaded || service->Showing()) return;
    service->BeginShow(shared_from_this());
}

std::shared_ptr<DesktopAdvertService> DesktopAdvertService::Install(Engine::Runtime& rt) {
    std::shared_ptr<DesktopAdvertService> service(new DesktopAdvertService(rt));
    service->BuildOverlay();
    rt.SetService<Engine::AdvertService>(service);
    return service;
}

DesktopAdvertService::DesktopAdvertService(Engine::Runtime& rt) : _rt(rt) {}

DesktopAdvertService::~DesktopAdvertService() = default;

double DesktopAdvertService::Now() const { return _rt.Clock().MonotonicSeconds(); }

void DesktopAdvertService::Initialize(std::function<void()> onInitialized) {
    if (onInitialized) _rt.Post(std::move(onInitialized));
}

std::shared_ptr<Engine::RewardedAd> DesktopAdvertService::CreateRewardedAd(const std::string& adUnitId) {
    auto ad = std::make_shared<DesktopRewardedAd>(weak_from_this(), adUnitId);
    std::erase_if(_ads, [](const auto& w) { return w.expired(); });
    _ads.push_back(ad);
    return ad;
}

void DesktopAdvertService::BuildOverlay() {
    Engine::SceneObject& root = _rt.PersistentScene().CreateObject("AdvertOverlay");
    root.transform = Engine::Transform::Stretch();
    auto& pump = root.AddComponent<AdvertPump>();
    pump.Attach(shared_from_this());
    _pump = &pump;

    Engine::SceneObject& screen = root.CreateChild("Screen");
    screen.transform = Engine::Transform::Stretch();
    auto& backdrop = screen.AddComponent<Engine::Image>();
    backdrop.sprite = "art/advert/backdrop.svg";
    backdrop.color = Engine::Color::White();
    backdrop.raycastTarget = true;  // the game under the advert takes no clicks
    _screen = &backdrop;

    Engine::SceneObject& card = screen.CreateChild("Card");
    card.transform = Engine::Transform::At({0, -60}, {420, 560});
    auto& cardImage = card.AddComponent<Engine::Image>();
    cardImage.sprite = "art/advert/card.svg";
    cardImage.preserveAspect = true;
    _card = &cardImage;
    Engine::SceneObject& caption = card.CreateChild("Caption");
    caption.transform = Engine::Transform::At({0, 210}, {380, 80});
    auto& captionText = caption.AddComponent<Engine::Text>();
    captionText.text = "<b>Velmora Studio Kit</b>\nGear up your stream";
    captionText.fontSize = 26;

    Engine::SceneObject& countdown = screen.CreateChild("Countdown");
    countdown.transform = Engine::Transform::At({0, 300}, {440, 60});
    _countdown = &countdown.AddComponent<Engine::Text>();
    _countdown->fontSize = 30;

    Engine::SceneObject& progress = screen.CreateChild("Progress");
    progress.transform = Engine::Transform::At({0, 350}, {440, 14});
    _progress = &progress.AddComponent<Engine::Image>();
    _progress->color = Engine::Color::Rgb(255, 196, 64);
    _progress->fillMethod = Engine::FillMethod::Horizontal;
    _progress->fillAmount = 0;

    Engine::SceneObject& close = screen.CreateChild("Close");
    close.transform.anchorMin = close.transform.anchorMax = {1, 0};
    close.transform.pivot = {1, 0};
    close.transform.position = {-20, 20};
    close.transform.size = {64, 64};
    auto& closeImage = close.AddComponent<Engine::Image>();
    closeImage.sprite = "art/advert/close.svg";
    _close = &close.AddComponent<Engine::Button>();
    _close->OnClick.Subscribe(this, [this] { Close(); });

    screen.SetActive(false);
}

void DesktopAdvertService::BeginShow(const std::shared_ptr<DesktopRewardedAd>& ad) {
    const double now = Now();
    _showing = ad;
    ad->_state = DesktopRewardedAd::State::Showing;
    _shownAt = now;
    _countdownEnd = now + Setting(kCountdownSecondsKey, 5.0, 0.0);
    _closeEarlyAt = Engine::ServiceSettings::GetBool(kClosedEarlyKey)
                        ? now + std::min(1.0, (_countdownEnd - now) / 2)
                        : -1;
    if (_screen) _screen->Object().SetActive(true);
    UpdateOverlay(now);
    Engine::Log::Write("Advert shown: " + ad->AdUnitId());
    // The paused application's frames drive the advert and take its clicks.
    _rt.SetWhilePaused([weak = weak_from_this()] {
        if (auto s = weak.lock()) s->Pump();
    });
    // As on a phone, the advert takes the foreground: the game's pause handling runs now.
    _pausedByAdvert = !_rt.Paused();
    _rt.SetPaused(true);
}

void DesktopAdvertService::UpdateOverlay(double now) {
    const double total = _countdownEnd - _shownAt;
    const double left = std::max(0.0, _countdownEnd - now);
    if (_countdown) _countdown->text = "Reward in " + std::to_string(static_cast<int>(std::ceil(left))) + " s";
    if (_progress) _progress->fillAmount = total > 0 ? static_cast<float>(1 - left / total) : 1.0f;
    if (_card) {
        const double phase = std::sin(2 * std::numbers::pi * (now - _shownAt) / kCardPulseSeconds);
        const float s = static_cast<float>(1 + 0.04 * phase);
        _card->Object().transform.scale = {s, s};
    }
}

bool DesktopAdvertService::Idle() const {
    if (_showing) return false;
    for (const auto& w : _ads)
        if (auto ad = w.lock(); ad && ad->_state == DesktopRewardedAd::State::Loading) return false;
    return true;
}

void DesktopAdvertService::Pump() {
    const double now = Now();
    // Copies: handlers create new adverts while we go.
    std::vector<std::shared_ptr<DesktopRewardedAd>> ads;
    for (const auto& w : _ads)
        if (auto ad = w.lock()) ads.push_back(ad);
    for (const auto& ad : ads) {
        if (ad->_state != DesktopRewardedAd::State::Loading || now < ad->_loadDue) continue;
        if (Engine::ServiceSettings::GetBool(kLoadFailsKey) || ad->AdUnitId().empty()) {
            ad->_state = DesktopRewardedAd::State::Failed;
            Engine::Log::Write("Advert failed to load: " + ad->AdUnitId());
            ad->OnAdFailedToLoad.Raise();
        } else {
            ad->_state = DesktopRewardedAd::State::Loaded;
            ad->OnAdLoaded.Raise();
        }
    }
    if (!_showing) return;
    if (!_rt.Paused()) {
        // Brought back (a window restored) while the advert is on screen: it stays in front.
        _pausedByAdvert = true;
        _rt.SetPaused(true);
    }
    // Whichever comes first: the early close (a fault setting) or the end of the countdown.
    if (_closeEarlyAt >= 0 && _closeEarlyAt < _countdownEnd && now >= _closeEarlyAt) {
        FinishShow(false);
    } else if (now >= _countdownEnd) {
        FinishShow(true);
    } else {
        UpdateOverlay(now);
    }
}

void DesktopAdvertService::FinishShow(bool earned) {
    // Held here, so that handlers may drop their own reference to the advert.
    std::shared_ptr<DesktopRewardedAd> ad = std::move(_showing);
    if (!ad) return;
    if (_screen) _screen->Object().SetActive(false);
    _rt.SetWhilePaused({});
    if (earned) {
        Engine::Log::Write("Advert watched to the end: reward earned");
        ad->OnUserEarnedReward.Raise(Engine::AdReward{"reward", 1});
    } else {
        Engine::Log::Write("Advert closed before the end: no reward");
    }
    ad->_state = DesktopRewardedAd::State::Closed;
    ad->OnAdClosed.Raise();
    if (_pausedByAdvert) _rt.SetPaused(false);
    _pausedByAdvert = false;
}

bool DesktopAdvertService::Close() {
    if (!_showing) return false;
    // What the time shown so far has decided comes first (a countdown that has run out pays).
    Pump();
    if (_showing) FinishShow(false);
    return true;
}

bool DesktopAdvertService::WatchToEnd() {
    if (!_showing) return false;
    const double left = _countdownEnd - Now();
    if (left > 0 && dynamic_cast<Engine::ManualClock*>(&_rt.Clock())) _rt.Clock().Advance(left);
    else if (left > 0) _countdownEnd = Now();
    Pump();
    return true;
}

bool DesktopAdvertService::PointerClick(Engine::Vec2 p) {
    if (!_showing || !_close) return false;
    if (!_rt.ScreenRect(_close->Object()).Contains(p)) return false;
    return _close->Click();
}

bool DesktopAdvertService::TapCloseControl() { return _showing && _close && _close->Click(); }

double DesktopAdvertService::SecondsLeft() const { return _showing ? std::max(0.0, _countdownEnd - Now()) : 0; }

nlohmann::json DesktopAdvertService::State() const {
    nlohmann::json j;
    std::shared_ptr<DesktopRewardedAd> newest;
    for (auto it = _ads.rbegin(); it != _ads.rend() && !newest; ++it) newest = it->lock();
    const DesktopRewardedAd* ad = _showing ? _showing.get() : newest.get();
    j["state"] = ad ? DesktopRewardedAd::Name(ad->GetState()) : "none";
    j["showing"] = Showing();
    j["secondsLeft"] = SecondsLeft();
    j["paused"] = _rt.Paused();
    return j;
}

}  // namespace Velmora::Platform::Adverts
