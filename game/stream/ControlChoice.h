// The result of one viewer message.
#pragma once

#include <cstdint>

namespace Velmora::Stream {

enum class ControlChoice : int32_t {
    Correct = 0,  // the verdict matched the message
    Failed = 1,   // it did not
    Ignore = 2,   // the message's time ran out without a verdict
};

}  // namespace Velmora::Stream
