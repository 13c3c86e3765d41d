// What a simulated run leaves for the designer: the milestone table, the time series as CSV,
// the gnuplot plots and the progress bar on standard error.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace Velmora::App::Simulation {

struct Milestone {
    std::string name;  // "House 3", "Keyboard at max", "Pixel Quest MIDDLE", ...
    std::string kind;  // periphery, game, house, max, last
    double hours = 0;  // since the game was first opened
    int streams = 0;   // streams played by then
    std::string when;  // the device's local time
};

// One row of the series: after every stream, and at the end of every session.
struct Sample {
    double hours = 0;
    int day = 0;  // 1 on the first calendar day
    std::string event;  // "stream" or "session"
    double money = 0, experience = 0, energy = 0;
    double viewers = -1;  // the stream's final viewer count; below 0 on session rows
    double reward = 0;    // money the stream paid
    double incomePerHour = 0;  // money earned in the 24 hours before, over 24
    int streams = 0;
};

struct Report {
    std::string policyName;
    int days = 0;
    std::vector<Milestone> milestones;
    std::vector<Sample> samples;
    std::vector<std::string> skipped;  // kinds of action the scene offers no screen for
    double cpuSeconds = 0;
};

void WriteMilestoneTable(const Report& r, std::ostream& out);
void WriteCsv(const Report& r, std::ostream& out);
// Writes DIR/plot.gp and runs gnuplot on it, which draws DIR/money.png, experience.png,
// viewers.png and income.png. Throws std::runtime_error when gnuplot is missing or fails.
void WritePlots(const Report& r, const std::string& dir);

// A one-line bar on standard error, redrawn only when it changes.
class ProgressBar {
public:
    ProgressBar(std::ostream& err, bool enabled) : _err(err), _enabled(enabled) {}
    void Show(double done, double total, const std::string& note);
    void Finish();

private:
    std::ostream& _err;
    bool _enabled;
    int _lastCells = -1;
    std::string _lastNote;
    bool _shown = false;
};

}  // namespace Velmora::App::Simulation
