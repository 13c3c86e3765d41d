// The stored form of the save record: conversions, compact JSON text and a checking reader.
#include "game/cloud/SaveCodec.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "engine/DataReader.h"
#include "engine/JsonScan.h"
#include "game/Extensions.h"
#include "game/cloud/CloudStorage.h"
#include "game/cloud/DateText.h"

namespace Velmora::Cloud {
namespace {
using Json = nlohmann::ordered_json;

// Turns a save record into the bytes of a snapshot and checks such bytes on the way back. Writing
// converts the record to its stored form, lays that out as JSON and dumps it as compact text.
// Decode runs the other way in stages: a nesting count, the parse, a scan for repeated keys, a
// check member by member, then the conversion to a record. The problems found gather in one list,
// and a record is returned only when that list is empty.
std::string TypeOf(const Json& v) {
    if (v.is_number_integer()) return "an integer";
    if (v.is_number_float()) return "a fractional number";
    if (v.is_string()) return "a string";
    if (v.is_object()) return "an object";
    if (v.is_array()) return "an array";
    if (v.is_boolean()) return "a boolean";
    return "null";
}

// An empty path stands for the root object. "level" under "games[2]" becomes "games[2].level", the
// form that SaveSource::Problem cuts back piece by piece.
std::string Join(const std::string& path, const char* name) { return path.empty() ? name : path + "." + name; }

// Reads members of one object, noting what is missing or of another type.
class Reader {
public:
    // Both arguments are kept by reference, so the list and the source must outlive the reader.
    Reader(std::vector<Engine::DataError>& problems, const SaveSource& source) : _problems(problems), _source(source) {}

    void Problem(const std::string& member, const std::string& message) { _problems.push_back(_source.Problem(member, message)); }

    // The pointer leads into the parsed tree and is null only after "missing" has been noted, so
    // callers add no second problem. A member written as null counts as present and fails the type
    // check of the caller instead.
    const Json* Member(const Json& object, const char* name, const std::string& path) {
        const auto it = object.find(name);
        if (it == object.end()) {
            Problem(Join(path, name), "missing");
            return nullptr;
        }
        return &*it;
    }

    // Gives 0 after noting a problem, so reading can go on to the next member. That 0 also passes
    // the later checks of counts, days and levels, which keeps one bad member from being reported
    // twice.
    int32_t Int(const Json& object, const char* name, const std::string& path = "") {
        const Json* v = Member(object, name, path);
        if (!v) return 0;
        if (v->is_number_integer()) {
            // The parser stores a number without a minus sign as unsigned. Read as int64_t,
            // 18446744073709551615 would turn into -1 and seem to fit, so unsigned values are
            // compared as unsigned.
            const bool fits = v->is_number_unsigned()
                                  ? v->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
                                  : v->get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                                        v->get<int64_t>() <= std::numeric_limits<int32_t>::max();
            if (fits) return static_cast<int32_t>(v->get<int64_t>());
            Problem(Join(path, name), "does not fit a 32-bit integer: " + v->dump());
            return 0;
        }
        // A number written with a fraction or exponent is a float to the parser, so 5.0 is refused
        // here although its value is whole.
        Problem(Join(path, name), "expected an integer, found " + TypeOf(*v));
        return 0;
    }

    // Integers are accepted as well as fractions, so 100 and 100.0 read the same.
    double Number(const Json& object, const char* name, const std::string& path = "") {
        const Json* v = Member(object, name, path);
        if (!v) return 0;
        if (!v->is_number()) {
            Problem(Join(path, name), "expected a number, found " + TypeOf(*v));
            return 0;
        }
        const double d = v->get<double>();
        // Json::parse itself refuses a number too large for a double. This check covers JSON built
        // in code and handed straight to ReadSavable.
        if (!std::isfinite(d)) {
            Problem(Join(path, name), "not a finite number");
            return 0;
        }
        return d;
    }

    std::string String(const Json& object, const char* name, const std::string& path = "") {
        const Json* v = Member(object, name, path);
        if (!v) return {};
        if (!v->is_string()) {
            Problem(Join(path, name), "expected a string, found " + TypeOf(*v));
            return {};
        }
        return v->get<std::string>();
    }

