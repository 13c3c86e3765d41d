// What the driver shows of the boost.
#include "game/boost/Boost.h"

#include <nlohmann/json.hpp>

namespace Velmora::BoostSystem {

void Boost::Dump(nlohmann::json& out) const {
    SceneComponent::Dump(out);
    out["value"] = _value;
    out["isWork"] = IsWork();
    if (_time) {
        out["duration"] = _time->Duration().ToString();
        out["current"] = _time->Current().ToString();
    }
}

}  // namespace Velmora::BoostSystem
