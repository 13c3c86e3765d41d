// The quit question, the error window and the quitter.
#include "engine/Runtime.h"
#include "game/ErrorWindow.h"
#include "game/GameQuiter.h"
#include "game/QuitGamePopup.h"

namespace Velmora {

void GameQuiter::QuitGame() { Engine::Runtime::Current().Quit(); }

void QuitGamePopup::Accept() { GameQuiter::QuitGame(); }

void QuitGamePopup::Cancel() { Close(); }

void ErrorWindow::OutputMessage(const std::string& message) {
    if (_text) _text->text = message;
    Open();
}

void ErrorWindow::HandleClick() { Rt().Quit(); }

}  // namespace Velmora
