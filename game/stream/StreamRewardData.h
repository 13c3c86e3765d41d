// What a finished stream pays; the reward popup may double both figures before paying them.
#pragma once

namespace Velmora::Stream {

class StreamRewardData {
public:
    double Money = 0;
    double Experience = 0;
};

}  // namespace Velmora::Stream
