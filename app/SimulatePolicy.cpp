// Reading and checking a simulated player's policy.
#include "app/SimulatePolicy.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/SimulatePlaces.h"
#include "engine/DataReader.h"
#include "engine/Time.h"
#include "engine/UserDirs.h"

namespace Velmora::App::Simulation {
namespace {
using Json = nlohmann::json;

// What "priority" takes: the pieces of periphery (in the order the player weighs them) and "house".
bool Buyable(const std::string& what) {
    // The house is no piece of periphery, so it is accepted before the search. Matching is exact,
    // letter case included.
    if (what == "house") return true;
    for (const PieceOrder& piece : kPieceOrder)
        if (what == piece.key) return true;
    return false;
}
// Each key brings its own ", ", and the last two characters are cut before the house is added. The
// table must hold at least one piece, or the subtraction would wrap below zero.
std::string BuyableText() {
    std::string text;
    for (const PieceOrder& piece : kPieceOrder) text += std::string(piece.key) + ", ";
    text.resize(text.size() - 2);
    return text + " and house";
}

// These readers test the type first, so a wrong one ends in a PolicyError that FromJsonText can
// locate; the JSON library's own exception would pass its handlers by. The key serves only the
// message.
double NumberAt(const Json& j, const char* key) {
    if (!j.is_number()) throw PolicyError(std::string("\"") + key + "\" must be a number, not " + j.dump());
    return j.get<double>();
}
bool BoolAt(const Json& j, const char* key) {
    if (!j.is_boolean()) throw PolicyError(std::string("\"") + key + "\" must be true or false, not " + j.dump());
    return j.get<bool>();
}
std::string TextAt(const Json& j, const char* key) {
    if (!j.is_string()) throw PolicyError(std::string("\"") + key + "\" must be a text, not " + j.dump());
    return j.get<std::string>();
}
int WholeAt(const Json& j, const char* key) {
    const double v = NumberAt(j, key);
    // Judged by value, not spelling: 4.0 passes as 4, while 4.5 is refused. The bound of 1e9 keeps
    // the cast below within int.
    if (v != std::floor(v) || std::fabs(v) > 1e9) throw PolicyError(std::string("\"") + key + "\" must be a whole number, not " + j.dump());
    return static_cast<int>(v);
}
void Range(double v, double lo, double hi, const char* key) {
    // Both ends are allowed. The condition is negated so that a NaN, for which every comparison is
    // false, is refused too.
    if (!(v >= lo && v <= hi)) {
        std::ostringstream m;
        m << "\"" << key << "\" must lie between " << lo << " and " << hi << ", not " << v;
        throw PolicyError(m.str());
    }
}
}  // namespace

const char* BuyOrderName(BuyOrder order) {
    switch (order) {
        case BuyOrder::Cheapest: return "cheapest";
        case BuyOrder::Priority: return "priority";
        case BuyOrder::House: return "house";
    }
    // Reached only by a value that is none of the enumerators. With no default in the switch,
    // compilers can warn when a new order lacks its case.
    return "cheapest";
}

// The inverse of BuyOrderName: a new order needs its word in both.
BuyOrder ParseBuyOrder(const std::string& text) {
    if (text == "cheapest") return BuyOrder::Cheapest;
    if (text == "priority") return BuyOrder::Priority;
    if (text == "house") return BuyOrder::House;
    throw PolicyError("\"buy\" takes cheapest, priority or house, not \"" + text + "\"");
}

// Starts from the defaults, overwrites what the text sets, then checks the result as a whole.
// Parse errors, wrong types and bad ranges all leave as PolicyError.
Policy Policy::FromJsonText(const std::string& text, const std::string& file) {
    // The message names the policy's file, and the line and key of a mistake where there is one.
    Engine::DataDocument doc;
    try {
        doc = Engine::DataDocument::Parse(file, text, "policy file");
    } catch (const Engine::DataError& e) {
        throw PolicyError(e.what());
    }
    // An empty key stands for the document as a whole: no line is looked up and 0 is passed
    // instead.
    auto located = [&](const std::string& key, const std::string& problem) {
        return PolicyError(Engine::DataError(file, key, problem, "", "policy file", "", key.empty() ? 0 : doc.LineOf(key)).what());
    };
    const Json& j = doc.Json();
    if (!j.is_object()) throw located("", "a policy is a JSON object");
    Policy p;
    // The try block is the loop's body, so its handler still sees the key being read and can add
    // the line to the message.
    for (const auto& [key, v] : j.items()) try {
        const char* k = key.c_str();
        if (key == "name") p.name = TextAt(v, k);
        else if (key == "sessionsPerDay") p.sessionsPerDay = WholeAt(v, k);
        else if (key == "hours") {
            // The shape is settled before the two elements are indexed. Their range and order are
            // left to Check.
            if (!v.is_array() || v.size() != 2) throw PolicyError("\"hours\" must be [first, last], local hours");
            p.firstHour = NumberAt(v[0], k);
            p.lastHour = NumberAt(v[1], k);
        } else if (key == "spread") p.spread = NumberAt(v, k);
        else if (key == "sessionMinutes") p.sessionMinutes = NumberAt(v, k);
        else if (key == "sessionJitter") p.sessionJitter = NumberAt(v, k);
        else if (key == "coldStartShare") p.coldStartShare = NumberAt(v, k);
        else if (key == "rightShare") p.rightShare = NumberAt(v, k);
        else if (key == "reactionSeconds") p.reactionSeconds = NumberAt(v, k);
        else if (key == "reactionJitter") p.reactionJitter = NumberAt(v, k);
        else if (key == "buy") p.buy = ParseBuyOrder(TextAt(v, k));
        else if (key == "priority") {
            if (!v.is_array()) throw PolicyError("\"priority\" must be a list of keyboard, chair, monitor, camera, house");
            // The file's list replaces the default one; without this its entries would be added
            // after the five defaults.
            p.priority.clear();
            for (const auto& e : v) p.priority.push_back(TextAt(e, k));
        } else if (key == "savingStepShare") p.savingStepShare = NumberAt(v, k);
        else if (key == "games") p.games = BoolAt(v, k);
        else if (key == "dailyBonus") p.dailyBonus = BoolAt(v, k);
        else if (key == "adverts") p.adverts = BoolAt(v, k);
        else if (key == "energyAdvertsPerSession") p.energyAdvertsPerSession = WholeAt(v, k);
        else if (key == "boosts") p.boosts = BoolAt(v, k);
        else if (key == "seed") {
            // Read as an unsigned integer rather than through NumberAt, because a double cannot
            // hold every 64-bit seed exactly above 2^53. This also refuses 1.0 and negative
            // numbers.
            if (!v.is_number_unsigned()) throw PolicyError("\"seed\" must be a whole number of 0 or more, not " + v.dump());
            p.seed = v.get<uint64_t>();
        } else if (key == "start") p.start = TextAt(v, k);
        else throw PolicyError("unknown key \"" + key + "\"");
    } catch (const PolicyError& e) {
        throw located(key, e.what());
    }
    try {
        // Runs after the loop because some rules compare several members, and the file may give
        // them in any order.
        p.Check();
    } catch (const PolicyError& e) {
        // The checks name the key first: "\"rightShare\" must lie between ...".
        const std::string m = e.what();
        // For "rightShare" in quotes the closing quote is at index 11, so the key is the 10
        // characters from index 1. A message that does not open with a quote gives an empty key.
        const size_t close = m.size() > 1 && m[0] == '"' ? m.find('"', 1) : std::string::npos;
        const std::string key = close == std::string::npos ? "" : m.substr(1, close - 1);
        // A broken rule may name a key the file never set, which has no line. A file with only
        // sessionsPerDay 48 fails on the default sessionMinutes: up to 30 minutes each, where 15
        // hours shared by 48 leave 18.75.
        throw located(j.contains(key) ? key : "", m);
    }
    return p;
}

Policy Policy::FromFile(const std::string& path) {
    // A policy is a few lines; a huge file is a mistake, and a FIFO must not hold the tool.
    std::string buffer;
    const Engine::ReadResult read = Engine::ReadFileBounded(path, buffer, 64 * 1024);
    // Tested apart from the other failures because the file was reachable, only too long;
    // read.error completes either sentence.
    if (read.status == Engine::ReadStatus::TooLarge) throw PolicyError("policy " + path + " " + read.error);
    if (!read.Ok()) throw PolicyError("cannot read policy " + path + ": it " + read.error);
    return FromJsonText(buffer, path);
}

// The sessions and hours are checked before the fit test, which divides by the number of sessions.
// With the defaults each session has 15 × 60 / 4 = 225 minutes, and the longest takes 25 × 1.2 =
// 30.
void Policy::Check() const {
    Range(sessionsPerDay, 1, 48, "sessionsPerDay");
    Range(firstHour, 0, 24, "hours");
    Range(lastHour, 0, 24, "hours");
    if (!(firstHour < lastHour)) throw PolicyError("\"hours\": the first hour must come before the last");
    Range(spread, 0, 1, "spread");
    Range(sessionMinutes, 1, 24 * 60, "sessionMinutes");
    // Sessions may not overlap: each has its share of the day.
    if (sessionMinutes * (1 + sessionJitter) > (lastHour - firstHour) * 60 / sessionsPerDay)
        throw PolicyError("\"sessionMinutes\": " + std::to_string(sessionsPerDay) + " sessions of up to " +
                          std::to_string(sessionMinutes * (1 + sessionJitter)) + " minutes do not fit between the hours");
    Range(sessionJitter, 0, 0.9, "sessionJitter");
    Range(coldStartShare, 0, 1, "coldStartShare");
    Range(rightShare, 0, 1, "rightShare");
    Range(reactionSeconds, 0.1, 10, "reactionSeconds");
    Range(reactionJitter, 0, 0.9, "reactionJitter");
    Range(savingStepShare, 0, 1, "savingStepShare");
    Range(energyAdvertsPerSession, 0, 100, "energyAdvertsPerSession");
    // The entries are checked whatever the buying order is, but an empty list is refused only when
    // the order depends on it.
    for (const auto& e : priority)
        if (!Buyable(e)) throw PolicyError("\"priority\" takes " + BuyableText() + ", not \"" + e + "\"");
    if (buy == BuyOrder::Priority && priority.empty()) throw PolicyError("\"priority\" is empty, so nothing would be bought");
    // Printing the parsed time must give the same text back, so a spelling the parser might accept
    // but would print differently is refused.
    const auto t = Engine::DateTime::ParseIso(start);
    if (!t || t->ToIsoString() != start) throw PolicyError("\"start\" must be a local date and time YYYY-MM-DDTHH:MM:SS, not \"" + start + "\"");
}

}  // namespace Velmora::App::Simulation
