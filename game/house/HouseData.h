// The authored record of one house.
#pragma once

#include <string>

namespace Velmora::House {

struct HouseData {
    std::string Sprite;  // picture under data/, backdrop and preview
    double Price = 0;    // money
    double Value = 0;    // percent added to a stream's money reward
};

}  // namespace Velmora::House
