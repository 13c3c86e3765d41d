// The quit question, the error window and the quitter.
#include "engine/Runtime.h"
#include "game/windows/ErrorWindow.h"
#include "game/windows/GameQuiter.h"
#include "game/windows/QuitGamePopup.h"

namespace Velmora {

void GameQuiter::QuitGame() { Engine::Runtime::Current().Quit(); }

// A tap while the popup shrinks away is not an answer any more.
void QuitGamePopup::Accept() {
    if (IsOppened()) GameQuiter::QuitGame();
}

void QuitGamePopup::Cancel() {
    if (IsOppened()) Close();
}

void ErrorWindow::OutputMessage(const std::string& message) {
    _text->text = message;
    Open();
}

void ErrorWindow::HandleClick() {
    if (IsOppened()) Rt().Quit();
}

}  // namespace Velmora
