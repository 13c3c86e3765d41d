// The house the player lives in and the bonus it gives to every stream's money.
#pragma once

#include "engine/Fields.h"
#include <memory>
#include <vector>

#include "engine/Scene.h"
#include "game/house/HouseData.h"

namespace Velmora::House {

// Browsing, buying and saving build on these members.
class House : public Engine::SceneComponent {
public:
    // All houses in the order they are bought; the first is where a new player lives. Set in the scene.
    std::vector<std::shared_ptr<const HouseData>> _houseDataList;

    // The percentage the current house adds to a stream's money reward.
    double GetValue() const;

    void DeclareFields(Engine::Fields& f) override { f.Asset("_houseDataList", _houseDataList).Required(); }
    void Dump(nlohmann::json& out) const override;

protected:
    int _index = 0;  // the house the player lives in
};

}  // namespace Velmora::House
