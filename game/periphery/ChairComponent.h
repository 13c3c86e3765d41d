// The chair: its value is the money per viewer in a stream's reward.
#pragma once

#include "game/periphery/PeripheryComponent.h"

namespace Velmora::Periphery {

class ChairComponent : public PeripheryComponent {};

}  // namespace Velmora::Periphery