    std::string Date(const Json& object, const char* name, const std::string& path = "") {
        // String may already have reported the member as missing or mistyped and returned an empty
        // text. Comparing the size of the list keeps that text from being reported again as a bad
        // date.
        const size_t before = _problems.size();
        std::string text = String(object, name, path);
        if (_problems.size() == before && !ReadDateText(text))
            Problem(Join(path, name), "not a date text: \"" + text + "\"");
        return text;
    }

    // Null means missing or of another type, noted either way, so the caller just skips the
    // members inside.
    const Json* Object(const Json& object, const char* name, const std::string& path = "") {
        const Json* v = Member(object, name, path);
        if (v && !v->is_object()) {
            Problem(Join(path, name), "expected an object, found " + TypeOf(*v));
            return nullptr;
        }
        return v;
    }

private:
    std::vector<Engine::DataError>& _problems;
    const SaveSource& _source;
};

int LineAtByte(std::string_view text, std::size_t byte) {
    byte = std::min(byte, text.size());
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(byte), '\n'));
}

// The deepest nesting of objects and arrays, counted without parsing (strings are skipped).
int NestingDepth(std::string_view text, int limit) {
    // The result serves only for comparison with the limit: limit + 1 as soon as it is passed,
    // otherwise 0, whatever depth was reached. With a limit of 8 the ninth open bracket returns 9
    // and the rest is not scanned.
    int depth = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is skipped whatever it is. An escaped quote
            // therefore does not end the string, while a quote after an escaped backslash does.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit) return depth;
        } else if (c == '}' || c == ']') {
            // An unmatched closing bracket takes the count below zero. That does no harm to the
            // limit, because the parser stops at that same bracket.
            --depth;
        }
    }
    return 0;
}

