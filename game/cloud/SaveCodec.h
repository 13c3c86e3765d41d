// The whole chain between the save record and the bytes of the snapshot, in both directions,
// with a reader that checks every member of a stored text and names each problem it finds.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/cloud/CloudSavableVariables.h"
#include "game/cloud/CloudVariables.h"

namespace Velmora::Cloud {

// One reason why a stored text cannot become a record; Member is a path like "games[2].level",
// empty for the text as a whole.
struct SaveProblem {
    std::string Member;
    std::string Message;
    std::string ToString() const { return Member.empty() ? Message : Member + ": " + Message; }
};

// What the reader checks against the authored data; a negative count means "not known".
struct SaveLimits {
    int HouseCount = -1;
};

struct DecodeResult {
    std::optional<CloudVariables> Record;
    std::vector<SaveProblem> Problems;
    bool Ok() const { return Record.has_value(); }
};

class SaveCodec {
public:
    // Deeper nesting than the stored form can hold is refused before it is parsed.
    static constexpr int kMaxDepth = 8;

    static CloudSavableVariables ToSavable(const CloudVariables& record);
    // Throws std::runtime_error when a date text cannot be read.
    static CloudVariables FromSavable(const CloudSavableVariables& stored);

    static nlohmann::ordered_json ToJson(const CloudSavableVariables& stored);
    // The compact stored text of a record, and its UTF-8 bytes.
    static std::string ToText(const CloudVariables& record);
    static std::vector<uint8_t> Encode(const CloudVariables& record);

    // A record only when the text has every member with its type and a usable value.
    static DecodeResult Decode(std::string_view text, const SaveLimits& limits);
    static DecodeResult Decode(std::string_view text);  // with CloudStorage's limits
    static DecodeResult Decode(const std::vector<uint8_t>& bytes);

    // The stored form read from parsed JSON; every problem is appended to problems.
    static std::optional<CloudSavableVariables> ReadSavable(const nlohmann::ordered_json& json,
                                                            const SaveLimits& limits,
                                                            std::vector<SaveProblem>& problems);
};

}  // namespace Velmora::Cloud
