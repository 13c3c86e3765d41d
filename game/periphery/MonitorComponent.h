// The monitor: its value is the money per hour spent away from the game.
#pragma once

#include "game/periphery/PeripheryComponent.h"

namespace Velmora::Periphery {

class MonitorComponent : public PeripheryComponent {};

}  // namespace Velmora::Periphery
