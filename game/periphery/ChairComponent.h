// The chair: its value is the money per viewer in a stream's reward.
#pragma once

#include <string>

#include "game/ISave.h"
#include "game/periphery/PeripheryComponent.h"

namespace Velmora::Periphery {

class ChairComponent : public PeripheryComponent, public ISave {
public:
    static constexpr const char* kType = "ChairComponent";
    std::string GetInfoText() const override;
    void CollectData() override { WriteData(); }
    void WriteData() override;
    void InitData() override;
};

}  // namespace Velmora::Periphery
