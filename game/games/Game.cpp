// A game card: buying the next level, its countdown, saving it and showing it.
#include "game/games/Game.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "engine/Log.h"
#include "engine/Runtime.h"
#include "game/Extensions.h"
#include "game/GameManager.h"
#include "game/Profile.h"
#include "game/cloud/CloudStorage.h"
#include "game/games/GamePurchasePanel.h"

namespace Velmora::Games {
namespace {
using Engine::TimeSpan;

[[noreturn]] void BadLevel(Levels level) {
    throw std::out_of_range("game level out of range: " + std::to_string(static_cast<int>(level)));
}

Levels Next(Levels level) {
    if (level == Levels::High) BadLevel(static_cast<Levels>(static_cast<int>(level) + 1));
    return static_cast<Levels>(static_cast<int>(level) + 1);
}

// The first entry of a title, and where it stands in the record.
std::ptrdiff_t EntryIndex(const std::vector<Cloud::GameData>& games, const std::string& title) {
    const auto it = std::find_if(games.begin(), games.end(), [&](const Cloud::GameData& g) { return g.Title == title; });
    return it == games.end() ? -1 : it - games.begin();
}

// Whether an entry before `mine`, the first entry of another game of the scene, holds an
// upgrade that was running when the record was saved. Only the first such entry of the
// record keeps upgrading; a record with several (damaged or edited) completes the others.
bool AnEarlierGameUpgrades(const Game& self, const std::vector<Cloud::GameData>& games, std::ptrdiff_t mine) {
    const auto cards = self.FindAll<Game>(true);
    for (std::ptrdiff_t i = 0; i < mine; ++i) {
        const Cloud::GameData& e = games[static_cast<size_t>(i)];
        if (e.LeftTime <= TimeSpan::Zero() || e.Level == Levels::High || EntryIndex(games, e.Title) != i) continue;
        for (const Game* card : cards)
            if (card != &self && card->Data().Title == e.Title) return true;
    }
    return false;
}

}  // namespace

const char* Game::LevelName(Levels level) {
    switch (level) {
        case Levels::None: return "None";
        case Levels::Low: return "Low";
        case Levels::Middle: return "Middle";
        case Levels::High: return "High";
    }
    BadLevel(level);
}

std::string Game::LevelCaption(Levels level) {
    std::string s = LevelName(level);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

void Game::DeclareFields(Engine::Fields& f) {
    f.Asset("_data", _data).Required();
    f.Ref("_infoText", _infoText).Required();
    f.Ref("_image", _image).Required();
    f.Ref("_titleText", _titleText).Required();
    f.Ref("_levelText", _levelText).Required();
    f.Ref("_button", _button).Required();
    f.Ref("_purchasePanel", _purchasePanel).Required();
    f.Operation("HandleButtonClick", [this] { HandleButtonClick(); });
}

const GameData& Game::Data() const {
    if (!_data) throw std::logic_error("game card without game data: " + Object().Path());
    return *_data;
}

Games::UpgradeData Game::CurrentUpgradeData() const {
    switch (_level) {
        case Levels::None: return {};
        case Levels::Low: return Data().Low;
        case Levels::Middle: return Data().Middle;
        case Levels::High: return Data().High;
    }
    BadLevel(_level);
}

std::optional<Games::UpgradeData> Game::UpgradeData() const {
    switch (_level) {
        case Levels::None: return Data().Low;
        case Levels::Low: return Data().Middle;
        case Levels::Middle: return Data().High;
        case Levels::High: return std::nullopt;
    }
    BadLevel(_level);
}

void Game::Start() {
    Display();
}

void Game::OnDestroy() {
    // The profile names the upgrading game by pointer: it must not outlive the card.
    if (Profile::CurrentUpgradingGame() == this) Profile::SetCurrentUpgradingGame(nullptr);
    Profile::Experience().OnAmountChanged.UnsubscribeAll(this);
}

void Game::HandleButtonClick() { _purchasePanel->Show(*this); }

void Game::Upgrade() {
    const auto next = UpgradeData();
    if (!next) throw std::logic_error("a game at High has no level to buy: " + Data().Title);
    // Asked as the purchase panel writes it.
    Profile::Experience().Take(Extensions::PriceTaken(Profile::Experience().Amount(), next->Price, Extensions::Shown::General));
    Profile::SetCurrentUpgradingGame(this);
    _timeLeft = TimeSpan::FromMinutes(next->Time);
    StartCountdown();
    Display();
}

void Game::StartTimer(TimeSpan time) {
    _timeLeft = time;
    StartCountdown();
}

void Game::TakeTime(TimeSpan time) {
    if (_timeLeft <= TimeSpan::Zero()) return;
    StopCountdown();
    _timeLeft = time > _timeLeft ? TimeSpan::Zero() : _timeLeft - time;
    StartCountdown();
    OnChanged.Raise();
    Display();
}

void Game::StartCountdown() {
    StopCountdown();
    _timer = StartTask(TimerTicking());
}

void Game::StopCountdown() {
    if (_timer != 0) StopTask(_timer);
    _timer = 0;
}

Engine::Task Game::TimerTicking() {
    for (;;) {
        // Ends at zero or below: a time that somehow went negative still completes.
        if (_timeLeft <= TimeSpan::Zero()) {
            _timeLeft = TimeSpan::Zero();
            IncreaseLevel();
            co_return;
        }
        co_await Engine::WaitForSeconds(1);
        _timeLeft = TimeSpan::FromSeconds(_timeLeft.TotalSeconds() - 1);
        OnChanged.Raise();
        Display();
    }
}

void Game::IncreaseLevel() {
    _level = Next(_level);
    Engine::Log::Write(LevelName(_level));
    if (Profile::CurrentUpgradingGame() == this) Profile::SetCurrentUpgradingGame(nullptr);
    OnChanged.Raise();
    Display();
}

void Game::CollectData() {
    StopCountdown();
    WriteData();
}

void Game::WriteData() {
    auto& games = Cloud::CloudStorage::Variables().Games;
    std::ptrdiff_t at = EntryIndex(games, Data().Title);
    if (at < 0) {
        games.push_back({Data().Title, Levels::None, TimeSpan::Zero()});
        at = static_cast<std::ptrdiff_t>(games.size()) - 1;
    }
    Cloud::GameData& entry = games[static_cast<size_t>(at)];
    entry.Level = _level;
    entry.LeftTime = Profile::CurrentUpgradingGame() == this ? _timeLeft : TimeSpan::Zero();
}

void Game::InitData() {
    StopCountdown();
    // The price on the card shows whether the experience covers it.
    Profile::Experience().OnAmountChanged.UnsubscribeAll(this);
    Profile::Experience().OnAmountChanged.Subscribe(this, [this] {
        if (Started()) Display();
    });
    const Levels levelBefore = _level;
    const TimeSpan timeBefore = _timeLeft;
    const auto& games = Cloud::CloudStorage::Variables().Games;
    const std::ptrdiff_t at = EntryIndex(games, Data().Title);
    _level = at >= 0 ? games[static_cast<size_t>(at)].Level : Levels::None;
    _timeLeft = at >= 0 ? games[static_cast<size_t>(at)].LeftTime : TimeSpan::Zero();
    // High is final: time stored beside it would raise the level past the last one.
    if (_level == Levels::High) _timeLeft = TimeSpan::Zero();

    bool upgrading = false;
    if (_timeLeft > TimeSpan::Zero()) {
        if (!AnEarlierGameUpgrades(*this, games, at)) _timeLeft -= GameManager::GetAbsenceTime();
        else _timeLeft = TimeSpan::Zero();  // another game holds the one upgrade slot: this one is done
        if (_timeLeft > TimeSpan::Zero()) {
            upgrading = true;
            Profile::SetCurrentUpgradingGame(this);
            StartCountdown();
        } else {
            _level = Next(_level);
        }
    }
    _timeLeft = upgrading ? _timeLeft : TimeSpan::Zero();
    if (!upgrading && Profile::CurrentUpgradingGame() == this) Profile::SetCurrentUpgradingGame(nullptr);
    Display();
    // What the card held changed (time away took time off, or completed the upgrade): whoever
    // follows the game (the purchase panel, open across the pause) sees it, as after a tick.
    if (_level != levelBefore || _timeLeft != timeBefore) OnChanged.Raise();
}

std::string Game::GetButtonText() const {
    if (_level == Levels::High) return "MAX";
    if (_timeLeft > TimeSpan::Zero()) return _timeLeft.ToString();
    return Extensions::ConvertValue(UpgradeData()->Price) + "XP";
}

void Game::Display() {
    _image->sprite = Data().Image;
    _titleText->text = Data().Title;
    _levelText->Object().SetActive(_level != Levels::None);
    if (_level != Levels::None) _levelText->text = LevelCaption(_level);
    _infoText->text = Extensions::GetGameInfoText(CurrentUpgradeData(), Data().BonusType);
    _button->SetText(GetButtonText());
    _button->SetInteractable(_level != Levels::High);
    // The card still opens the purchase panel; its price shows whether the experience covers it.
    _button->SetAffordable(_level == Levels::High || _timeLeft > TimeSpan::Zero() ||
                           Extensions::Covers(Profile::Experience().Amount(), UpgradeData()->Price, Extensions::Shown::General));
}

void Game::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["title"] = _data ? _data->Title : "";
    out["level"] = static_cast<int>(_level);
    out["timeLeft"] = _timeLeft.ToString();
    out["upgrading"] = Profile::CurrentUpgradingGame() == this;
}

}  // namespace Velmora::Games
