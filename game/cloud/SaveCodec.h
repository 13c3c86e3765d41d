// The whole chain between the save record and the bytes of the snapshot, in both directions,
// with a reader that checks every member of a stored text and names each problem it finds (its
// member and line, as every reader of the game's files does).
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/DataError.h"
#include "game/cloud/CloudSavableVariables.h"
#include "game/cloud/CloudVariables.h"

namespace Velmora::Cloud {

// Where a stored text came from, for the messages of its problems. Each problem is an
// Engine::DataError: "saved game NAME, line L, field games[2].level: ..." (no field for the text
// as a whole).
class SaveSource {
public:
    explicit SaveSource(std::string name = "record", std::string_view text = {})
        : _name(std::move(name)), _text(text) {}
    Engine::DataError Problem(const std::string& member, const std::string& message) const;

private:
    std::string _name;
    std::string_view _text;
    mutable std::optional<std::map<std::string, int>> _lines;  // found at the first problem
};

// What the reader checks against the authored data; a negative count means "not known".
struct SaveLimits {
    int HouseCount = -1;
};

struct DecodeResult {
    std::optional<CloudVariables> Record;
    std::vector<Engine::DataError> Problems;  // Field() is the member, Line() its line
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

    // A record only when the text has every member with its type and a usable value; name says
    // in the problems what the text is (a file's name).
    static DecodeResult Decode(std::string_view text, const SaveLimits& limits, const std::string& name = "record");
    static DecodeResult Decode(std::string_view text);  // with CloudStorage's limits
    static DecodeResult Decode(const std::vector<uint8_t>& bytes);

    // The stored form read from parsed JSON; every problem is appended to problems.
    static std::optional<CloudSavableVariables> ReadSavable(const nlohmann::ordered_json& json,
                                                            const SaveLimits& limits,
                                                            std::vector<Engine::DataError>& problems,
                                                            const SaveSource& source = SaveSource());
};

}  // namespace Velmora::Cloud
