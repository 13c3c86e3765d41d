// A flat JSON object ({"key": value, ...}) read member by member, for the small settings files
// the player may edit by hand (prefs.json, services.json): one member the JSON library cannot
// hold (1e999, a broken literal) or of a kind the file does not take costs only that member.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

// The problem of a number the JSON library cannot hold (1e999).
inline constexpr std::string_view kNumberOutOfRange = "is a number out of range";
// The problem of a key the object gives more than once.
inline constexpr std::string_view kGivenTwice = "is given more than once";

struct FlatMember {
    std::string key;
    // A string, number, boolean or null; nullopt when the value cannot be used, and then problem
    // says why ("is a list", "is a number out of range", ...).
    std::optional<nlohmann::json> value;
    std::string problem;
};

struct FlatObject {
    bool ok = false;
    std::string error;                // when !ok: why the text is no object at all
    std::vector<FlatMember> members;  // in text order; a key given twice comes once, with kGivenTwice
};

// The text must be one JSON object whose keys are valid strings; the values are read one by one.
// Lists and objects are skipped without being read into memory, however deep they nest.
FlatObject ReadFlatObject(std::string_view text);

}  // namespace Engine
