// velmora simulate's command line and the policy it makes.
#include "app/SimulateArgs.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Velmora::App::Simulation {

// Turns the command line into settings in two stages. ParseArgs reads the run's own options and
// only collects the policy's options as pairs of text. PolicyOf starts from the default policy or
// the policy file, lays those pairs over it in their order and checks the result, so the command
// line wins over the file and a repeated option's last value wins. Faults in the first stage are
// UsageError, faults in a policy value PolicyError.
const std::string_view kUsage =
    "usage: velmora simulate --out DIR [--days N] [--policy FILE] [--seed N] [--data-dir DIR]\n"
    "         [--sessions N] [--session-minutes M] [--right-share X] [--reaction SECONDS]\n"
    "         [--buy cheapest|priority|house] [--daily-bonus on|off] [--adverts on|off]\n"
    "         [--boosts on|off] [--games on|off] [--no-plots] [--quiet]\n"
    "Plays the game headless with a player policy and writes DIR/milestones.md, series.csv,\n"
    "money.png, experience.png, viewers.png, income.png, taps.txt (the driver script of every\n"
    "step) and summary.json. The data directory (a fresh one by default) must hold no game.\n";

namespace {
// Only these exact lower-case words count; "On" or "1" is refused.
bool OnOff(const std::string& v, const std::string& option) {
    if (v == "on" || v == "yes" || v == "true") return true;
    if (v == "off" || v == "no" || v == "false") return false;
    throw PolicyError(option + " takes on or off, not " + v);
}
}  // namespace

SimulateArgs ParseArgs(int argc, char** argv) {
    SimulateArgs args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The command's own name is skipped, but only where an option could stand: in "--out
        // simulate" it is the directory.
        if (a == "simulate") continue;
        if (a == "--help" || a == "-h") {
            args.help = true;
            return args;
        }
        if (a == "--no-plots") {
            args.plots = false;
            continue;
        }
        if (a == "--quiet") {
            args.quiet = true;
            continue;
        }
        // The options without a value are dealt with above, so whatever arrives here needs a next
        // word. As the last word, "--days" is told it needs a value, while "days" is an unknown
        // argument.
        if (i + 1 >= argc) throw UsageError(a.rfind("--", 0) == 0 ? a + " needs a value" : "unknown argument " + a);
        // The next word is taken whatever it looks like, so a negative number such as "--reaction
        // -1" arrives as a value and is judged later.
        const std::string v = argv[++i];
        if (a == "--out") args.outDir = v;
        else if (a == "--data-dir") args.dataDir = v;
        else if (a == "--policy") args.policyFile = v;
        else if (a == "--days") {
            int n = 0;
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            // from_chars stops at the first character that does not fit, so the end must be
            // compared too: "7.5" reads as 7 and stops at the point, and is refused. 0 and 3651
            // fall outside the range.
            if (ec != std::errc() || end != v.data() + v.size() || n < 1 || n > 3650) throw UsageError("--days takes 1 to 3650, not " + v);
            args.days = n;
        } else if (a == "--seed" || a == "--sessions" || a == "--session-minutes" || a == "--right-share" || a == "--reaction" ||
                   a == "--buy" || a == "--daily-bonus" || a == "--adverts" || a == "--boosts" || a == "--games") {
            args.overrides.emplace_back(a, v);
        } else {
            throw UsageError("unknown argument " + a);
        }
    }
    // Tested after the loop because options may come in any order.
    if (!args.outDir || args.outDir->empty()) throw UsageError("--out DIR is needed");
    if (args.dataDir && args.dataDir->empty()) throw UsageError("--data-dir needs a directory, not an empty text");
    return args;
}

Policy PolicyOf(const SimulateArgs& args) {
    Policy policy;
    policy.name = "default";
    if (args.policyFile) policy = Policy::FromFile(*args.policyFile);
    // An option needs a branch here as well as its name in ParseArgs; one without a branch would
    // be passed over without a message.
    for (const auto& [option, v] : args.overrides) {
        auto number = [&] {
            double d = 0;
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
            // The finite test is needed because from_chars also reads "inf" and "nan" as numbers.
            if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(d)) throw PolicyError(option + " needs a number, not " + v);
            return d;
        };
        if (option == "--seed") {
            unsigned long long n = 0;
            // Reading into an unsigned type accepts no minus sign, so "-1" is refused and does not
            // wrap round to a huge seed.
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            if (ec != std::errc() || end != v.data() + v.size()) throw PolicyError("--seed needs a whole number, not " + v);
            policy.seed = n;
        } else if (option == "--sessions") {
            const double n = number();
            if (n != std::floor(n)) throw PolicyError("--sessions needs a whole number, not " + v);
            // Clamped before the cast, since casting a double beyond int's range is undefined.
            // 1e12 becomes 1000, and -5 becomes -1, still negative when Check sees it.
            policy.sessionsPerDay = static_cast<int>(std::clamp(n, -1.0, 1000.0));
        } else if (option == "--session-minutes") policy.sessionMinutes = number();
        else if (option == "--right-share") policy.rightShare = number();
        else if (option == "--reaction") policy.reactionSeconds = number();
        else if (option == "--buy") policy.buy = ParseBuyOrder(v);
        else if (option == "--daily-bonus") policy.dailyBonus = OnOff(v, option);
        else if (option == "--adverts") policy.adverts = OnOff(v, option);
        else if (option == "--boosts") policy.boosts = OnOff(v, option);
        else if (option == "--games") policy.games = OnOff(v, option);
    }
    // Checked once everything is laid over, because the values have to hold in their final
    // combination.
    policy.Check();
    return policy;
}

}  // namespace Velmora::App::Simulation
