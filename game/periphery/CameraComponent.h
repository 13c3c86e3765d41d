// The camera: its value is the seconds one unit of energy takes to recharge (rounded up where used).
#pragma once

#include "game/periphery/PeripheryComponent.h"

namespace Velmora::Periphery {

class CameraComponent : public PeripheryComponent {};

}  // namespace Velmora::Periphery
