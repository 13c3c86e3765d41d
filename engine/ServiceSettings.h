// Settings of the outside services, mostly their fault paths (network unreachable, sign-in
// refused, advert fails to load, ...), so that players, tests and scripts can reach them.
//
// Keys are "service.name" strings with string values. They come from the file services.json in
// the data directory (a flat JSON object of strings, numbers or booleans), then from the
// environment variable VELMORA_SET ("key=value,key=value"), then from Set (the driver's
// `set KEY VALUE`). Later sources win.
//
// The keys are known here, each with the values it takes (Keys()): Set refuses an unknown key or a
// malformed value with std::invalid_argument, and Load leaves such an entry out with a log line,
// so a mistyped fault setting never passes silently as "not set". A new setting adds its line
// to the table in ServiceSettings.cpp.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Event.h"

namespace Engine {

class ServiceSettings {
public:
    // services.json holds a few dozen settings; a larger file (or one that is no regular file) is ignored.
    static constexpr size_t kMaxFileBytes = 64 * 1024;
    // Reads services.json (a damaged file is reported in the log and ignored) and VELMORA_SET.
    static void Load(const std::string& dataDir);
    static std::string Get(std::string_view key, const std::string& fallback = "");
    static bool GetBool(std::string_view key, bool fallback = false);
    static double GetNumber(std::string_view key, double fallback);
    // Throws std::invalid_argument (with Check's message) for an unknown key or a malformed value.
    // An empty value takes a known key back to its default.
    static void Set(const std::string& key, const std::string& value);
    // Why a key and value would be refused, or empty when they are fine.
    static std::string Check(const std::string& key, const std::string& value);
    // Every known key with a short description of its values ("on|off", "seconds >= 0", ...).
    static const std::map<std::string, std::string>& Keys();
    using Values = std::map<std::string, std::string, std::less<>>;
    static const Values& All();
    // Raised with the key after every Set.
    static Event<const std::string&>& OnChanged();
    static void Reset();
};

}  // namespace Engine
