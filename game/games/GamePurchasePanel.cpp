// The game purchase panel: the next level's figures, the purchase, the running countdown, the advert.
#include "game/games/GamePurchasePanel.h"

#include <nlohmann/json.hpp>
#include <string>

#include "engine/Runtime.h"
#include "game/Extensions.h"
#include "game/Profile.h"
#include "game/games/Game.h"

namespace Velmora::Games {
void GamePurchasePanel::DeclareFields(Engine::Fields& f) {
    f.Ref("_image", _image).Required();
    f.Ref("_titleText", _titleText).Required();
    f.Ref("_infoText", _infoText).Required();
    f.Ref("_timeText", _timeText).Required();
    f.Ref("_levelText", _levelText).Required();
    f.Ref("_purchaseButton", _purchaseButton).Required();
    f.Ref("_adButton", _adButton).Required();
    f.Ref("_window", _window).Required();
    f.Operation("Purchase", [this] { Purchase(); });
    f.Operation("WatchAdvert", [this] { WatchAdvert(); });
}

void GamePurchasePanel::Start() {
    // The advertising wrapper lives in the loading scene and outlives it; a main scene started
    // on its own has none, and then the advert button stays without effect, as with no advert ready.
    _adMob = Find<AdMob::AdMob>(true);
    _window->OnClose.Subscribe(this, [this](Window&) { Detach(); });
}

void GamePurchasePanel::Purchase() {
    // A purchase acts only while the panel is open: a tap on the shrinking panel buys nothing.
    if (!_window->IsOppened() || !_game) return;
    _game->Upgrade();
    InjectGameInfo();
}

void GamePurchasePanel::WatchAdvert() {
    if (!_window->IsOppened() || !_adMob) return;
    // The game is read when the reward arrives: it is the one shown then.
    _adMob->TryShowRewardedAd([this] {
        if (Game* game = _game.Get()) game->TakeTime(Engine::TimeSpan::FromMinutes(AD_MINUTES));
    });
}

void GamePurchasePanel::Detach() {
    if (Game* game = _game.Get(); game && _listening) game->OnChanged.UnsubscribeAll(this);
    _listening = false;
}

void GamePurchasePanel::Show(Game& game) {
    Game* shown = Profile::CurrentUpgradingGame() ? Profile::CurrentUpgradingGame() : &game;
    // Showing again while open (a double click, another card) moves the one subscription over.
    Detach();
    _game = shown;
    shown->OnChanged.Subscribe(this, [this] { HandleGameChange(); });
    _listening = true;
    InjectGameInfo();
    if (!_window->IsOppened()) _window->Open();
}

void GamePurchasePanel::InjectGameInfo() {
    Game& game = *_game.Get();
    const auto next = game.UpgradeData();
    if (!next) {
        _purchaseButton->SetInteractable(false);
        return;
    }
    const double t = game.TimeLeft().TotalSeconds();
    _titleText->text = game.Data().Title;
    _purchaseButton->Object().SetActive(!(t > 0));
    const bool affordable = Extensions::Covers(Profile::Experience().Amount(), next->Price, Extensions::Shown::General);
    _purchaseButton->SetInteractable(affordable);
    _purchaseButton->SetAffordable(affordable);
    _purchaseButton->SetText(Extensions::FormatGeneral(next->Price) + "XP");
    _adButton->Object().SetActive(t > 0);
    _image->sprite = game.Data().Image;
    _levelText->text = Game::LevelCaption(static_cast<Levels>(Extensions::GetNextIndex(game.Level())));
    _infoText->text = Extensions::GetGameInfoText(*next, game.Data().BonusType);
    _timeText->text = Extensions::GetTimeSmartText(t > 0 ? game.TimeLeft() : Engine::TimeSpan::FromMinutes(next->Time), false);
}

void GamePurchasePanel::HandleGameChange() {
    Game& game = *_game.Get();
    if (game.TimeLeft() == Engine::TimeSpan::Zero() && Profile::CurrentUpgradingGame() == &game)
        Profile::SetCurrentUpgradingGame(nullptr);
    if (game.Level() == Levels::High) _window->Close();
    else InjectGameInfo();
}

void GamePurchasePanel::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    const Game* game = _game.Get();
    out["game"] = game ? game->Data().Title : "";
    out["listening"] = _listening;
}

}  // namespace Velmora::Games
