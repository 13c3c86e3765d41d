// The camera: its value is the seconds one unit of energy takes to recharge (rounded up where used).
#pragma once

#include <string>

#include "game/ISave.h"
#include "game/periphery/PeripheryComponent.h"

namespace Velmora::Periphery {

class CameraComponent : public PeripheryComponent, public ISave {
public:
    static constexpr const char* kType = "CameraComponent";
    std::string GetInfoText() const override;
    void CollectData() override { WriteData(); }
    void WriteData() override;
    void InitData() override;
};

}  // namespace Velmora::Periphery
