// Service settings from a file, the environment and the driver.
#include "engine/ServiceSettings.h"

#include <cctype>
#include "engine/Compat.h"  // <charconv>, floating-point from_chars
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "engine/FlatJson.h"
#include "engine/Log.h"
#include "engine/Printable.h"
#include "engine/UserDirs.h"
#include "engine/StaticResets.h"

namespace Engine {
namespace {
// Holds the program's service settings as text in one shared map, and admits a value only if a
// table of known keys accepts it. Load fills the map from a file and then from the environment, so
// the environment wins where both name a key; Set changes single values later, and a Load after it
// can overwrite them. Both go through Check, but Load logs and skips what does not fit, while Set
// throws. Only Set raises the changed event. The getters convert the text at each read and give
// the caller's fallback for a key that is not set.
struct SettingsState {
    ServiceSettings::Values values;
    Event<const std::string&> changed;
};
// Built on first use, so it is ready even for code that runs during static initialization.
SettingsState& State() {
    static SettingsState s;
    return s;
}

// These are the same eight words GetBool understands, and case matters: "True" does not fit. A
// word added only here would be accepted and then read as the fallback.
bool IsFlag(const std::string& v) {
    for (const char* f : {"1", "true", "on", "yes", "0", "false", "off", "no"})
        if (v == f) return true;
    return false;
}

std::optional<double> NumberOf(const std::string& v) {
    double d = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
    // The whole text must be one finite number: "2.5" and "1e3" pass, while "5s" stops before the
    // end and "inf" parses but is not finite.
    if (v.empty() || ec != std::errc() || end != v.data() + v.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

// A saved-games request status: a name, its number, or a plain success / failure.
bool IsStatus(const std::string& v) {
    for (const char* s : {"ok", "Success", "fail", "true", "TimeoutError", "InternalError", "AuthenticationError",
                          "BadInputError", "1", "-1", "-2", "-3", "-4"})
        if (v == s) return true;
    return false;
}

struct Spec {
    std::string values;  // for the message and Keys()
    std::function<bool(const std::string&)> fits;
};

// With min 1 and whole set, "3" and "3.0" fit, "0" is too small and "2.5" differs from its floor.
std::function<bool(const std::string&)> AtLeast(double min, bool whole = false) {
    return [min, whole](const std::string& v) {
        const auto d = NumberOf(v);
        return d && *d >= min && (!whole || *d == std::floor(*d));
    };
}

// A duration: bounded above too, so that no setting can make a request, an advert or a quit
// wait for hours.
Spec Duration(const char* unit, double min, double max) {
    // Stream output keeps the limits short in the message: 0.05 and 60, where std::to_string would
    // write 60.000000.
    auto text = [](double d) {
        std::ostringstream out;
        out << d;
        return out.str();
    };
    return {std::string(unit) + " from " + text(min) + " to " + text(max), [min, max](const std::string& v) {
                const auto d = NumberOf(v);
                return d && *d >= min && *d <= max;
            }};
}

// Check, Keys and Set all rest on this table, so a new setting needs its entry here before any
// source can give it. The limits of a duration are themselves allowed.
const std::map<std::string, Spec>& Specs() {
    static const std::map<std::string, Spec> specs = {
        {"adverts.load_seconds", Duration("seconds", 0, 60)},
        {"adverts.countdown_seconds", Duration("seconds", 0, 60)},
        {"adverts.load_fails", {"on|off", IsFlag}},
        {"adverts.closed_early", {"on|off", IsFlag}},
        {"notifications.backend", {"auto|log", [](const std::string& v) { return v == "auto" || v == "log"; }}},
        {"notifications.headless_helper", {"on|off", IsFlag}},
        {"cloud.server", {"an http or https address", [](const std::string& v) {
             // Searching backwards from position 0 can match only at the very start, so this is a
             // prefix test.
             return v.rfind("http://", 0) == 0 || v.rfind("https://", 0) == 0;
         }}},
        {"cloud.timeout_ms", Duration("milliseconds", 100, 60000)},
        {"cloud.ca_file", {"a certificate file path", [](const std::string& v) { return !v.empty() && v[0] == '/'; }}},
        {"cloud.quit_wait_ms", Duration("milliseconds", 0, 60000)},
        {"cloud.allow_http", {"on|off", IsFlag}},
        {"notifications.answer_ms", Duration("milliseconds", 50, 10000)},
        {"notifications.poll_seconds", Duration("seconds", 0.05, 60)},
        {"savedgames.network", {"on|off", IsFlag}},
        {"savedgames.signin", {"on|off", IsFlag}},
        {"savedgames.open_status", {"a status name or number, ok or fail", IsStatus}},
        {"savedgames.read_status", {"a status name or number, ok or fail", IsStatus}},
        {"savedgames.commit", {"a status name or number, ok or fail", IsStatus}},
        {"savedgames.latency_ms", Duration("milliseconds", 0, 10000)},
        {"savedgames.player", {"1 to 64 letters, digits, _ - .", [](const std::string& v) {
             if (v.empty() || v.size() > 64) return false;
             // The cast matters because isalnum is undefined for negative values, which a plain
             // char can hold for bytes above 127.
             for (char c : v)
                 if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') return false;
             return true;
         }}},
        {"savedgames.keep_versions", {"a whole number >= 1", AtLeast(1, true)}},
    };
    return specs;
}
}  // namespace

std::string ServiceSettings::Check(const std::string& key, const std::string& value) {
    const auto& specs = Specs();
    auto it = specs.find(key);
    if (it == specs.end()) return "unknown setting: " + key;
    if (!it->second.fits(value)) return "bad value for " + key + ": " + value + " (takes " + it->second.values + ")";
    return {};
}

const std::map<std::string, std::string>& ServiceSettings::Keys() {
    static const std::map<std::string, std::string> keys = [] {
        std::map<std::string, std::string> k;
        for (const auto& [key, spec] : Specs()) k[key] = spec.values;
        return k;
    }();
    return keys;
}

// Earlier values are not cleared first: a key that neither source names keeps what it had.
void ServiceSettings::Load(const std::string& dataDir) {
    auto& values = State().values;
    // A value that does not fit its key is left out and reported, like a damaged file.
    auto put = [&values](const std::string& where, const std::string& key, const std::string& value) {
        if (const std::string why = Check(key, value); !why.empty()) Log::Write("Service setting in " + where + " ignored: " + why);
        else values[key] = value;
    };
    std::string text;
    const std::string path = dataDir + "/services.json";
    const ReadResult read = ReadFileBounded(path, text, kMaxFileBytes);
    // Having no settings file is normal and stays silent; any other failure to read it is logged,
    // and the environment is still taken.
    if (!read.Ok() && read.status != ReadStatus::Missing)
        Log::Write("Service settings file " + path + " was ignored: it " + read.error);
    if (read.Ok()) {
        const FlatObject file = ReadFlatObject(text);
        if (!file.ok) Log::Write("Service settings file " + path + " is damaged and was ignored: " + file.error);
        // A value of a kind the file does not take costs only its own key.
        for (const FlatMember& m : file.members) {
            // Null when the member carries no usable value; such a member falls through to the two
            // log messages below.
            const nlohmann::json* v = m.value ? &*m.value : nullptr;
            if (v && v->is_string()) put(path, m.key, v->get<std::string>());
            else if (v && v->is_boolean()) put(path, m.key, v->get<bool>() ? "true" : "false");
            else if (v && v->is_number()) put(path, m.key, v->dump());
            else if (m.problem == kGivenTwice)
                Log::Write("Service setting in " + path + " ignored: " + Printable(m.key, 80) + " " + m.problem);
            else
                Log::Write("Service setting in " + path + " ignored: the value of " + Printable(m.key, 80) +
                           (m.problem.empty() ? " is null" : " " + m.problem) +
                           ", neither a string, a number nor a boolean");
        }
    }
    // Read after the file, so its entries overwrite those of the same key. The form is
    // key=value,key=value, and as every comma separates items, a value cannot contain one.
    if (const char* env = std::getenv("VELMORA_SET"); env && *env) {
        std::istringstream in(env);
        for (std::string item; std::getline(in, item, ',');) {
            const auto eq = item.find('=');
            // Only the first equals sign splits, so "a=b=c" is key a with value "b=c". An item
            // starting with the sign has no key and is logged. An empty value is refused by the
            // check here, whereas Set takes it as a return to the default.
            if (eq != std::string::npos && eq > 0) put("VELMORA_SET", item.substr(0, eq), item.substr(eq + 1));
            else if (!item.empty()) Log::Write("Service setting in VELMORA_SET ignored: not key=value: " + item);
        }
    }
}

namespace {
// No copy of the key or the value: the game asks some settings every frame (the network's).
const std::string* Find(std::string_view key) {
    auto& values = State().values;
    auto it = values.find(key);
    // Points at the stored text itself, so use it before the settings next change.
    return it == values.end() ? nullptr : &it->second;
}
}  // namespace

std::string ServiceSettings::Get(std::string_view key, const std::string& fallback) {
    const std::string* v = Find(key);
    return v ? *v : fallback;
}

// Text that is neither a yes word nor a no word, such as "auto", gives the fallback rather than
// false.
bool ServiceSettings::GetBool(std::string_view key, bool fallback) {
    const std::string* found = Find(key);
    if (!found) return fallback;
    const std::string& v = *found;
    if (v == "1" || v == "true" || v == "on" || v == "yes") return true;
    if (v == "0" || v == "false" || v == "off" || v == "no") return false;
    return fallback;
}

double ServiceSettings::GetNumber(std::string_view key, double fallback) {
    const std::string v = Get(key);
    if (v.empty()) return fallback;
    char* end = nullptr;
    const double d = std::strtod(v.c_str(), &end);
    // Accepted only if the conversion used up all the text: "250" gives 250, "12ms" gives the
    // fallback.
    return end && *end == '\0' ? d : fallback;
}

void ServiceSettings::Set(const std::string& key, const std::string& value) {
    // Only a known key can be reset this way; an unknown one goes on to Check and throws, even
    // with an empty value.
    if (value.empty() && Specs().count(key)) {
        // An empty value takes the setting back to its default.
        State().values.erase(key);
        State().changed.Raise(key);
        return;
    }
    // Thrown before the map is touched, so a refused value leaves the old one in force and no
    // listener hears of it.
    if (const std::string why = Check(key, value); !why.empty()) throw std::invalid_argument(why);
    State().values[key] = value;
    // Raised after the map is updated, so listeners that read the key see the new value. It is
    // raised even when the value is the same as before.
    State().changed.Raise(key);
}

// A reference to the live map, not a snapshot: later changes show through it.
const ServiceSettings::Values& ServiceSettings::All() { return State().values; }
Event<const std::string&>& ServiceSettings::OnChanged() { return State().changed; }
// The values go without the changed event being raised for them.
void ServiceSettings::Reset() { State().values.clear(); State().changed.Clear(); }

namespace {
const Engine::StaticResets::Registration kStaticReset{"Engine::ServiceSettings", &ServiceSettings::Reset};
}  // namespace

}  // namespace Engine
