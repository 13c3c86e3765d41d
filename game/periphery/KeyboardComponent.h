// The keyboard: its value is the viewers added for each correct verdict (its whole part is used).
#pragma once

#include <string>

#include "game/ISave.h"
#include "game/periphery/PeripheryComponent.h"

namespace Velmora::Periphery {

class KeyboardComponent : public PeripheryComponent, public ISave {
public:
    static constexpr const char* kType = "KeyboardComponent";
    std::string GetInfoText() const override;
    void CollectData() override { WriteData(); }
    void WriteData() override;
    void InitData() override;
};

}  // namespace Velmora::Periphery
