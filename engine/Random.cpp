// xoshiro256** seeded through splitmix64: small, fast and the same everywhere.
#include "engine/Random.h"

namespace Engine {
namespace {
// Expands one 64-bit seed into four state words, which each draw then scrambles, so the same calls
// after the same Seed give the same results.
uint64_t SplitMix(uint64_t& x) {
    uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}
uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
}  // namespace

void Random::Seed(uint64_t seed) {
    // SplitMix advances seed through its reference, so each word comes from a different step.
    for (auto& s : _s) s = SplitMix(seed);
}

uint64_t Random::NextU64() {
    const uint64_t result = Rotl(_s[1] * 5, 7) * 9;
    const uint64_t t = _s[1] << 17;
    _s[2] ^= _s[0];
    _s[3] ^= _s[1];
    _s[1] ^= _s[2];
    _s[0] ^= _s[3];
    _s[2] ^= t;
    _s[3] = Rotl(_s[3], 45);
    return result;
}

float Random::Range(float min, float max) {
    // 24 random bits over 2^24 - 1 reach both 0 and 1 exactly.
    const float u = static_cast<float>(NextU64() >> 40) / 16777215.0f;
    const float v = min + (max - min) * u;
    // Rounding in the sum can land just past an end.
    if (v < min) return min;
    if (v > max) return max;
    return v;
}

int Random::Range(int min, int maxExclusive) {
    if (maxExclusive <= min) return min;
    // Widened first, since INT_MAX minus INT_MIN overflows an int.
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - min);
    // Rejection keeps the draw unbiased.
    const uint64_t limit = UINT64_MAX - UINT64_MAX % span;
    uint64_t x;
    // For 1 to 7, span is 6 and limit a multiple of 6, so each remainder is equally likely.
    do x = NextU64(); while (x >= limit);
    return static_cast<int>(min + static_cast<int64_t>(x % span));
}

}  // namespace Engine