// Drops the fraction towards zero: 59.9 seconds give 59 and -0.5 gives 0.
int32_t WholeSeconds(Engine::TimeSpan span) {
    const double s = std::trunc(span.TotalSeconds());
    // Beyond the 32-bit range (about 68 years) the count saturates instead of wrapping.
    if (s >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    // The range must be tested before the cast below, since converting a double that does not fit
    // an int32_t is undefined.
    if (s <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(s);
}

// Widening first keeps the product in 64 bits; multiplied in 32 bits, a long span would overflow.
Engine::TimeSpan Seconds(int32_t s) { return Engine::TimeSpan(static_cast<int64_t>(s) * Engine::TimeSpan::TicksPerSecond); }

// Decode has checked both dates with the same ReadDateText before it gets here, so the exception
// mainly concerns callers that pass their own stored form to FromSavable.
Engine::DateTime ParseDate(const std::string& text, const char* member) {
    if (auto d = ReadDateText(text)) return *d;
    throw std::runtime_error(std::string(member) + ": not a date text: \"" + text + "\"");
}
}  // namespace

// ------------------------------------------------------------------ the two conversions

CloudSavableVariables CloudStorage::ConvertData(const CloudVariables& data) {
    CloudSavableVariables s;
    s.saveTime = WriteDateText(data.SaveTime);
    s.monitor = data.Monitor;
    s.camera = data.Camera;
    s.chair = data.Chair;
    s.keyboard = data.Keyboard;
    s.money = data.Money;
    s.experience = data.Experience;
    s.battery = data.Battery;
    s.batteryLeftTimeTotalSeconds = WholeSeconds(data.BatteryLeftTime);
    s.houseIndex = data.HouseIndex;
    s.games.reserve(data.Games.size());
    for (const GameData& g : data.Games)
        s.games.push_back({g.Title, static_cast<int32_t>(g.Level), WholeSeconds(g.LeftTime)});
    s.dailyBonus = {data.DailyBonus.Day, WriteDateText(data.DailyBonus.Point)};
    s.boost.value = data.Boost.Value;
    // Without a boost time the two second counts keep the defaults of the stored form.
    if (data.Boost.Time) {
        s.boost.durationTimeTotalSeconds = WholeSeconds(data.Boost.Time->Duration());
        s.boost.currentTimeTotalSeconds = WholeSeconds(data.Boost.Time->Current());
    }
    return s;
}

CloudVariables CloudStorage::ConvertData(const CloudSavableVariables& data) {
    CloudVariables r;
    r.SaveTime = ParseDate(data.saveTime, "saveTime");
    r.Monitor = data.monitor;
    r.Camera = data.camera;
    r.Chair = data.chair;
    r.Keyboard = data.keyboard;
    r.Money = data.money;
    r.Experience = data.experience;
    r.Battery = data.battery;
    r.BatteryLeftTime = Seconds(data.batteryLeftTimeTotalSeconds);
    r.HouseIndex = data.houseIndex;
    // Drops whatever games a new CloudVariables starts with, so that the list holds just the
    // stored ones.
    r.Games.clear();
    r.Games.reserve(data.games.size());
    // The cast to the enum checks nothing. The range 0 to 3 is enforced in ReadSavable, so a
    // stored form built elsewhere must keep to it.
    for (const GameSavableData& g : data.games)
        r.Games.push_back({g.title, static_cast<Games::Levels>(g.level), Seconds(g.leftTimeTotalSeconds)});
    r.DailyBonus = DailyBonusData{};
    r.DailyBonus.Day = data.dailyBonus.currentDay;
    r.DailyBonus.Point = ParseDate(data.dailyBonus.pointTime, "dailyBonus.pointTime");
    r.Boost = BoostData{};
    r.Boost.Value = data.boost.value;
    // The optional needs its Time before SetCurrent can be called through it. It is filled
    // whatever the counts are, so a record saved without a boost time comes back with one.
    r.Boost.Time = Time(Seconds(data.boost.durationTimeTotalSeconds));
    r.Boost.Time->SetCurrent(Seconds(data.boost.currentTimeTotalSeconds));
    return r;
}

// ------------------------------------------------------------------ the codec

Engine::DataError SaveSource::Problem(const std::string& member, const std::string& message) const {
    // The text is scanned for line numbers only once a problem turns up, and the map is kept for
    // later ones. _text is a view, so the text must still exist at that moment.
    if (!_lines) _lines = Engine::ValueLines(_text);
    // A member that is missing is on the line of the object that should hold it.
    int line = 0;
    // Looks up the member, then each enclosing path. If "games[2].level" has no line, "games[2]"
    // is tried, then "games", then the empty path of the root; if that is not found either, the
    // line stays 0.
    for (std::string m = member;;) {
        if (const auto it = _lines->find(m); it != _lines->end()) {
            line = it->second;
            break;
        }
        if (m.empty()) break;
        const size_t cut = m.find_last_of(".[");
        m = cut == std::string::npos ? "" : m.substr(0, cut);
    }
    return Engine::DataError(_name, member, message, "", "saved game", "", line);
}

CloudSavableVariables SaveCodec::ToSavable(const CloudVariables& record) { return CloudStorage::ConvertData(record); }

CloudVariables SaveCodec::FromSavable(const CloudSavableVariables& stored) { return CloudStorage::ConvertData(stored); }

// An ordered_json keeps its keys in the order they are added, so the order of these statements is
// the order in the stored text. The key names must match those in ReadSavable, which reports a
// member it cannot find as missing.
nlohmann::ordered_json SaveCodec::ToJson(const CloudSavableVariables& s) {
    Json games = Json::array();
    for (const GameSavableData& g : s.games) {
        Json e = Json::object();
        e["title"] = g.title;
        e["level"] = g.level;
        e["leftTimeTotalSeconds"] = g.leftTimeTotalSeconds;
        games.push_back(std::move(e));
    }
    Json daily = Json::object();
    daily["currentDay"] = s.dailyBonus.currentDay;
    daily["pointTime"] = s.dailyBonus.pointTime;
    Json boost = Json::object();
    boost["value"] = s.boost.value;
    boost["durationTimeTotalSeconds"] = s.boost.durationTimeTotalSeconds;
    boost["currentTimeTotalSeconds"] = s.boost.currentTimeTotalSeconds;

    Json j = Json::object();
    j["saveTime"] = s.saveTime;
    j["monitor"] = s.monitor;
    j["keyboard"] = s.keyboard;
    j["camera"] = s.camera;
    j["chair"] = s.chair;
    j["houseIndex"] = s.houseIndex;
    j["dailyBonus"] = std::move(daily);
    j["boost"] = std::move(boost);
    j["games"] = std::move(games);
    j["batteryLeftTimeTotalSeconds"] = s.batteryLeftTimeTotalSeconds;
    j["money"] = s.money;
    j["experience"] = s.experience;
    j["battery"] = s.battery;
    return j;
}

// In the dump call, -1 puts the whole text on one line and false keeps letters beyond ASCII as
// UTF-8 instead of escaping them.
std::string SaveCodec::ToText(const CloudVariables& record) {
    // A title that is not UTF-8 (it can only come from code, never from a read text) is written
    // with replacement characters rather than failing the save.
    return ToJson(ToSavable(record)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::vector<uint8_t> SaveCodec::Encode(const CloudVariables& record) { return Extensions::StringToBytes(ToText(record)); }

std::optional<CloudSavableVariables> SaveCodec::ReadSavable(const Json& j, const SaveLimits& limits,
                                                            std::vector<Engine::DataError>& problems,
                                                            const SaveSource& source) {
    // The list may already hold entries, such as the repeated keys Decode found. Success is judged
    // by whether it grew here, not by whether it is empty.
    const size_t before = problems.size();
    Reader r(problems, source);
    // Nothing can be looked up in another type, so this is the one problem that ends the reading
    // early. The others are gathered, and a single pass reports them together.
    if (!j.is_object()) {
        r.Problem("", "expected a JSON object, found " + TypeOf(j));
        return std::nullopt;
    }
    CloudSavableVariables s;
    s.saveTime = r.Date(j, "saveTime");
    s.monitor = r.Int(j, "monitor");
    s.keyboard = r.Int(j, "keyboard");
    s.camera = r.Int(j, "camera");
    s.chair = r.Int(j, "chair");
    const std::pair<const char*, int32_t> counts[] = {
        {"monitor", s.monitor}, {"keyboard", s.keyboard}, {"camera", s.camera}, {"chair", s.chair}};
    for (const auto& [name, value] : counts)
        if (value < 0) r.Problem(name, "negative count " + std::to_string(value));
    s.houseIndex = r.Int(j, "houseIndex");
    // A negative HouseCount switches off the upper check alone. With 5 houses, indexes 0 to 4 pass
    // and 5 is refused.
    if (s.houseIndex < 0) r.Problem("houseIndex", "negative index " + std::to_string(s.houseIndex));
    else if (limits.HouseCount >= 0 && s.houseIndex >= limits.HouseCount)
        r.Problem("houseIndex", std::to_string(s.houseIndex) + " is beyond the " + std::to_string(limits.HouseCount) + " houses");

    if (const Json* daily = r.Object(j, "dailyBonus")) {
        s.dailyBonus.currentDay = r.Int(*daily, "currentDay", "dailyBonus");
        // Day 0 is accepted here although the reward cycle runs from 1 to 7; DailyBonus::InitData
        // restarts the cycle when it meets it.
        if (s.dailyBonus.currentDay < 0 || s.dailyBonus.currentDay > 7)
            r.Problem("dailyBonus.currentDay", std::to_string(s.dailyBonus.currentDay) + " is not a day (0 to 7)");
        s.dailyBonus.pointTime = r.Date(*daily, "pointTime", "dailyBonus");
    }
    if (const Json* boost = r.Object(j, "boost")) {
        s.boost.value = r.Number(*boost, "value", "boost");
        s.boost.durationTimeTotalSeconds = r.Int(*boost, "durationTimeTotalSeconds", "boost");
        s.boost.currentTimeTotalSeconds = r.Int(*boost, "currentTimeTotalSeconds", "boost");
        // The time a boost has run only grows (an absence never counts backwards for it); less
        // than none would make the boost last longer than it was bought for.
        if (s.boost.currentTimeTotalSeconds < 0)
            r.Problem("boost.currentTimeTotalSeconds", "negative elapsed time " + std::to_string(s.boost.currentTimeTotalSeconds));
    }
    // Read with Member, since Object would refuse an array.
    if (const Json* games = r.Member(j, "games", "")) {
        if (!games->is_array()) {
            r.Problem("games", "expected an array, found " + TypeOf(*games));
        } else {
            s.games.reserve(games->size());
            for (size_t i = 0; i < games->size(); ++i) {
                const std::string path = "games[" + std::to_string(i) + "]";
                const Json& e = (*games)[i];
                // A bad entry is skipped while the following ones are still checked. The shortened
                // list cannot reach a caller, because the noted problem makes the result empty.
                if (!e.is_object()) {
                    r.Problem(path, "expected an object, found " + TypeOf(e));
                    continue;
                }
                GameSavableData g;
                g.title = r.String(e, "title", path);
                g.level = r.Int(e, "level", path);
                if (g.level < 0 || g.level > 3) r.Problem(path + ".level", std::to_string(g.level) + " is not a level (0 to 3)");
                g.leftTimeTotalSeconds = r.Int(e, "leftTimeTotalSeconds", path);
                s.games.push_back(std::move(g));
            }
        }
    }
    s.batteryLeftTimeTotalSeconds = r.Int(j, "batteryLeftTimeTotalSeconds");
    s.money = r.Number(j, "money");
    s.experience = r.Number(j, "experience");
    const size_t beforeBattery = problems.size();
    s.battery = r.Number(j, "battery");
    // Both ends pass. The value is printed through Json because std::to_string keeps six decimals
    // and would show 5.0000001 as 5.000000, which looks like a valid value.
    if (problems.size() == beforeBattery && (s.battery < 0 || s.battery > 5))
        r.Problem("battery", Json(s.battery).dump() + " is outside the battery (0 to 5)");
    if (problems.size() != before) return std::nullopt;
    return s;
}

DecodeResult SaveCodec::Decode(std::string_view text, const SaveLimits& limits, const std::string& name) {
    DecodeResult result;
    // Keeps a view of the text for finding lines, so it is used only within this call.
    const SaveSource source(name, text);
    if (NestingDepth(text, kMaxDepth) > kMaxDepth) {
        // This source is made without the text, so the search for a line does not go through the
        // deep nesting that was just refused.
        result.Problems.push_back(SaveSource(name).Problem("", "nested deeper than a saved game can be"));
        return result;
    }
    Json j;
    try {
        j = Json::parse(text);
    } catch (const Json::parse_error& e) {
        // The parser counts bytes from 1 and LineAtByte from 0, hence the subtraction; a position
        // of 0 is left alone so that it does not wrap around.
        result.Problems.emplace_back(name, "", std::string("not JSON text: ") + e.what(), "", "saved game", "",
                                     LineAtByte(text, e.byte > 0 ? e.byte - 1 : 0));
        return result;
    } catch (const Json::exception& e) {
        // Other exceptions, such as the one for a number like 1e999, carry no byte position, so
        // this problem names the text as a whole. The handler has to follow the one for
        // parse_error, which derives from the same base.
        result.Problems.push_back(SaveSource(name).Problem("", std::string("not JSON text: ") + e.what()));
        return result;
    }
    // A key given twice would be read silently as its last value.
    for (const auto& path : Engine::ScanJson(text).duplicateKeys)
        result.Problems.push_back(source.Problem(path, "given more than once (the last one would silently win)"));
    // Runs even after repeated keys were found, so that their problems and those of the members
    // are reported together.
    auto stored = ReadSavable(j, limits, result.Problems, source);
    // The members can all be valid while a key was repeated, so the list is tested as well as the
    // result.
    if (!stored || !result.Problems.empty()) return result;
    try {
        result.Record = FromSavable(*stored);
    } catch (const std::exception& e) {
        result.Problems.push_back(SaveSource(name).Problem("", e.what()));
    }
    return result;
}

DecodeResult SaveCodec::Decode(std::string_view text) { return Decode(text, CloudStorage::Limits()); }

// The string made from the bytes lasts until the whole return expression is done, so the view
// Decode takes of it holds for the entire call.
DecodeResult SaveCodec::Decode(const std::vector<uint8_t>& bytes) { return Decode(Extensions::BytesToString(bytes)); }

}  // namespace Velmora::Cloud
