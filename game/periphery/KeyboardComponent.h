// The keyboard: its value is the viewers added for each correct verdict (its whole part is used).
#pragma once

#include "game/periphery/PeripheryComponent.h"

namespace Velmora::Periphery {

class KeyboardComponent : public PeripheryComponent {};

}  // namespace Velmora::Periphery
