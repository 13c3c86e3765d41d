// The monitor: its value is the money per hour spent away from the game.
#pragma once

#include <string>

#include "game/ISave.h"
#include "game/periphery/PeripheryComponent.h"

namespace Velmora::Periphery {

class MonitorComponent : public PeripheryComponent, public ISave {
public:
    static constexpr const char* kType = "MonitorComponent";
    std::string GetInfoText() const override;
    void CollectData() override { WriteData(); }
    void WriteData() override;
    void InitData() override;
};

}  // namespace Velmora::Periphery
