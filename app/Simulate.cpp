// velmora simulate: the run. Reads the arguments and the policy, makes a new home, lets the
// simulated player (SimulatePlayer.h) play the days, and writes what it did and reached.
#include "app/Simulate.h"

#include <stdlib.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>

#include "app/Session.h"
#include "app/SimulateArgs.h"
#include "app/SimulatePlayer.h"
#include "app/SimulatePolicy.h"
#include "app/SimulateReport.h"

namespace Velmora::App {
namespace Simulation {
namespace {
using Json = nlohmann::json;

// Runs one simulation from the command line to the result files. Arguments, output directory and
// an empty home are settled first, so mistakes there end the run before any play. A Player then
// drives a headless session, with taps.txt as its script and a Report for its figures; the tables,
// the summary and the plots are made from these afterwards. Wrong arguments or a bad policy give
// 2, a later reported failure 1. CpuSeconds counts the processor time of the whole process, so
// time spent waiting is not in it.
double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }
}  // namespace
}  // namespace Simulation

int SimulateMain(int argc, char** argv, std::ostream& out, std::ostream& err) {
    using namespace Simulation;
    // For mistakes in the arguments or the policy only: it adds the usage text and gives 2. Later
    // failures print their message alone and give 1.
    auto fail = [&](const std::string& message) {
        err << "velmora simulate: " << message << "\n" << kUsage;
        return 2;
    };
    SimulateArgs args;
    Policy policy;
    try {
        args = ParseArgs(argc, argv);
        // Must come before the policy and any use of outDir, because ParseArgs returns at --help
        // without checking that --out was given.
        if (args.help) {
            out << kUsage;
            return 0;
        }
        policy = PolicyOf(args);
    } catch (const UsageError& e) {
        return fail(e.what());
    } catch (const PolicyError& e) {
        return fail(e.what());
    }
    // Holds a value from here on: ParseArgs throws when --out is missing or empty, and the help
    // case has returned.
    const std::optional<std::string>& outDir = args.outDir;
    const std::optional<std::string>& dataDir = args.dataDir;
    const int days = args.days;
    const bool plots = args.plots, quiet = args.quiet;

    namespace fs = std::filesystem;
    std::error_code ec;
    // Makes missing parent directories too and accepts a directory that is already there; result
    // files of the same names in it are overwritten.
    fs::create_directories(*outDir, ec);
    if (ec || !fs::is_directory(*outDir)) {
        err << "velmora simulate: cannot make the output directory " << *outDir << ": " << ec.message() << "\n";
        return 1;
    }
    // The player starts a new game: a home with a game in it would start somewhere else.
    std::string home;
    bool ownHome = false;
    if (dataDir) {
        // A directory that does not exist yet passes. One that cannot be read is refused like a
        // full one, since is_empty returns false on an error.
        if (fs::exists(*dataDir) && !fs::is_empty(*dataDir, ec)) {
            err << "velmora simulate: the data directory " << *dataDir << " is not empty; the simulation starts a new game\n";
            return 1;
        }
        home = *dataDir;
    } else {
        std::string pattern = (fs::temp_directory_path() / "velmora-simulate-XXXXXX").string();
        // mkdtemp writes the final name over the six X's in the string itself, so home may be
        // taken from pattern only after this call.
        if (!mkdtemp(pattern.data())) {
            err << "velmora simulate: cannot make a temporary data directory\n";
            return 1;
        }
        home = pattern;
        ownHome = true;
    }
    // Removes the temporary home on every return from here on, failures included, and leaves a
    // directory given with --data-dir alone. It is declared before the player, so the player and
    // its session are gone before their files are. The error code overload keeps a failed removal
    // from throwing out of a destructor.
    struct HomeCleanup {
        std::string dir;
        bool own;
        ~HomeCleanup() {
            std::error_code e;
            if (own) fs::remove_all(dir, e);
        }
    } cleanup{home, ownHome};

    const fs::path dir = *outDir;
    Report report;
    report.policyName = policy.name;
    report.days = days;
    ProgressBar bar(err, !quiet);
    const double cpuStart = CpuSeconds();
    Json summary;
    {
        std::ofstream script(dir / "taps.txt");
        // The header repeats the seed that goes into the options below. The session seeds its
        // random numbers with it, so a replay with another seed could meet a different game than
        // the recorded taps expect.
        script << "# velmora simulate: policy " << policy.name << ", seed " << policy.seed << ", " << days << " days\n"
               << "# replay: each part up to a line \"# restart\" is one run of the program, all in the same new\n"
               << "# home: velmora --headless --seed " << policy.seed << " --data-dir NEW_EMPTY_DIR --script PART\n";
        Options options;
        // A headless session has a manual clock, so simulated days need not take real days and the
        // run can be repeated.
        options.headless = true;
        options.dataDir = home;
        options.seed = policy.seed;
        try {
            Player player(options, policy, script, report);
            player.Begin();
            for (const auto& kind : report.skipped) err << "velmora simulate: the scene has no screen for " << kind << "; skipped\n";
            player.Play(days, bar);
            summary = player.Summary();
            // Shut down here, inside the try, so that an error becomes a message and exit code 1.
            // The session's destructor calls Shutdown again, which then does nothing.
            player.CurrentSession().Shutdown();
        } catch (const std::exception& e) {
            // The bar and the message both go to err, so the bar is finished first.
            bar.Finish();
            err << "velmora simulate: " << e.what() << "\n";
            return 1;
        }
        // A stream keeps its error state, so this one test also finds a failed open or an earlier
        // failed write.
        if (!script) {
            err << "velmora simulate: cannot write " << (dir / "taps.txt").string() << "\n";
            return 1;
        }
    }
    bar.Finish();
    report.cpuSeconds = CpuSeconds() - cpuStart;

    {
        std::ofstream table(dir / "milestones.md");
        WriteMilestoneTable(report, table);
        std::ofstream csv(dir / "series.csv");
        WriteCsv(report, csv);
        summary["days"] = days;
        summary["cpuSeconds"] = report.cpuSeconds;
        summary["skipped"] = report.skipped;
        Json milestones = Json::array();
        for (const auto& m : report.milestones)
            milestones.push_back({{"name", m.name}, {"kind", m.kind}, {"hours", m.hours}, {"streams", m.streams}, {"when", m.when}});
        summary["milestones"] = milestones;
        std::ofstream s(dir / "summary.json");
        s << summary.dump(2) << '\n';
        if (!table || !csv || !s) {
            err << "velmora simulate: cannot write the results into " << dir.string() << "\n";
            return 1;
        }
    }
    WriteMilestoneTable(report, out);
    // The player's summary must hold a number under "streams": a missing key would read as null,
    // and get<int> throws on null.
    out << "\n" << summary["streams"].get<int>() << " streams in " << days << " days; " << report.cpuSeconds << " s of CPU\n";
    // Plots come last, so when they fail the table, the series and the summary are already
    // written, though the exit code is 1.
    if (plots) {
        try {
            WritePlots(report, dir.string());
        } catch (const std::exception& e) {
            err << "velmora simulate: " << e.what() << "\n";
            return 1;
        }
    }
    out << "written: " << (dir / "milestones.md").string() << ", series.csv, summary.json, taps.txt"
        << (plots ? ", money.png, experience.png, viewers.png, income.png" : "") << "\n";
    return 0;
}

}  // namespace Velmora::App
