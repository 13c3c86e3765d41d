// Finds authored and generated asset files (data/) by their relative path.
//
// Roots are searched in order: those added with AddRoot (newest first), then $VELMORA_DATA, then
// the installed data beside the program (../share/velmora from its bin/ folder). Only where no
// installed data exists (a developer's build) do the build's generated assets and the source
// tree's data/ folder follow.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/Widgets.h"

namespace Engine {

class Assets {
public:
    static void AddRoot(const std::string& dir);
    // The folders searched, first first.
    static std::vector<std::string> Roots();
    // The full path of an existing asset, or nullopt. A sound named "x.wav" may be shipped
    // compressed as "x.ogg" (Ogg Vorbis) instead: where no root holds the WAV file, the Ogg file
    // beside where it would be is the asset.
    static std::optional<std::string> Resolve(const std::string& relative);
    // Like Resolve, but throws std::runtime_error naming the file when it is missing.
    static std::string Require(const std::string& relative);
    // A sound asset with its length read from the file (0 when the file is missing or neither a
    // PCM WAV nor an Ogg Vorbis file the readers understand).
    static AudioClipRef Clip(const std::string& relative);
    // Seconds of sound in a PCM WAV file, or nullopt if it cannot be read.
    static std::optional<double> WavSeconds(const std::string& path);
    // Seconds of sound in an Ogg Vorbis file (its last page's sample position over the rate in
    // its identification header), or nullopt if it cannot be read.
    static std::optional<double> OggSeconds(const std::string& path);
    static void Reset();
};

}  // namespace Engine
