// Settings of the outside services, mostly their fault paths (network unreachable, sign-in
// refused, advert fails to load, ...), so that players, tests and scripts can reach them.
//
// Keys are "service.name" strings with string values. They come from the file services.json in
// the data directory (a flat JSON object of strings, numbers or booleans), then from the
// environment variable VELMORA_SET ("key=value,key=value"), then from Set (the driver's
// `set KEY VALUE`). Later sources win.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "engine/Event.h"

namespace Engine {

class ServiceSettings {
public:
    // services.json holds a few dozen settings; a larger file (or one that is no regular file) is ignored.
    static constexpr size_t kMaxFileBytes = 64 * 1024;
    // Reads services.json (a damaged file is reported in the log and ignored) and VELMORA_SET.
    static void Load(const std::string& dataDir);
    static std::string Get(const std::string& key, const std::string& fallback = "");
    static bool GetBool(const std::string& key, bool fallback = false);
    static double GetNumber(const std::string& key, double fallback);
    static void Set(const std::string& key, const std::string& value);
    static const std::map<std::string, std::string>& All();
    // Raised with the key after every Set.
    static Event<const std::string&>& OnChanged();
    static void Reset();
};

}  // namespace Engine
