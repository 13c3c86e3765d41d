// Money earned while the game was closed: worked out once when the main scene starts, offered in
// a window that pays it once, doubled when the player watches an advert for it.
#pragma once

#include <vector>

#include "engine/Fields.h"
#include "engine/Scene.h"
#include "engine/Widgets.h"
#include "game/periphery/MonitorComponent.h"
#include "game/windows/Window.h"

namespace Velmora::Games {
class Game;
}

namespace Velmora::OfflineEarning {

// The popup that shows and pays the offline reward. The back key cannot close it (that would
// throw the reward away), and its buttons act only while it is open.
class OfflineEarningWindow : public Window {
public:
    static constexpr const char* kType = "OfflineEarningWindow";
    OfflineEarningWindow() { Closable = false; }

    Engine::Ref<Engine::Text> _text;

    void DeclareFields(Engine::Fields& f) override {
        Window::DeclareFields(f);
        f.Ref("_text", _text).Required();
        f.Operation("Collect", [this] { Collect(); });
        f.Operation("CollectWithBonus", [this] { CollectWithBonus(); });
    }

    // Keeps the reward and writes the message with the amount and the time away.
    void OutputInfo(double moneyReward);
    // Pays what is left of the reward and closes the window; once only.
    void Collect();
    // Shows an advert; its earned reward makes the whole payment twice the reward. No advert
    // ready, or one left early: nothing happens and the window stays open.
    void CollectWithBonus();

    // A pause or a quit pays the plain reward while the window is open and closes it. The pause
    // of the window's own advert pays the plain reward too, but leaves the window open for the
    // advert's other half.
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;

    // Open with some of its reward not yet in the money: the game must not save as of now.
    bool OwesReward() const;

    double Reward() const { return _reward; }
    bool Paid() const { return _paid; }
    // The money paid so far: the plain reward, or twice it after the advert.
    double PaidSoFar() const { return _paidSoFar; }
    void Dump(nlohmann::json& out) const override;

private:
    void PayOwed();

    double _reward = 0;
    double _paidSoFar = 0;
    bool _paid = false;
    bool _advertShowing = false;  // between showing our advert and the game's return
};

// Works out the reward on its first frame, after the restore and the window stack's start (the
// session's component order puts it there).
class OfflineEarningChecker : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "OfflineEarningChecker";

    Engine::Ref<OfflineEarningWindow> _offlineWindow;
    Engine::Ref<Periphery::MonitorComponent> _monitor;

    void DeclareFields(Engine::Fields& f) override {
        f.Ref("_offlineWindow", _offlineWindow).Required();
        f.Ref("_monitor", _monitor).Required();
    }
    void Start() override;

    // The games' money per hour for the whole time away, plus the monitor's for up to 48 hours,
    // rounded to two decimals.
    double CalculateReward() const;

private:
    std::vector<const Games::Game*> GetGames() const;
};

}  // namespace Velmora::OfflineEarning
