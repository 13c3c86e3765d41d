// The desktop advert player: "loads" adverts after a short time and shows a full-screen advert
// of our own artwork with a countdown and a close control, as a phone's advert service would.
//
// Timing. Showing an advert sends the application to the background (Runtime::SetPaused), and
// while it is paused no frame of the game runs: no game task, no tween, no posted callback. So
// the advert does not live on game time. The player reads the device clock's monotonic seconds
// (real time in the window, the script's time in headless runs) whenever it is pumped, and
// catches up with it: a load that is due reports "loaded", the countdown text, progress bar and
// card pulse follow the time shown so far, and a countdown that has run out reports the reward,
// then "closed", then brings the application back. It is pumped every frame by the overlay's
// own component while the game runs, and, while the advert is on screen, by every frame of the
// paused application (Runtime::SetWhilePaused: such a frame routes pointer input, so the close
// control takes the player's click, and pumps the player, nothing else). Headless scripts do
// not run frames while paused; the driver's advert commands pump it. Every notification is
// raised inside Pump, Show or Close, all of which run on the main thread.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/Math.h"
#include "engine/Runtime.h"
#include "engine/Widgets.h"
#include "engine/services/Adverts.h"

namespace Velmora::Platform::Adverts {

// Service settings (Engine::ServiceSettings):
inline constexpr const char* kLoadSecondsKey = "adverts.load_seconds";            // default 1
inline constexpr const char* kCountdownSecondsKey = "adverts.countdown_seconds";  // default 5
inline constexpr const char* kLoadFailsKey = "adverts.load_fails";                // default false
inline constexpr const char* kClosedEarlyKey = "adverts.closed_early";            // default false

class DesktopRewardedAd;
class AdvertPump;

class DesktopAdvertService final : public Engine::AdvertService,
                                   public std::enable_shared_from_this<DesktopAdvertService> {
public:
    // Builds the overlay ("AdvertOverlay") in the runtime's persistent scene.
    static std::shared_ptr<DesktopAdvertService> Install(Engine::Runtime& rt);
    ~DesktopAdvertService() override;

    void Initialize(std::function<void()> onInitialized) override;
    std::shared_ptr<Engine::RewardedAd> CreateRewardedAd(const std::string& adUnitId) override;

    // Catches up with the clock (see the top of this file). Main thread only.
    void Pump();
    // Nothing to pump: no advert loading or on screen.
    bool Idle() const;
    // A click of the player while the advert is on screen; true when it hit the close control.
    bool PointerClick(Engine::Vec2 canvasPoint);
    // The player closes the advert now: before the countdown's end there is no reward.
    bool Close();
    // A tap on the close control (the driver's way in: a paused game routes no input).
    bool TapCloseControl();
    // Lets the countdown run out: the device clock is moved on when it is a manual one.
    bool WatchToEnd();

    bool Showing() const { return static_cast<bool>(_showing); }
    double SecondsLeft() const;
    // "none", "loading", "loaded", "failed" or "showing" (of the newest advert, or the one shown).
    nlohmann::json State() const;

private:
    friend class DesktopRewardedAd;
    explicit DesktopAdvertService(Engine::Runtime& rt);
    void BuildOverlay();
    void BeginShow(const std::shared_ptr<DesktopRewardedAd>& ad);
    void FinishShow(bool earned);
    void UpdateOverlay(double now);
    double Now() const;

    Engine::Runtime& _rt;
    std::vector<std::weak_ptr<DesktopRewardedAd>> _ads;
    std::shared_ptr<DesktopRewardedAd> _showing;
    double _shownAt = 0, _countdownEnd = 0, _closeEarlyAt = -1;
    bool _pausedByAdvert = false;

    Engine::Ref<AdvertPump> _pump;
    Engine::Ref<Engine::Image> _screen, _card, _progress;
    Engine::Ref<Engine::Text> _countdown;
    Engine::Ref<Engine::Button> _close;
};

class DesktopRewardedAd final : public Engine::RewardedAd, public std::enable_shared_from_this<DesktopRewardedAd> {
public:
    enum class State { Idle, Loading, Loaded, Failed, Showing, Closed };

    DesktopRewardedAd(std::weak_ptr<DesktopAdvertService> service, std::string adUnitId)
        : _service(std::move(service)), _adUnitId(std::move(adUnitId)) {}

    const std::string& AdUnitId() const override { return _adUnitId; }
    void LoadAd(const Engine::AdRequest& request) override;
    bool IsLoaded() const override { return _state == State::Loaded; }
    void Show() override;

    State GetState() const { return _state; }
    static const char* Name(State s);

private:
    friend class DesktopAdvertService;
    std::weak_ptr<DesktopAdvertService> _service;
    std::string _adUnitId;
    State _state = State::Idle;
    double _loadDue = 0;
};

}  // namespace Velmora::Platform::Adverts
