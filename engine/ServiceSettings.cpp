// Service settings from a file, the environment and the driver.
#include "engine/ServiceSettings.h"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/Log.h"
#include "engine/Printable.h"
#include "engine/UserDirs.h"

namespace Engine {
namespace {
struct SettingsState {
    std::map<std::string, std::string> values;
    Event<const std::string&> changed;
};
SettingsState& State() {
    static SettingsState s;
    return s;
}
}  // namespace

void ServiceSettings::Load(const std::string& dataDir) {
    auto& values = State().values;
    std::string text;
    const std::string path = dataDir + "/services.json";
    const ReadResult read = ReadFileBounded(path, text, kMaxFileBytes);
    if (!read.Ok() && read.status != ReadStatus::Missing)
        Log::Write("Service settings file " + path + " was ignored: it " + read.error);
    if (read.Ok()) {
        try {
            const auto j = nlohmann::json::parse(text);
            if (!j.is_object()) throw std::runtime_error("not an object");
            for (const auto& [k, v] : j.items()) {
                if (v.is_string()) values[k] = v.get<std::string>();
                else if (v.is_boolean()) values[k] = v.get<bool>() ? "true" : "false";
                else if (v.is_number()) values[k] = v.dump();
                else throw std::runtime_error("value of " + Printable(k, 80) + " is neither a string, a number nor a boolean");
            }
        } catch (const std::exception& e) {
            Log::Write("Service settings file " + path + " is damaged and was ignored: " + Printable(e.what()));
        }
    }
    if (const char* env = std::getenv("VELMORA_SET"); env && *env) {
        std::istringstream in(env);
        for (std::string item; std::getline(in, item, ',');) {
            const auto eq = item.find('=');
            if (eq != std::string::npos && eq > 0) values[item.substr(0, eq)] = item.substr(eq + 1);
        }
    }
}

std::string ServiceSettings::Get(const std::string& key, const std::string& fallback) {
    auto& values = State().values;
    auto it = values.find(key);
    return it == values.end() ? fallback : it->second;
}

bool ServiceSettings::GetBool(const std::string& key, bool fallback) {
    const std::string v = Get(key);
    if (v == "1" || v == "true" || v == "on" || v == "yes") return true;
    if (v == "0" || v == "false" || v == "off" || v == "no") return false;
    return fallback;
}

double ServiceSettings::GetNumber(const std::string& key, double fallback) {
    const std::string v = Get(key);
    if (v.empty()) return fallback;
    char* end = nullptr;
    const double d = std::strtod(v.c_str(), &end);
    return end && *end == '\0' ? d : fallback;
}

void ServiceSettings::Set(const std::string& key, const std::string& value) {
    State().values[key] = value;
    State().changed.Raise(key);
}

const std::map<std::string, std::string>& ServiceSettings::All() { return State().values; }
Event<const std::string&>& ServiceSettings::OnChanged() { return State().changed; }
void ServiceSettings::Reset() { State().values.clear(); State().changed.Clear(); }

}  // namespace Engine
