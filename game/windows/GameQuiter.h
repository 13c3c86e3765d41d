// Ends the game; the quit passes through every component's quit handling like any other quit.
#pragma once

namespace Velmora {

class GameQuiter {
public:
    static void QuitGame();
};

}  // namespace Velmora
