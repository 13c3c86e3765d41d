// The fuzzing entry for bytes -> save record, shared by the libFuzzer target and the corpus
// replay test: whatever is accepted must write back to a text that reads to the same record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "game/cloud/SaveCodec.h"

namespace Velmora::Fuzz {

// Returns 0; aborts when the property does not hold.
inline int SaveRecordOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    const Cloud::DecodeResult first = Cloud::SaveCodec::Decode(bytes);
    if (!first.Ok()) {
        if (first.Problems.empty()) {
            std::fprintf(stderr, "refused without a problem\n");
            std::abort();
        }
        return 0;
    }
    const std::string text = Cloud::SaveCodec::ToText(*first.Record);
    const Cloud::DecodeResult second = Cloud::SaveCodec::Decode(text, Cloud::SaveLimits{});
    if (!second.Ok() || !(*second.Record == *first.Record) || Cloud::SaveCodec::ToText(*second.Record) != text) {
        std::fprintf(stderr, "accepted text does not read back to the same record: %s\n", text.c_str());
        std::abort();
    }
    return 0;
}

}  // namespace Velmora::Fuzz
