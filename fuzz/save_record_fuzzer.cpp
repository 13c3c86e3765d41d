// libFuzzer target: bytes of a snapshot -> save record.
#include "fuzz/SaveRecordTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return Velmora::Fuzz::SaveRecordOneInput(data, size);
}
