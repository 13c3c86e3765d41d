// A game card: the game it stands for, the level reached, the timed upgrade to the next level.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/Event.h"
#include "engine/Fields.h"
#include "engine/Scene.h"
#include "engine/Time.h"
#include "engine/Widgets.h"
#include "game/ButtonComponent.h"
#include "game/ISave.h"
#include "game/games/GameData.h"

namespace Velmora::Games {

class GamePurchasePanel;

// One per game card. Only one game upgrades at a time: Profile::CurrentUpgradingGame names it.
class Game final : public Engine::SceneComponent, public ISave {
public:
    static constexpr const char* kType = "Game";
    // Raised when the countdown ticks, when time is taken off, when the level rises, and when a
    // restore changes the level or the time left (time away counted).
    Engine::Event<> OnChanged;

    std::shared_ptr<const GameData> _data;
    Engine::Ref<Engine::Text> _infoText;
    Engine::Ref<Engine::Image> _image;
    Engine::Ref<Engine::Text> _titleText;
    Engine::Ref<Engine::Text> _levelText;
    Engine::Ref<ButtonComponent> _button;
    Engine::Ref<GamePurchasePanel> _purchasePanel;

    const GameData& Data() const;
    Levels Level() const { return _level; }
    void SetLevel(Levels level) { _level = level; }
    // The remaining time of this game's running upgrade; zero when none runs.
    Engine::TimeSpan TimeLeft() const { return _timeLeft; }

    // The record of the level reached: all zero at None, so a game not owned gives no bonus.
    // Throws std::out_of_range for a level outside None..High.
    Games::UpgradeData CurrentUpgradeData() const;
    // The record of the level that can be bought next; none at High.
    // Throws std::out_of_range for a level outside None..High.
    std::optional<Games::UpgradeData> UpgradeData() const;

    // Pays the next level's price in experience and starts its countdown; the level rises when
    // it ends. The caller has checked the experience (Take throws otherwise, changing nothing).
    void Upgrade();
    // Takes time off the running upgrade (the advert's reward); nothing when none runs.
    void TakeTime(Engine::TimeSpan time);
    void StartTimer(Engine::TimeSpan time);

    void CollectData() override;
    void WriteData() override;
    void InitData() override;

    void Start() override;
    void OnDestroy() override;
    void DeclareFields(Engine::Fields& f) override;
    void Dump(nlohmann::json& out) const override;

    // The level's name as written to the log and the notification: "Low", "Middle", "High".
    static const char* LevelName(Levels level);
    // The level's name as cards and the purchase panel show it: "LOW", "MIDDLE", "HIGH".
    static std::string LevelCaption(Levels level);

protected:
    void SetTimeLeft(Engine::TimeSpan left) { _timeLeft = left; }

private:
    Engine::Task TimerTicking();
    void StartCountdown();
    void StopCountdown();
    void IncreaseLevel();
    void Display();
    std::string GetButtonText() const;
    void HandleButtonClick();

    Levels _level = Levels::None;
    Engine::TimeSpan _timeLeft;
    Engine::TaskId _timer = 0;
};

}  // namespace Velmora::Games
