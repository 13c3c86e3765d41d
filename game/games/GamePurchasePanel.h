// The window in which the next level of a game is bought and its running upgrade is watched.
#pragma once

#include "engine/Fields.h"
#include "engine/Scene.h"
#include "engine/Widgets.h"
#include "game/ButtonComponent.h"
#include "game/adverts/AdMob.h"
#include "game/windows/Window.h"

namespace Velmora::Games {

class Game;

// Sits on the object of the Window it opens and closes. While an upgrade runs it shows the
// upgrading game whatever card was clicked: that keeps upgrades to one at a time.
class GamePurchasePanel : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "GamePurchasePanel";
    static constexpr double AD_MINUTES = 30;

    Engine::Ref<Engine::Image> _image;
    Engine::Ref<Engine::Text> _titleText;
    Engine::Ref<Engine::Text> _infoText;
    Engine::Ref<Engine::Text> _timeText;
    Engine::Ref<Engine::Text> _levelText;
    Engine::Ref<ButtonComponent> _purchaseButton;
    Engine::Ref<ButtonComponent> _adButton;
    // The window this panel sits in (its own object's).
    Engine::Ref<Window> _window;

    void Show(Game& game);
    // The game shown last; null before the first Show or once that card is gone.
    Game* Shown() const { return _game.Get(); }

    void DeclareFields(Engine::Fields& f) override;
    void Start() override;
    void Dump(nlohmann::json& out) const override;

private:
    void InjectGameInfo();
    void HandleGameChange();
    void Detach();
    void Purchase();
    void WatchAdvert();

    Engine::Ref<Game> _game;
    Engine::Ref<AdMob::AdMob> _adMob;
    bool _listening = false;  // HandleGameChange is on _game's OnChanged
};

}  // namespace Velmora::Games
