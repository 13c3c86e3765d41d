// A simulated player's habits: when they come back, how long they stay, how well they moderate
// and what they spend on. Read from a small JSON file, then adjusted by command-line options.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace Velmora::App::Simulation {

// A policy file or option that cannot be used; the message names the key and the value.
struct PolicyError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class BuyOrder {
    Cheapest,  // always the cheapest next step (periphery step or house) that money covers
    Priority,  // the first affordable entry of `priority`
    House,     // saves for the next house; only steps far below its price are bought meanwhile
};

struct Policy {
    std::string name = "custom";
    int sessionsPerDay = 4;
    // The part of the day the sessions fall in, local hours (first start, last end).
    double firstHour = 8, lastHour = 23;
    // How far a session's start strays inside its share of the day: 0 at its centre, 1 anywhere in it.
    double spread = 0.5;
    double sessionMinutes = 25;
    double sessionJitter = 0.2;  // each session lasts sessionMinutes × (1 ± this)
    // Share of the returns that start the program anew (the phone took the game out of memory:
    // it quits, saves, and the next start restores it and pays what it earned away); the others
    // bring it back from the background.
    double coldStartShare = 0.5;
    double rightShare = 0.85;    // share of right verdicts
    double reactionSeconds = 1.5;
    double reactionJitter = 0.3;  // each reaction takes reactionSeconds × (1 ± this)
    BuyOrder buy = BuyOrder::Cheapest;
    // Entries: keyboard, chair, monitor, camera, house.
    std::vector<std::string> priority = {"keyboard", "chair", "house", "camera", "monitor"};
    // While saving for a house: a periphery step is still bought when it costs at most this share
    // of the house's price.
    double savingStepShare = 0.05;
    bool games = true;       // buys game levels with experience
    bool dailyBonus = true;  // takes the daily bonus when it is ready
    bool adverts = false;    // watches rewarded adverts (double reward, offline bonus, energy)
    int energyAdvertsPerSession = 1;
    bool boosts = true;  // accepts boosts (declines the boost days of the daily bonus otherwise)
    uint64_t seed = 1;
    std::string start = "2027-01-04T08:00:00";  // the device's local time when the game is first opened

    // The file's keys are the member names above ("hours": [first, last] for the two hours,
    // "buy": "cheapest" | "priority" | "house"); keys it does not know are refused.
    // file names the policy in messages.
    static Policy FromJsonText(const std::string& text, const std::string& file = "policy");
    static Policy FromFile(const std::string& path);
    // Throws PolicyError for a value out of its range.
    void Check() const;
};

const char* BuyOrderName(BuyOrder order);
BuyOrder ParseBuyOrder(const std::string& text);

}  // namespace Velmora::App::Simulation
