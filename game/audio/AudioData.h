// Sound assets: an effect with its loudness, and the music playlist.
#pragma once

#include <vector>

#include "engine/Widgets.h"

namespace Velmora::Audio {

struct AudioData {
    Engine::AudioClipRef Clip;
    float Volume = 1;
};

struct MusicPlaylist {
    std::vector<Engine::AudioClipRef> Clips;  // played in this order, then again from the first
};

}  // namespace Velmora::Audio
