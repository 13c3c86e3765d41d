// The house's figure.
#include "game/house/House.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace Velmora::House {

double House::GetValue() const {
    // The list must hold every house bought; anything else is a fault of the data or the save.
    if (_index < 0 || static_cast<size_t>(_index) >= _houseDataList.size() || !_houseDataList[_index])
        throw std::out_of_range("no house at index " + std::to_string(_index));
    return _houseDataList[_index]->Value;
}

void House::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["index"] = _index;
    out["houses"] = _houseDataList.size();
    if (_index >= 0 && static_cast<size_t>(_index) < _houseDataList.size() && _houseDataList[_index])
        out["value"] = _houseDataList[_index]->Value;
}

}  // namespace Velmora::House
