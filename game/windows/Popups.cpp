// The quit question, the error window and the quitter.
#include "engine/Runtime.h"
#include "game/windows/ErrorWindow.h"
#include "game/windows/GameQuiter.h"
#include "game/windows/QuitGamePopup.h"

namespace Velmora {

void GameQuiter::QuitGame() { Engine::Runtime::Current().Quit(); }

void QuitGamePopup::Accept() { GameQuiter::QuitGame(); }

void QuitGamePopup::Cancel() { Close(); }

void ErrorWindow::OutputMessage(const std::string& message) {
    _text->text = message;
    Open();
}

void ErrorWindow::HandleClick() { Rt().Quit(); }

}  // namespace Velmora
