// The engine's seedable random source (reproducible for a given seed on every platform).
#pragma once

#include <cstdint>

namespace Engine {

class Random {
public:
    explicit Random(uint64_t seed = 0x5eed) { Seed(seed); }
    void Seed(uint64_t seed);
    uint64_t NextU64();
    // Uniform in [min, max], both ends possible, in single precision.
    float Range(float min, float max);
    // Uniform whole number in [min, maxExclusive); min when the range is empty.
    int Range(int min, int maxExclusive);
    // Uniform in [0, 1].
    float Value() { return Range(0.0f, 1.0f); }

private:
    uint64_t _s[4];
};

}  // namespace Engine
